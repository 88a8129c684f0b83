/*
 * Converts the page's payments one by one into sale records, reading the amounts as decimals and
 * filling in a default currency. The first bad payment discards the records built so far, so the
 * caller gets the whole list or an error.
 */
#include "servicios/pagos_venta.hpp"

#include <fmt/format.h>

#include "models/recortar.hpp"
#include "servicios/montos.hpp"

namespace velmora {

std::expected<std::vector<PagoVenta>, UIError> construir_pagos_venta(
    std::optional<std::vector<PagoTicketDto>> pagos) {
  std::vector<PagoVenta> salida;
  if (!pagos) return salida;
  salida.reserve(pagos->size());
  for (PagoTicketDto& pago : *pagos) {
    auto usd = decimal_de(pago.monto_usd);
    if (!usd) return std::unexpected(std::move(usd.error()));
    auto bs = decimal_de(pago.monto_bs);
    if (!bs) return std::unexpected(std::move(bs.error()));
    // Zero is accepted, so a payment may carry an amount in just one currency.
    if (usd->signo() < 0 || bs->signo() < 0) {
      return std::unexpected(
          UIError("pago invalido", fmt::format("El pago {} tiene un monto negativo", pago.metodo)));
    }
    std::optional<Decimal> tasa;
    // An absent or blank rate leaves `tasa` empty instead of failing in `decimal_de`.
    if (auto texto = recortar_opcional(std::move(pago.tasa_cambio)); texto && !texto->empty()) {
      auto valor = decimal_de(*texto);
      if (!valor) return std::unexpected(std::move(valor.error()));
      tasa = *valor;
    }
    salida.push_back(PagoVenta{
        .metodo = std::move(pago.metodo),
        .moneda = std::move(pago.moneda).value_or("BS"),
        .monto_usd = *usd,
        .monto_bs = *bs,
        .tasa_cambio = tasa,
        .referencia = std::move(pago.referencia),
    });
  }
  return salida;
}

}  // namespace velmora
