#pragma once
// `TotalesCobroDto`: the answer of the payment previews, the totals of the
// sale lines exactly as the charge will record them (exact, never rounded:
// 2 x 1.25 at 36.50 is 2.50 dollars and 91.2500 bolivars).
//
// JSON: {"totalUsd":"2.50","totalBs":"91.2500","tasaAplicada":"36.50"}, the
// three members in this order, each the decimal's text in a string.
//
// Thread safety: plain values and pure functions.
#include <expected>

#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {

struct TotalesCobroDto {
  Decimal total_usd;
  Decimal total_bs;
  Decimal tasa_aplicada;
};

// The lines' dollar and bolivar totals with the rate applied. Fails only when
// a total leaves the decimal range.
[[nodiscard]] std::expected<TotalesCobroDto, UIError> totales_cobro(const LineasVenta& lineas,
                                                                    const Decimal& tasa);

[[nodiscard]] Respuesta responder_totales_cobro(std::expected<TotalesCobroDto, ValorError> r);

}  // namespace velmora
