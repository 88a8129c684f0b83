/*
 * Asks under the store mutex whether the lists are complete and, when they are not, starts the
 * stepwise fill.
 */
#include "db/indices_llenado.hpp"

#include <cstdint>

#include "db/llenado_en_pasos.hpp"

namespace velmora {

Ledger::PasoResumen llenar_indices_ventas(BaseDatos& base_datos, std::size_t filas_por_paso) {
  if (base_datos.bloquear()->indices_completos()) return Ledger::PasoResumen::Completo;
  return llenar_desde_resumen(base_datos, filas_por_paso, 8, &Ledger::paso_indices);
}

}  // namespace velmora
