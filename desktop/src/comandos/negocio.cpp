#include "comandos/negocio.hpp"

#include <atomic>

#include "models/tiempo_unix.hpp"

namespace velmora {

namespace comandos {

Respuesta latido(AppState& estado) {
  estado.ultimo->store(ahora_unix(), std::memory_order_relaxed);
  return Respuesta{true, "true"};
}

}  // namespace comandos

}  // namespace velmora
