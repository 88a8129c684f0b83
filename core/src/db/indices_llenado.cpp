#include "db/indices_llenado.hpp"

#include <cstdint>

#include "db/llenado_en_pasos.hpp"
#include "db/resumen_aparte.hpp"

namespace velmora {

Ledger::PasoResumen llenar_indices_ventas(BaseDatos& base_datos, std::size_t filas_por_paso) {
  if (base_datos.bloquear()->indices_completos()) return Ledger::PasoResumen::Completo;
  // Each round writes at least one step; a write around the store layer
  // starts it again, and a store that keeps being written around gives up
  // after a bound proportional to the work.
  return llenar_en_pasos(
      base_datos,
      [&] {
        if (!base_datos.bloquear()->resumen_al_dia()) (void)leer_resumen_aparte(base_datos);
      },
      [&](const Ledger& ledger) { return ledger.paso_indices(filas_por_paso); },
      [&](const Ledger& ledger, std::uint64_t pasos) {
        auto resumen = ledger.resumen_ventas();
        const std::uint64_t filas = resumen ? (*resumen)->filas() : 0;
        return pasos <= 8 * filas / filas_por_paso + 64;
      });
}

}  // namespace velmora
