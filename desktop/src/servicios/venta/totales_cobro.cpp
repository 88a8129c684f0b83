#include "servicios/venta/totales_cobro.hpp"

#include "json/campos.hpp"
#include "servicios/comun/error_calculo.hpp"

namespace velmora {

std::expected<TotalesCobroDto, UIError> totales_cobro(const LineasVenta& lineas,
                                                      const Decimal& tasa) {
  auto usd = lineas.total_usd();
  if (!usd) return std::unexpected(error_de_calculo(usd.error()));
  auto bs = lineas.total_bs();
  if (!bs) return std::unexpected(error_de_calculo(bs.error()));
  return TotalesCobroDto{*usd, *bs, tasa};
}

void escribir_totales_cobro(EscritorJson& e, const TotalesCobroDto& totales) {
  e.abrir_objeto();
  serializar_campo_decimal(e, "totalUsd", totales.total_usd);
  serializar_campo_decimal(e, "totalBs", totales.total_bs);
  serializar_campo_decimal(e, "tasaAplicada", totales.tasa_aplicada);
  e.cerrar_objeto();
}

Respuesta responder_totales_cobro(std::expected<TotalesCobroDto, ValorError> r) {
  return responder(std::move(r), escribir_totales_cobro);
}

}  // namespace velmora
