#pragma once
// The void of a sale of the open shift, once the business is set up and a
// shift is open. Every check runs before the first write (the sale, the
// shift, every line's product in either stored form, the voided-sale record
// encoded and signed, the counter-roundings and the movements built); then
// the `Anulacion` is stored, the sale removed, each kept change countered
// with "ANULACION", the stock given back line by line as `Ajuste` movements,
// and the shift's totals lowered: all of it as one batch with one flush. A
// part payment on an account is refused while its account is open ("abono
// no anulable"); once the account is settled or voided it is voided as a sale
// is.
//
// Thread safety: any thread; the store mutex is held for the whole void.
#include <string>

#include "db/base_datos.hpp"
#include "servicios/comun/pasos.hpp"

namespace velmora {

[[nodiscard]] Resultado<bool> eliminar_venta(BaseDatos& base_datos, const std::string& venta_id);

}  // namespace velmora
