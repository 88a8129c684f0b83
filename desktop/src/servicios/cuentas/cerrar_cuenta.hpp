#pragma once
// The settlement of an open account, once the command's guards have passed
// (business set up, shift open, the amount received read) and the rate is
// chosen: what is due after the part payments at `tasa` (dollars still due
// need a rate above 0), the money received checked against it with the
// change settled as the charge settles it, the account closed as a sale of
// the shift's cashiers, a credit balance recorded when more was paid than
// consumed; the account, its rounding, the credit balance and the shift's
// totals written whole with one flush. Answers the account's ticket.
//
// Thread safety: any thread; the open shift is read under one hold of the
// store mutex, the settlement under another.
#include <optional>
#include <string>
#include <vector>

#include "db/base_datos.hpp"
#include "models/decimal.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/venta/ticket.hpp"

namespace velmora {

[[nodiscard]] Resultado<TicketDto> cerrar_cuenta(
    BaseDatos& base_datos, const std::string& venta_id, const Decimal& monto_recibido_bs,
    const Decimal& tasa, std::optional<std::vector<PagoTicketDto>> pagos,
    std::optional<ResolucionVueltoDto> resolucion);

}  // namespace velmora
