#include "tasa_bcv/fuente_tasa.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(IgualSinMayusculas, AsciiCaseOnly) {
  struct Caso {
    std::string_view a, b;
    bool igual;
  };
  const Caso casos[] = {
      {"MANUAL", "MANUAL", true},
      {"manual", "MANUAL", true},
      {"MaNuAl", "mAnUaL", true},
      {"MANUAL ", "MANUAL", false},
      {"MANUA", "MANUAL", false},
      {"", "", true},
      {"BCV", "MANUAL", false},
      // Only A to Z fold: "\xc3\x91" (N with tilde) and "\xc3\xb1" (its lower
      // case) stay different, and so do '@' and '`' beside the letters.
      {"\xc3\x91", "\xc3\xb1", false},
      {"@", "`", false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(igual_sin_mayusculas(c.a, c.b), c.igual) << c.a << " / " << c.b;
  }
}

TEST(FuenteFija, ZeroFilledWithItsLength) {
  const FuenteFija f = fuente_fija("MANUAL");
  EXPECT_EQ(f.longitud, 6);
  EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.begin() + 6), "MANUAL");
  for (std::size_t i = 6; i < f.bytes.size(); ++i) EXPECT_EQ(f.bytes[i], 0) << i;
  EXPECT_EQ(fuente_fija(std::string(32, 'x')).longitud, 32);
}

TEST(FuenteFijaDeathTest, LongerThan32BytesEndsTheProcess) {
  EXPECT_DEATH((void)fuente_fija(std::string(33, 'x')), "32 bytes");
}

}  // namespace
}  // namespace velmora
