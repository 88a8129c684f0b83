#include "servicios/comun/caja_ascii.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CajaAscii, MapsOnlyTheLettersOfAsciiTextAndLeavesTheRestToIcu) {
  struct Caso {
    std::string_view texto;
    Caja caja;
    std::optional<std::string> esperado;
  };
  // The bytes next to each end of A-Z and a-z ('@', '[', '`', '{') stay as
  // they are: an off-by-one in the range would move them.
  const Caso casos[] = {
      {"AbZ-09@[`{", Caja::Minusculas, "abz-09@[`{"},
      {"aBz-09@[`{", Caja::Mayusculas, "ABZ-09@[`{"},
      {"", Caja::Mayusculas, ""},
      {"ca\xc3\xb1" "a", Caja::Mayusculas, std::nullopt},
      {"\x7f", Caja::Minusculas, "\x7f"},
      {"\x80", Caja::Minusculas, std::nullopt},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(caja_ascii(c.texto, c.caja), c.esperado) << c.texto;
  }
}

}  // namespace
}  // namespace velmora
