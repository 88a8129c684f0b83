#pragma once
// A part payment on an open account and the correction of the dollar sum
// paid on it, once the commands' guards have passed (business set up, shift
// open, the amounts read and not negative) and the rate is known. The
// account's sums change, and the money changed is a record of its own beside
// the account (a sale of canal "abono", its payments those the page sent,
// else one in the first stored method of its currency), counted in the open
// shift's totals: the account, the record, its rounding and the shift written
// whole with one flush.
//
// Thread safety: any thread; the store mutex is held for the whole step.
#include <optional>
#include <string>
#include <vector>

#include "db/base_datos.hpp"
#include "models/decimal.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/cuentas/cuenta.hpp"

namespace velmora {

// `usd` dollars and `bs` bolivars (not both zero) paid on the account.
[[nodiscard]] Resultado<CuentaDto> abonar_cuenta(BaseDatos& base_datos, const std::string& venta_id,
                                                 const Decimal& usd, const Decimal& bs,
                                                 std::optional<std::vector<PagoTicketDto>> pagos,
                                                 const Decimal& tasa);

// The dollar sum paid set to `abono`; the difference is the record's money.
[[nodiscard]] Resultado<CuentaDto> editar_abono_cuenta(BaseDatos& base_datos,
                                                       const std::string& venta_id,
                                                       const Decimal& abono, const Decimal& tasa);

}  // namespace velmora
