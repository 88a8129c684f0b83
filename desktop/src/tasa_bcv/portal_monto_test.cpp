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
      {"0036,5", "36.5"},  // leading zeros do not count
      {"0,0001", "0.0001"},
      // A currency word around the number, in any script and spacing.
      {"Bs.1.234,56", "1234.56"},  // the dot that ends the word is not the number's
      {"36,5 Bs.", "36.5"},
      {"\xC2\xA0$\xC2\xA0" "36,50\n", "36.50"},  // no-break spaces and a currency symbol
      {"36,5 Bol\xC3\xADvares", "36.5"},
      {"Bs.\xEF\xBF\xBD" "36,5", "36.5"},  // a no-break space of a Latin-1 page, replaced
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

// Anything but a currency word beside the number means the text is not a
// plain amount: read as one number it would give a rate the text does not
// state ("-36,5" is no 36.5, "36,50 (1)" no 36.501), so the box is passed over.
TEST(LeerMontoPortal, TextBesideTheNumberOtherThanACurrencyWordGivesNoValue) {
  const char* casos[] = {
      "-36,5",        "+36,5",
      "\xE2\x88\x92" "36,5",  // U+2212 minus sign
      "36,5-",        "36,50 (1)",
      "(36,50)",      "[36,5]",
      "36,5 {1}",     "36,5*",
      "3 6 , 5",      // digits outside the first number
      "36,5 / 37,1",  "36,5 37",
      "36,5%",        "~36,5",
      ".5",           // a point without a word before it is the number's
      "Bs. ,5",       "36,5 USD\xEF\xBF\xBD" "1",
      "3\xEF\xBF\xBD" "6,5",  // digits on both sides of a replaced character
      "36,5\xFF",               // not UTF-8
      "USD: 40",
  };
  for (const char* c : casos) {
    EXPECT_FALSE(leer_monto_portal(c).has_value()) << c;
  }
}

}  // namespace
}  // namespace velmora
