/*
 * Builds the operator text for a shift: active names joined in list order, "Ana, Luis" for two,
 * with operadorActual as the fallback.
 */
#include "servicios/negocio/operadores_jornada.hpp"

namespace velmora {

std::optional<std::string> operadores_de_jornada(const Jornada& jornada) {
  if (!jornada.operadoresActivos.empty()) {
    std::string unidos;
    for (const auto& o : jornada.operadoresActivos) {
      if (!unidos.empty()) unidos += ", ";
      unidos += o;
    }
    return unidos;
  }
  if (!jornada.operadorActual.empty()) return jornada.operadorActual;
  return std::nullopt;
}

}  // namespace velmora
