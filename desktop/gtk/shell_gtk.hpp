#pragma once
// `ShellGtk`: the desktop shell over GTK 3 and WebKitGTK: the native window,
// the web view that shows the page, the main event loop, the page files served
// under the scheme "velmora" (velmora://velmora.localhost/<path>), the command
// bridge between the page and the program's command handler, and the page's
// downloads.
//
// The bridge (shell/puente.md): before the page's own script runs, the shell
// places in the top frame of its own origin a script that defines
// `window.__VELMORA__.invocar(comando, argumentos)`, a promise of the
// command's answer. That script holds no key: it hands each call through a
// DOM event to a second script in a script world of its own, which the
// page's scripts cannot see or change. Only that world has the message
// handler and the invoke key, and it uses its own builtins, so a page script
// that replaces JSON.stringify or Object.prototype.toJSON learns nothing. The
// shell answers a message only while the window shows a page of its own
// origin. Nothing else of the shell is reachable from the page.
//
// Navigation (shell/navegacion.hpp): the window stays on its own origin;
// other navigations and new windows are refused, a link to the web opens in
// the user's browser, a dropped file does not replace the page.
//
// Downloads (shell/descargas.hpp): a file the page downloads is written into
// the user's download folder, never over another file; the page then gets
// the event "descarga_guardada" {archivo, ruta} or "descarga_fallida"
// {archivo, error} on its window.
//
// Local storage and the browser's other data live in "webview" inside the
// application's data folder (none is kept with private browsing, or when the
// data folder is unknown).
//
// Automation: only when the program is started for its end-to-end tests
// (`automatizacion`) the browser engine accepts a WebDriver session
// (WebKitWebDriver), which then drives the window "main".
//
// Thread safety: built and run on the main thread. The `Aplicacion` members
// (state, runtime, window lookup and reload, reply channels) may be used from
// any thread; whatever touches GTK is carried to the main thread.
#include <expected>
#include <memory>
#include <string>

#include "shell/aplicacion.hpp"
#include "shell/contexto.hpp"
#include "shell/llamada.hpp"

namespace velmora {

class ShellGtk;

// What the program hands to the shell.
struct ConstructorShell {
  ContextoAplicacion contexto;
  ManejadorComandos manejador;
  GanchoArranque gancho;
  std::string clave_invocacion;
  // End-to-end tests only: accept a WebDriver session.
  bool automatizacion = false;
};

// Builds the shell: connects to the display and prepares the browser engine.
// Fails with the shell's error text (no display, say) before any window
// exists.
[[nodiscard]] std::expected<std::shared_ptr<ShellGtk>, std::string> construir_shell(
    ConstructorShell partes);

// Runs the event loop: creates the windows, runs the set-up hook, serves the
// page. When the last window closes the process ends at once (exit code 0)
// without running any destructor; a failed set-up ends it with its message.
[[noreturn]] void ejecutar_shell(std::shared_ptr<ShellGtk> shell);

}  // namespace velmora
