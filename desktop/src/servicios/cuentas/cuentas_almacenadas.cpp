/*
 * Loads an open account or saves one, turning ledger failures into the service's error type and
 * answering a save with the page's view of the stored record.
 */
#include "servicios/cuentas/cuentas_almacenadas.hpp"

#include <utility>

#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"

namespace velmora {

Resultado<Venta> cuenta_abierta(const Ledger& ledger, const std::string& id) {
  VELMORA_LEER(leida, mapear_error(ledger.cargar_venta(id)));
  if (!leida || !leida->es_cuenta || leida->estado != EstadoVenta::Abierta) {
    return regla(ErrorNegocio::CuentaInexistente{id});
  }
  return std::move(*leida);
}

Resultado<CuentaDto> guardar_cuenta(const Ledger& ledger, Venta cuenta) {
  VELMORA_LEER(guardada, mapear_error(ledger.guardar_venta(std::move(cuenta))));
  // Built from what the ledger returned, since `cuenta` has been moved away.
  return construir_cuenta(guardada);
}

Resultado<CuentaDto> guardar_cuenta(const Ledger& ledger, Tanda tanda, Venta cuenta) {
  VELMORA_LEER(guardada, mapear_error(ledger.guardar_venta(std::move(cuenta), tanda)));
  // The account must join `tanda` before this step, which gives the batch away.
  VELMORA_PROBAR(mapear_error(ledger.asentar(std::move(tanda))));
  return construir_cuenta(guardada);
}

}  // namespace velmora
