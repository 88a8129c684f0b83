/*
 * Checks the stored bytes of a movement, the refusal of an unknown kind, and the text of the four
 * kinds.
 */
#include "models/movimiento_stock.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

TEST(MovimientoStock, StoredFormIsByteExact) {
  const MovimientoStock m{"m1", "PAN", D("-2.5"), TipoMovimiento::Merma, "v9", 1700000000, "ff"};
  // `Merma` has index 2, stored in four bytes as 02000000; the 01 after it marks the reference as
  // present.
  prueba::comprobar_formato(
      m, codificar_movimiento, [](auto b) { return decodificar_movimiento(b); },
      hex(R"("m1" "PAN" "-2.5" 02000000 01 "v9" 00F1536500000000 "ff")"));
}

TEST(MovimientoStock, RefusesAnUnknownKind) {
  // Index 4 is the first past the last kind, `Ajuste` at 3, so it tests the edge of the range.
  auto m = decodificar_movimiento(hex(R"("m1" "PAN" "1" 04000000 00 00F1536500000000 "")"));
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().texto, "invalid value: integer `4`, expected variant index 0 <= i < 4");
}

TEST(TipoMovimiento, DisplayTexts) {
  EXPECT_EQ(texto_tipo_movimiento(TipoMovimiento::Venta), "Venta");
  EXPECT_EQ(texto_tipo_movimiento(TipoMovimiento::Compra), "Compra");
  EXPECT_EQ(texto_tipo_movimiento(TipoMovimiento::Merma), "Merma");
  EXPECT_EQ(texto_tipo_movimiento(TipoMovimiento::Ajuste), "Ajuste");
}

}  // namespace
}  // namespace velmora
