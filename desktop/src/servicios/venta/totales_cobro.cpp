/*
 * Gathers the dollar and bolivar totals of the sale lines with the applied rate, and describes
 * that answer for the JSON writer.
 */
#include "servicios/venta/totales_cobro.hpp"

#include "json/descripcion_dto.hpp"
#include "servicios/comun/error_calculo.hpp"

namespace velmora {

std::expected<TotalesCobroDto, UIError> totales_cobro(const LineasVenta& lineas,
                                                      const Decimal& tasa) {
  // Dollars come first, so their error is the one reported if both totals fail. The rate is only
  // passed through: total_bs takes no rate from here.
  auto usd = lineas.total_usd();
  if (!usd) return std::unexpected(error_de_calculo(usd.error()));
  auto bs = lineas.total_bs();
  if (!bs) return std::unexpected(error_de_calculo(bs.error()));
  return TotalesCobroDto{*usd, *bs, tasa};
}

// This specialization must come before the function below, which instantiates the writer for the
// type.
template <>
inline constexpr auto kDto<TotalesCobroDto> = describir_dto<TotalesCobroDto>(
    "TotalesCobroDto", campo("totalUsd", &TotalesCobroDto::total_usd),
    campo("totalBs", &TotalesCobroDto::total_bs),
    campo("tasaAplicada", &TotalesCobroDto::tasa_aplicada));

Respuesta responder_totales_cobro(std::expected<TotalesCobroDto, ValorError> r) {
  return responder(std::move(r), escribir_dto<TotalesCobroDto>);
}

}  // namespace velmora
