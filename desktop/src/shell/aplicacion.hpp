#pragma once
// `Aplicacion`: the handle of the running desktop application as the
// program's own code sees it, whatever draws the windows: the managed state,
// the asynchronous runtime, the application's data folder, and the lookup of a
// window by its label. The set-up hook receives it; the page watchdog keeps a
// copy on its own thread.
//
// `Ventana` is a window found by label: asking it to reload its page sends the
// request to the shell's main thread, whose event loop carries it out (or
// drops it when the window has closed meanwhile). Whether it is shown (mapped,
// not minimised) and since when is kept up to date by the shell: the page's
// timers are throttled while it is not, so its heartbeats say nothing then.
//
// Closing: the shell runs the hooks given to `al_terminar` once, in the order
// given, after the last window has closed and before the process ends (the
// store's last flush is one). A process ended by a signal runs none.
//
// `ErrorArranque` is a failed set-up as the shell receives it: type-erased,
// the shell only shows it.
//
// Thread safety: an `Aplicacion` is made once and lives until the process
// ends; every member may be used from any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/estado_gestionado.hpp"
#include "shell/runtime_asincrono.hpp"

namespace velmora {

class Ventana {
 public:
  virtual ~Ventana() = default;
  // Asks the main thread to reload the window's page; the outcome is not
  // reported.
  virtual void recargar() = 0;
  // Unix seconds at which the window was last shown (mapped, not minimised);
  // none while it is not shown.
  [[nodiscard]] virtual std::optional<std::int64_t> mostrada_desde() const = 0;
};

class Aplicacion {
 public:
  virtual ~Aplicacion() = default;
  Aplicacion(const Aplicacion&) = delete;
  Aplicacion& operator=(const Aplicacion&) = delete;

  [[nodiscard]] EstadoGestionado& estado() { return estado_; }
  [[nodiscard]] RuntimeAsincrono& runtime() { return runtime_; }
  // The user's data folder joined with the application identifier; none
  // when it is unknown.
  [[nodiscard]] const std::optional<std::filesystem::path>& carpeta_datos() const {
    return carpeta_datos_;
  }

  // The window labelled `etiqueta` while it exists with its page, else null.
  [[nodiscard]] virtual std::shared_ptr<Ventana> ventana(std::string_view etiqueta) = 0;

  // Adds a hook to run when the program closes normally.
  void al_terminar(std::function<void()> gancho);
  // Runs the hooks added so far, once: a second call runs none.
  void terminar();

 protected:
  explicit Aplicacion(std::optional<std::filesystem::path> carpeta_datos)
      : carpeta_datos_(std::move(carpeta_datos)) {}

 private:
  const std::optional<std::filesystem::path> carpeta_datos_;
  std::mutex mutex_terminar_;
  std::vector<std::function<void()>> al_terminar_;
  bool terminada_ = false;
  EstadoGestionado estado_;
  RuntimeAsincrono runtime_;
};

class ErrorArranque {
 public:
  virtual ~ErrorArranque() = default;
  // The error as the shell prints it.
  [[nodiscard]] virtual std::string mostrar() const = 0;
};

// The program's set-up hook: run once on the main thread when the event loop
// is ready and the first window exists.
using GanchoArranque = std::function<std::expected<void, std::unique_ptr<ErrorArranque>>(
    const std::shared_ptr<Aplicacion>&)>;

// "Failed to setup app: error encountered during setup hook: {error}", the
// line the shell writes before it ends the process.
[[nodiscard]] std::string texto_fallo_arranque(const ErrorArranque& error);

}  // namespace velmora
