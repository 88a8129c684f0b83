/*
 * Checks new movements under a fixed clock and a fixed random source, which take effect by being
 * in scope and are not passed to the call.
 */
#include <gtest/gtest.h>

#include "models/aleatorio.hpp"
#include "models/movimiento_stock.hpp"
#include "models/reloj.hpp"

namespace velmora {
namespace {

TEST(MovimientoNuevo, FreshUuidPresentTimeAndNoSignature) {
  RelojFijo reloj(1700000000);
  AleatorioFijo aleatorio(7);
  const auto m =
      MovimientoStock::nuevo("PAN", Decimal::parsear("-2").value(), TipoMovimiento::Venta, "V1");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->id.size(), 36u);
  // In the 8-4-4-4-12 text form of a UUID, index 14 (8 + 1 + 4 + 1) is the version digit.
  EXPECT_EQ(m->id[14], '4');
  EXPECT_EQ(m->sku, "PAN");
  EXPECT_EQ(m->cantidad.texto(), "-2");
  EXPECT_EQ(m->tipo, TipoMovimiento::Venta);
  EXPECT_EQ(m->referencia, "V1");
  EXPECT_EQ(m->fecha_unix, 1700000000);
  EXPECT_TRUE(m->firma.empty());

  const auto otro = MovimientoStock::nuevo("PAN", Decimal(), TipoMovimiento::Compra, {});
  ASSERT_TRUE(otro.has_value());
  // Even the fixed random source gives different bytes on its next draw.
  EXPECT_NE(otro->id, m->id);
  EXPECT_FALSE(otro->referencia.has_value());
}

TEST(MovimientoNuevo, ClockBefore1970GivesTimeZero) {
  RelojFijo reloj(-50);
  const auto m = MovimientoStock::nuevo("PAN", Decimal(), TipoMovimiento::Ajuste, {});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->fecha_unix, 0);
}

}  // namespace
}  // namespace velmora
