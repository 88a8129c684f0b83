/*
 * Wraps a handler in a function that runs it first and then moves `ultimo` forward to the present,
 * whatever the handler returned. An empty handler counts as not taking the call.
 */
#include "app/senal_de_vida.hpp"

#include <memory>
#include <utility>

#include "models/tiempo_unix.hpp"
#include "servicios/app_state.hpp"
#include "shell/aplicacion.hpp"

namespace velmora {

ManejadorComandos con_senal_de_vida(ManejadorComandos manejador) {
  return [manejador = std::move(manejador)](Llamada llamada) {
    // Kept before the call is moved into the handler, since the state is needed afterwards.
    std::shared_ptr<Aplicacion> aplicacion = llamada.aplicacion;
    const bool tomada = manejador && manejador(std::move(llamada));
    if (aplicacion) {
      if (AppState* estado = aplicacion->estado().obtener<AppState>(); estado && estado->ultimo) {
        std::int64_t visto = estado->ultimo->load(std::memory_order_relaxed);
        const std::int64_t ahora = ahora_unix();
        // Never the first heartbeat, never back in time.
        while (visto > 0 && visto < ahora &&
               !estado->ultimo->compare_exchange_weak(visto, ahora, std::memory_order_relaxed)) {
        }
      }
    }
    return tomada;
  };
}

}  // namespace velmora
