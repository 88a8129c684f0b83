/*
 * Copies one variable out of getenv, keeping unset apart from set but empty.
 */
#include "models/entorno.hpp"

#include <cstdlib>

namespace velmora {

std::optional<std::string> variable_de_entorno(const char* nombre) {
  const char* valor = std::getenv(nombre);
  if (valor == nullptr) return std::nullopt;
  return std::string(valor);
}

}  // namespace velmora
