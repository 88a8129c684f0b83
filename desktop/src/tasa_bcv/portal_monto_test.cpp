#include "tasa_bcv/portal_monto.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LeerMontoPortal, ReadsTheAmountAtItsScale) {
  struct Caso {
    const char* texto;
    const char* valor;  // text form of the result, scale included
  };
  const Caso casos[] = {
      {"36,508", "36.508"},         {" 36,50825000 ", "36.50825000"}, {"36.5", "36.5"},
      {"Bs. 1.234,56", "1234.56"},  // kept ".1.234,56": dots group thousands
      {"1.234.567,8", "1234567.8"}, {"2.000.000,00", "2000000.00"},   {"USD 40", "40"},
      {"0036,5", "36.5"},   // leading zeros do not count
      {"3 6 , 5", "36.5"},  // blanks between digits are dropped with the rest
      {"0,0001", "0.0001"},
  };
  for (const Caso& c : casos) {
    auto v = leer_monto_portal(c.texto);
    ASSERT_TRUE(v.has_value()) << c.texto;
    EXPECT_EQ(v->texto(), c.valor) << c.texto;
  }
}

TEST(LeerMontoPortal, MalformedAmountsGiveNoValueNeverZero) {
  const char* casos[] = {
      "",
      "Bs.",    // only a dot is kept
      "abc",    // nothing kept
      "1.2.3",  // several points and no comma
      "1,2,3",
      "1.234,56,7",  // two commas once the dots are gone
      ",5",
      "36,",
      "1,234.56",  // the dot is the decimal point here: read as 1.23456 it would be wrong
      "0",
      "0,00",
      "0.000.000,00",
      "1,00000000000000000000000000001",  // 29 fractional digits
      "79228162514264337593543950336",    // 2^96
  };
  for (const char* c : casos) {
    EXPECT_FALSE(leer_monto_portal(c).has_value()) << c;
  }
}

}  // namespace
}  // namespace velmora
