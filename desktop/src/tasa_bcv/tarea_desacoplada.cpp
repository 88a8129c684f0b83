#include "tasa_bcv/tarea_desacoplada.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "models/fallo_interno.hpp"

namespace velmora {

void lanzar_tarea_desacoplada(std::function<void()> tarea) {
  // std::thread reports a thread it could not create only by throwing; the
  // exception ends here, as the one fatal fault it is.
  try {
    std::thread(std::move(tarea)).detach();
  } catch (const std::system_error&) {
    fallo_interno("failed to spawn thread");
  }
}

}  // namespace velmora
