#include "tasa_bcv/portal_monto.hpp"

#include <gtest/gtest.h>

#include "decimal_prueba.hpp"

namespace velmora {
namespace {

TEST(LeerMontoPortal, KeepsDigitsAndSeparatorsAndReadsTheAmountAtItsScale) {
  const prueba::TextoLeido casos[] = {
      {"36,508", "36.508"},
      {" 36,50825000 ", "36.50825000"},
      {"36.5", "36.5"},
      {"Bs. 1.234,56", "1234.56"},  // kept ".1.234,56": dots group thousands
      {"Bs.1.234,56", "1234.56"},
      {"1.234.567,8", "1234567.8"},
      {"2.000.000,00", "2000000.00"},
      {"0036,5", "36.5"},  // leading zeros do not count
      {"0,0001", "0.0001"},
      // Whatever stands around the number is dropped.
      {"USD 40", "40"},
      {"USD: 40", "40"},
      {"36,50 Bs/USD", "36.50"},
      {"36,50 (BCV)", "36.50"},
      {"36,5 Bs.", "36.5"},  // kept "36,5.": the dot goes with the thousands
      {"\xC2\xA0$\xC2\xA0"
       "36,50\n",
       "36.50"},  // no-break spaces and a currency symbol
      {"36,5 Bol\xC3\xADvares", "36.5"},
      {"36\xEF\xBF\xBD"
       "500,00",
       "36500.00"},  // a no-break space of a Latin-1 page, replaced
  };
  prueba::esperar_leidos([](const char* t) { return leer_monto_portal(t); }, casos);
}

TEST(LeerMontoPortal, TextThatStatesNoRateGivesNoValueNeverZero) {
  const char* casos[] = {
      "",
      "abc",    // nothing kept
      "Bs.",    // only a dot is kept
      "Bs. 5",  // kept ".5": a point without a digit before it
      "1.2.3",  // several points and no comma
      "1,2,3",
      "1.234,56,7",  // two commas once the dots are gone
      ",5",
      "36,",
      "1,234.56",  // the dot is the decimal point here: read as 1.23456 it would be wrong
      "36,5.1",
      "0",
      "0,00",
      "0.000.000,00",
      "1,00000000000000000000000000001",  // 29 fractional digits
      "79228162514264337593543950336",    // 2^96
      // A sign beside the number: dropping it would make a rate of it.
      "-36,5",
      "+36,5",
      "\xE2\x88\x92"
      "36,5",  // U+2212 minus sign
      "Bs. -36,5",
      "- 36,5",
      "36,5-",
      "36,5 -",
  };
  for (const char* c : casos) {
    EXPECT_FALSE(leer_monto_portal(c).has_value()) << c;
  }
}

}  // namespace
}  // namespace velmora
