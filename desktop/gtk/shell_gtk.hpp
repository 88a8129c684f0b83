#pragma once
// `ShellGtk`: the desktop shell over GTK 3 and WebKitGTK: the native window,
// the web view that shows the page, the main event loop, the page files served
// under the scheme "velmora" (velmora://velmora.localhost/<path>), and the
// command bridge between the page and the program's command handler.
//
// The bridge: before the page's own script runs, the shell places in every
// document of its own origin (top frame only) a script that defines
// `window.__VELMORA__.invocar(comando, argumentos)`; it returns a promise of
// the command's answer. Each call travels as one message with this start's
// invoke key to the handler (shell/puente.hpp); the answer comes back through
// the message's reply. Nothing else of the shell is reachable from the page.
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

inline constexpr const char* kEsquemaPagina = "velmora";
inline constexpr const char* kHostPagina = "velmora.localhost";

class ShellGtk;

// What the program hands to the shell.
struct ConstructorShell {
  ContextoAplicacion contexto;
  ManejadorComandos manejador;
  GanchoArranque gancho;
  std::string clave_invocacion;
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
