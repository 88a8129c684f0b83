#include "shell/aplicacion.hpp"

namespace velmora {

std::string texto_fallo_arranque(const ErrorArranque& error) {
  return "Failed to setup app: error encountered during setup hook: " + error.mostrar();
}

}  // namespace velmora
