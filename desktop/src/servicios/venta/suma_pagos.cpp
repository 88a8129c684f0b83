/*
 * Checks that the payments sent with a sale add up to the amount they stand for. Both checks
 * reduce the payments to one sum in bolivars and pass within a cent; the part payment check first
 * divides that sum by the rate to compare in dollars. An empty list passes unchecked, and a
 * calculation that fails returns its error before any comparison.
 */
#include "servicios/venta/suma_pagos.hpp"

#include <fmt/format.h>

#include "models/centimos.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/pasos.hpp"

namespace velmora {
namespace {

const Decimal kCentimo = *Decimal::parsear("0.01");

UIError descuadre(const Decimal& suma, const Decimal& esperado, std::string_view moneda,
                  std::string_view que) {
  return UIError("pagos descuadrados",
                 fmt::format("Los pagos suman {} {} y {} es {} {}",
                             al_centimo_mas_cercano(suma).texto_truncado(2), moneda, que,
                             al_centimo_mas_cercano(esperado).texto_truncado(2), moneda));
}

// The limit is inclusive and the operands are compared unrounded: 100.00 against 100.01 passes,
// 100.00 against 100.011 does not, though the message would print the latter as 100.01.
Resultado<bool> dentro_del_centimo(const Decimal& a, const Decimal& b) {
  VELMORA_LEER(diferencia, calculo(a.restar(b)));
  return diferencia.absoluto() <= kCentimo;
}

}  // namespace

std::expected<Decimal, UIError> bolivares_de_pagos(const std::vector<PagoVenta>& pagos,
                                                   const Decimal& tasa) {
  Decimal suma;
  for (const PagoVenta& p : pagos) {
    Decimal bs = p.monto_bs;
    if (p.moneda == "USD") {
      // A missing, zero or negative own rate falls back to the ticket's.
      const Decimal propia = p.tasa_cambio && p.tasa_cambio->signo() > 0 ? *p.tasa_cambio : tasa;
      VELMORA_LEER(a_tasa, calculo(p.monto_usd.multiplicar(propia)));
      // Rounded per payment, before summing: three payments of 0.11 USD at 36.53 are 4.0183, so
      // 4.02 each and 12.06 together, where rounding once would give 12.05.
      bs = al_centimo_mas_cercano(a_tasa);
    }
    VELMORA_LEER(s, calculo(suma.sumar(bs)));
    suma = s;
  }
  return suma;
}

std::expected<void, UIError> exigir_pagos_del_recibido(const std::vector<PagoVenta>& pagos,
                                                       const Decimal& recibido_bs,
                                                       const Decimal& tasa) {
  if (pagos.empty()) return {};
  VELMORA_LEER(suma, bolivares_de_pagos(pagos, tasa));
  VELMORA_LEER(cuadra, dentro_del_centimo(suma, recibido_bs));
  if (cuadra) return {};
  return std::unexpected(descuadre(suma, recibido_bs, "Bs", "el monto recibido"));
}

std::expected<void, UIError> exigir_pagos_del_abono(const std::vector<PagoVenta>& pagos,
                                                    const Decimal& usd, const Decimal& bs,
                                                    const Decimal& tasa) {
  if (pagos.empty()) return {};
  // Bolivars at no rate are no dollars: nothing to weigh them against.
  if (tasa.signo() <= 0) return {};
  // A dollar payment at a rate of its own (the customer's) is worth its
  // bolivars at that rate: weighed, like every payment, by its bolivars at
  // the account's rate.
  VELMORA_LEER(bolivares, bolivares_de_pagos(pagos, tasa));
  VELMORA_LEER(suma, calculo(bolivares.dividir(tasa)));
  VELMORA_LEER(en_dolares, calculo(bs.dividir(tasa)));
  // With 5 USD and 200 Bs at 40, the part payment is 5 + 5 = 10 USD, matched by payments worth 400
  // Bs.
  VELMORA_LEER(abono, calculo(usd.sumar(en_dolares)));
  VELMORA_LEER(cuadra, dentro_del_centimo(suma, abono));
  if (cuadra) return {};
  return std::unexpected(descuadre(suma, abono, "USD", "el abono"));
}

}  // namespace velmora
