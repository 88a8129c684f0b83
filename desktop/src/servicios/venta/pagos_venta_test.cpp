/*
 * Checks the conversion of payments without a store: field values and defaults, the order in which
 * faults are reported, and the exact error texts.
 */
#include "servicios/venta/pagos_venta.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// Leaves currency, rate and reference unset; each test adds those it needs.
PagoTicketDto pago(std::string metodo, std::string usd, std::string bs) {
  PagoTicketDto p;
  p.metodo = std::move(metodo);
  p.monto_usd = std::move(usd);
  p.monto_bs = std::move(bs);
  return p;
}

TEST(PagosVenta, SinListaNoHayPagos) {
  auto r = construir_pagos_venta(std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
}

TEST(PagosVenta, CamposEnOrden) {
  PagoTicketDto usd = pago("ZELLE", "10.00", "0");
  usd.moneda = "USD";
  usd.tasa_cambio = " 36,5 ";
  usd.referencia = "ref-1";
  // A rate made only of blanks and no currency or reference: the record must have no rate, "BS"
  // and no reference.
  PagoTicketDto blancos = pago("PUNTO", "0", "91,2500");
  blancos.tasa_cambio = " \t";
  auto r = construir_pagos_venta(std::vector{usd, blancos});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  const PagoVenta& a = (*r)[0];
  EXPECT_EQ(a.metodo, "ZELLE");
  EXPECT_EQ(a.moneda, "USD");
  EXPECT_EQ(a.monto_usd.texto(), "10.00");
  EXPECT_EQ(a.monto_bs.texto(), "0");
  ASSERT_TRUE(a.tasa_cambio.has_value());
  // The blanks are trimmed and the decimal comma is written back as a point.
  EXPECT_EQ(a.tasa_cambio->texto(), "36.5");
  EXPECT_EQ(a.referencia, "ref-1");
  const PagoVenta& b = (*r)[1];
  EXPECT_EQ(b.moneda, "BS");
  EXPECT_EQ(b.monto_bs.texto(), "91.2500");
  EXPECT_FALSE(b.tasa_cambio.has_value());
  EXPECT_FALSE(b.referencia.has_value());
}

TEST(PagosVenta, Errores) {
  struct Caso {
    PagoTicketDto pago;
    UIError esperado;
  };
  // The rate's error quotes the trimmed text, while the case with " abc" keeps the blank of the
  // amount.
  PagoTicketDto tasa_mala = pago("EF", "1", "1");
  tasa_mala.tasa_cambio = "  x1 ";
  PagoTicketDto moneda_larga = pago("EF", "1", "1");
  // One character over the 200 allowed.
  moneda_larga.moneda = std::string(201, 'U');
  const Caso casos[] = {
      {pago("EF", "-1", "0"), {"pago invalido", "El pago EF tiene un monto negativo"}},
      {pago("PM", "0", "-0.01"), {"pago invalido", "El pago PM tiene un monto negativo"}},
      {pago("EF", " abc", "-1"), {"monto invalido:  abc", "Se esperaba un numero decimal"}},
      {pago("EF", "1", ""), {"monto invalido: ", "Se esperaba un numero decimal"}},
      {tasa_mala, {"monto invalido: x1", "Se esperaba un numero decimal"}},
      {moneda_larga, {"texto demasiado largo", "La moneda del pago admite hasta 200 caracteres"}},
  };
  for (const auto& c : casos) {
    // A good payment goes first, so each case also shows that a fault in the second one fails the
    // whole list.
    auto r = construir_pagos_venta(std::vector{pago("OK", "0", "0"), c.pago});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.esperado);
  }
}

}  // namespace
}  // namespace velmora
