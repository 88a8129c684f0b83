#include "app/watchdog.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "models/fallo_interno.hpp"
#include "models/tiempo_unix.hpp"

namespace velmora {

bool debe_recargar(std::int64_t ahora, std::int64_t ultimo, std::int64_t ultimo_reload,
                   bool visible) {
  return visible && ultimo > 0 && ahora - ultimo >= kSilencioMinimo &&
         ahora - ultimo_reload >= kPausaEntreRecargas;
}

bool Vigilante::revisar(std::int64_t ahora, std::atomic<std::int64_t>& ultimo,
                        Aplicacion& aplicacion) {
  const std::int64_t u = ultimo.load(std::memory_order_relaxed);
  // The times alone first: most checks end here without asking the shell.
  if (!debe_recargar(ahora, u, ultimo_reload_, true)) return false;
  if (auto ventana = aplicacion.ventana(kEtiquetaVentanaPrincipal)) {
    // A window shown again counts its silence from then; a hidden one is
    // left alone, and both times stay as they are.
    const std::optional<std::int64_t> desde = ventana->mostrada_desde();
    if (!debe_recargar(ahora, std::max(u, desde.value_or(0)), ultimo_reload_, desde.has_value())) {
      return false;
    }
    ventana->recargar();
  }
  ultimo.store(ahora, std::memory_order_relaxed);
  ultimo_reload_ = ahora;
  return true;
}

void vigilar_latidos(Aplicacion& aplicacion, std::atomic<std::int64_t>& ultimo,
                     const std::function<std::int64_t()>& ahora,
                     const std::function<bool()>& esperar) {
  Vigilante vigilante;
  while (esperar()) vigilante.revisar(ahora(), ultimo, aplicacion);
}

void heartbeat_watchdog(std::shared_ptr<Aplicacion> aplicacion,
                        std::shared_ptr<std::atomic<std::int64_t>> ultimo) {
  vigilar_latidos(*aplicacion, *ultimo, ahora_unix, [] {
    std::this_thread::sleep_for(std::chrono::seconds(kSegundosEntreRevisiones));
    return true;
  });
  fallo_interno("heartbeat_watchdog: el bucle termino");
}

}  // namespace velmora
