/*
 * Turns the payments sent by the page into `PagoVenta` records, stopping at the first fault so
 * that a partial list is never returned. `pagos_del_negocio` checks the texts, reads the shop's
 * methods, matches each payment against them and then hands the list to `construir_pagos_venta`.
 * That function checks the texts again because it can also be called on its own.
 */
#include "servicios/venta/pagos_venta.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "models/cita_breve.hpp"
#include "models/recortar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/comun/textos.hpp"

namespace velmora {

namespace {

// `que`: "un monto negativo", "una tasa negativa".
UIError pago_negativo(const PagoTicketDto& pago, std::string_view que) {
  // Quotes the method in full, so `exigir_textos` must have bounded its length first.
  return UIError("pago invalido", fmt::format("El pago {} tiene {}", pago.metodo, que));
}

// The method, the currency and the reference, before any text quotes the
// method.
std::expected<void, UIError> exigir_textos(const PagoTicketDto& pago) {
  if (auto r = exigir_nombre_libre(pago.metodo, "El metodo de pago"); !r) return r;
  if (pago.moneda) {
    if (auto r = exigir_nombre_libre(*pago.moneda, "La moneda del pago"); !r) return r;
  }
  if (pago.referencia) return exigir_texto_libre(*pago.referencia, "La referencia del pago");
  return {};
}

}  // namespace

std::expected<std::vector<PagoVenta>, UIError> construir_pagos_venta(
    std::optional<std::vector<PagoTicketDto>> pagos) {
  std::vector<PagoVenta> salida;
  if (!pagos) return salida;
  salida.reserve(pagos->size());
  // Taken by mutable reference because the texts are moved out of the list once the payment has
  // passed.
  for (PagoTicketDto& pago : *pagos) {
    if (auto r = exigir_textos(pago); !r) return std::unexpected(std::move(r.error()));
    // Dollars are read before bolivars, and both before the sign check, so " abc" with "-1" is
    // reported as an invalid amount, not as a negative one.
    auto usd = decimal_de(pago.monto_usd);
    if (!usd) return std::unexpected(std::move(usd.error()));
    auto bs = decimal_de(pago.monto_bs);
    if (!bs) return std::unexpected(std::move(bs.error()));
    // Zero passes, as a payment made in one currency can carry "0" in the other.
    if (usd->signo() < 0 || bs->signo() < 0) {
      return std::unexpected(pago_negativo(pago, "un monto negativo"));
    }
    std::optional<Decimal> tasa;
    // A blank rate counts as none. The trimmed text is what gets parsed, so an error quotes "x1"
    // for "  x1 ". A rate of zero is kept.
    if (auto texto = recortar_opcional(std::move(pago.tasa_cambio)); texto && !texto->empty()) {
      auto valor = decimal_de(*texto);
      if (!valor) return std::unexpected(std::move(valor.error()));
      if (valor->signo() < 0) return std::unexpected(pago_negativo(pago, "una tasa negativa"));
      tasa = *valor;
    }
    // The moves come last because the refusals above still quote the method.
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

std::expected<void, UIError> exigir_metodos_del_negocio(const std::vector<PagoTicketDto>& pagos,
                                                        const std::vector<MetodoPagoConfig>& metodos) {
  if (metodos.empty()) return {};
  for (const PagoTicketDto& pago : pagos) {
    // An exact match, case included; if a name were repeated, the first entry's currency would
    // count.
    const auto m = std::ranges::find(metodos, pago.metodo, &MetodoPagoConfig::nombre);
    if (m == metodos.end()) {
      return std::unexpected(UIError(
          "pago invalido",
          fmt::format("El metodo de pago {} no es un metodo del negocio", cita_breve(pago.metodo))));
    }
    // A payment that gives no currency is not compared.
    if (pago.moneda && *pago.moneda != m->moneda) {
      return std::unexpected(UIError(
          "pago invalido", fmt::format("El pago {} es en {}", cita_breve(pago.metodo), m->moneda)));
    }
  }
  return {};
}

std::expected<std::vector<PagoVenta>, UIError> pagos_del_negocio(
    const Ledger& ledger, std::optional<std::vector<PagoTicketDto>> pagos) {
  // Without payments the store is not read at all.
  if (pagos && !pagos->empty()) {
    // The texts first, so that no refusal quotes a method no name can be.
    for (const PagoTicketDto& pago : *pagos) {
      if (auto r = exigir_textos(pago); !r) return std::unexpected(std::move(r.error()));
    }
    auto metodos = ledger.cargar_metodos_pago();
    if (!metodos) return std::unexpected(error_de_db(std::move(metodos.error())));
    if (auto r = exigir_metodos_del_negocio(*pagos, *metodos); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  // The list is given away only here, after the checks that read it.
  return construir_pagos_venta(std::move(pagos));
}

}  // namespace velmora
