#include "app/watchdog.hpp"

#include <chrono>
#include <thread>

#include "models/fallo_interno.hpp"
#include "models/tiempo_unix.hpp"

namespace velmora {

bool Vigilante::revisar(std::int64_t ahora, std::atomic<std::int64_t>& ultimo,
                        Aplicacion& aplicacion) {
  const std::int64_t u = ultimo.load(std::memory_order_relaxed);
  if (u <= 0 || ahora - u < kSilencioMinimo || ahora - ultimo_reload_ < kPausaEntreRecargas) {
    return false;
  }
  if (auto ventana = aplicacion.ventana(kEtiquetaVentanaPrincipal)) ventana->recargar();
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
