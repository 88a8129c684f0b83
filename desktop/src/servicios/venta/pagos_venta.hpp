#pragma once
// The payments of a sale or a settlement as the page sent them, turned into
// the sale's `PagoVenta` records. The amounts are not summed or compared with
// the total here, and the two currencies stay as sent.
//
// Thread safety: `construir_pagos_venta` is a pure function; the caller of
// `pagos_del_negocio` holds the store mutex.
#include <expected>
#include <optional>
#include <vector>

#include "db/ledger.hpp"
#include "json/ui_error.hpp"
#include "models/ajustes.hpp"
#include "models/venta.hpp"
#include "servicios/comun/argumentos.hpp"

namespace velmora {

// No list gives no payments. Per payment, in order: the method and the
// currency (names) and the reference (a free text) within the bounds of
// textos.hpp; "montoUsd"
// then "montoBs" through `decimal_de` (its error unchanged), either below
// zero failing with "pago invalido" / "El pago {} tiene un monto negativo"
// (the method as sent); "tasaCambio" trimmed, none when empty, else through
// `decimal_de`, below zero "pago invalido" / "El pago {} tiene una tasa
// negativa"; "moneda" "BS" when absent; method and reference as sent. The
// first failure ends the whole operation.
[[nodiscard]] std::expected<std::vector<PagoVenta>, UIError> construir_pagos_venta(
    std::optional<std::vector<PagoTicketDto>> pagos);

// Nothing when every payment names one of the shop's `metodos` (exactly, as
// the page lists them) and, when it gives its currency, that method's; else
// "pago invalido" / "El metodo de pago {metodo} no es un metodo del
// negocio" or "El pago {metodo} es en {moneda del metodo}" (the method
// quoted by `cita_breve`). The ticket and the shift's close group the money by
// method: a payment of a method the shop does not have is money in no
// drawer. A shop that keeps no method at all (the page then offers its own
// defaults) has nothing to check against, and its payments pass.
[[nodiscard]] std::expected<void, UIError> exigir_metodos_del_negocio(
    const std::vector<PagoTicketDto>& pagos, const std::vector<MetodoPagoConfig>& metodos);

// `construir_pagos_venta` of payments checked against the methods `ledger`
// keeps (`exigir_metodos_del_negocio`); a failed read of them is answered as
// a store error.
[[nodiscard]] std::expected<std::vector<PagoVenta>, UIError> pagos_del_negocio(
    const Ledger& ledger, std::optional<std::vector<PagoTicketDto>> pagos);

}  // namespace velmora
