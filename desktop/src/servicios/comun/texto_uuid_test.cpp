/*
 * Checks byte order and dash positions with the bytes 0 to 15, then lower-case letters with 0xAB
 * and the length with all zeros.
 */
#include "servicios/comun/texto_uuid.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(TextoUuid, BytesEnOrdenConGuiones) {
  Uuid u{};
  for (std::uint8_t i = 0; i < 16; ++i) u[i] = i;
  EXPECT_EQ(texto_uuid(u), "00010203-0405-0607-0809-0a0b0c0d0e0f");
}

TEST(TextoUuid, MinusculasYLongitudFija) {
  Uuid u{};
  u.fill(0xAB);
  EXPECT_EQ(texto_uuid(u), "abababab-abab-abab-abab-abababababab");
  EXPECT_EQ(texto_uuid(Uuid{}).size(), 36u);
}

}  // namespace
}  // namespace velmora
