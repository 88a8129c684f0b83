/*
 * Tests and returns the value of a single snapshot, so a writer cannot slip a different rate in
 * between.
 */
#include "tasa_bcv/tasa_vigente.hpp"

#include "servicios/comun/precondiciones.hpp"

namespace velmora {

std::expected<Decimal, UIError> exigir_tasa_vigente(const ServicioTasa& servicio) {
  const TasaInfo info = info_tasa(servicio);
  if (info.valor.signo() <= 0) return std::unexpected(error_sin_tasa_vigente());
  return info.valor;
}

}  // namespace velmora
