/*
 * Checks a rounding's exact bytes through its encoder and decoder, and the error text for a
 * malformed optional amount.
 */
#include "models/redondeo.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

TEST(Redondeo, StoredFormIsByteExact) {
  const Redondeo r{"r1",       "v1",         D("3.50"), D("0.10"),    D("35"),
                   1700000000, std::nullopt, "Ana",     std::nullopt, ""};
  // The time 1700000000 is 0x6553F100, stored low byte first in eight bytes: 00 F1 53 65, then
  // four zeros.
  prueba::comprobar_formato(
      r, codificar_redondeo, [](auto b) { return decodificar_redondeo(b); },
      hex(R"("r1" "v1" "3.50" 01 "0.10" "35" 00F1536500000000 00 01 "Ana" 00 "")"));
}

TEST(Redondeo, OptionalDecimalNotADecimalGivesTheParsersDescription) {
  auto r =
      decodificar_redondeo(hex(R"("r1" "v1" "3.50" 01 "1.2.3" "35" 00F1536500000000 00 00 00 "")"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().texto, "invalid decimal: more than one decimal point");
}

}  // namespace
}  // namespace velmora
