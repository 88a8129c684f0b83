#include "db/indices_llenado.hpp"

#include <cstdint>

#include "db/resumen_aparte.hpp"

namespace velmora {

Ledger::PasoResumen llenar_indices_ventas(BaseDatos& base_datos, std::size_t filas_por_paso) {
  if (base_datos.bloquear()->indices_completos()) return Ledger::PasoResumen::Completo;
  // Each round writes at least one step; a write around the store layer
  // starts it again, and a store that keeps being written around gives up
  // after a bound proportional to the work.
  for (std::uint64_t pasos = 0;; ++pasos) {
    if (!base_datos.bloquear()->resumen_al_dia()) (void)leer_resumen_aparte(base_datos);
    const BaseDatos::Acceso acceso = base_datos.bloquear();
    const Ledger::PasoResumen paso = acceso->paso_indices(filas_por_paso);
    if (paso != Ledger::PasoResumen::Sigue) return paso;
    auto resumen = acceso->resumen_ventas();
    const std::uint64_t filas = resumen ? (*resumen)->filas() : 0;
    if (pasos > 8 * filas / filas_por_paso + 64) return Ledger::PasoResumen::Imposible;
  }
}

}  // namespace velmora
