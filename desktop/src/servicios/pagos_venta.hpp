#pragma once
// The payments of a sale or a settlement as the page sent them, turned into
// the sale's `PagoVenta` records. The amounts are not summed or compared with
// the total here, and the two currencies stay as sent.
//
// Thread safety: a pure function.
#include <expected>
#include <optional>
#include <vector>

#include "json/ui_error.hpp"
#include "models/venta.hpp"
#include "servicios/argumentos.hpp"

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

}  // namespace velmora
