/*
 * Compares the name exactly and answers within the call itself.
 */
#include "app/manejador_provisional.hpp"

#include <utility>

#include "models/tiempo_unix.hpp"
#include "servicios/app_state.hpp"
#include "shell/aplicacion.hpp"

namespace velmora {

bool manejador_provisional(Llamada llamada) {
  if (llamada.nombre != "latido") return false;
  auto estado = estado_de<AppState>(llamada.aplicacion->estado(), "estado", llamada.nombre);
  // A refusal is an answer too: returning true here keeps the shell from rejecting the same call
  // as an unknown command.
  if (!estado) {
    llamada.canal.responder(rechazo_de_texto(estado.error()));
    return true;
  }
  (*estado)->ultimo->store(ahora_unix(), std::memory_order_relaxed);
  llamada.canal.responder(Respuesta{true, "true"});
  return true;
}

}  // namespace velmora
