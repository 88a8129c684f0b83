/*
 * Reads the rate once and returns that same reading, so the value checked is the value the caller
 * gets.
 */
#include "lib/precondiciones.hpp"

namespace velmora {

std::expected<Decimal, UIError> exigir_tasa_vigente(const ServicioTasa& servicio) {
  const TasaInfo info = info_tasa(servicio);
  if (info.valor.signo() <= 0) {
    return std::unexpected(UIError(
        "sin tasa BCV vigente", "Actualice la tasa manual o revise la conexion antes de cobrar"));
  }
  return info.valor;
}

}  // namespace velmora
