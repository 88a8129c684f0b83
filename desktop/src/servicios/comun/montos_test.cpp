/*
 * Feeds page texts to the amount readers and compares both values and error records. The readers
 * share one parse but differ in what they do with a bad text: the strict ones refuse it, the lax
 * ones leave out what is no number, and the positive one turns every failure into none.
 */
#include "servicios/comun/montos.hpp"

#include <gtest/gtest.h>

#include "decimal_prueba.hpp"

namespace velmora {
namespace {

TEST(DecimalDe, ParsesTrimmedTextWithCommaAsPoint) {
  // Values are compared as text, so the scale counts: "12,50" must stay "12.50".
  const prueba::TextoLeido casos[] = {
      {" 12,50 ", "12.50"},
      {"2.50", "2.50"},
      {"1e2", "100"},
      {"1.5E3", "1500"},
      {"2,5e1", "25"},
      {"-3", "-3"},
      {"+0,001", "0.001"},
      {"\t7\n", "7"},
      {"\xC2\xA0"
       "36,5\xE3\x80\x80",
       "36.5"},  // no-break and ideographic spaces
  };
  prueba::esperar_leidos([](const char* t) { return decimal_de(t); }, casos);
}

TEST(DecimalDe, RefusesWithTheTextAsGiven) {
  // Every comma becomes a point, so "1.234,56" reads as "1.234.56" and fails for its two points
  // instead of being taken as a thousands separator. "e5" and "1e" reach the scientific parser and
  // fail there too.
  const char* casos[] = {"1.234,56", "abc", "",   " abc ", "  ",    "1,2,3",
                         "12 50",    "e5",  "1e", "0x10",  "1.5.e3"};
  for (const char* c : casos) {
    auto v = decimal_de(c);
    ASSERT_FALSE(v.has_value()) << c;
    EXPECT_EQ(v.error(),
              UIError(std::string("monto invalido: ") + c, "Se esperaba un numero decimal"));
  }
  EXPECT_EQ(decimal_de("").error().message, "monto invalido: ");
  // The blanks stay because the message quotes the original text, not the trimmed one.
  EXPECT_EQ(decimal_de(" abc ").error().message, "monto invalido:  abc ");
}

TEST(DecimalDe, BoundsAmountsAndQuantitiesBySize) {
  struct Caso {
    const char* texto;
    bool monto;     // read by decimal_de
    bool cantidad;  // read by cantidad_de
  };
  // A bound itself is accepted, with either sign, and the smallest excess is not: the amount with
  // sixteen decimals fits the type exactly, so the comparison sees it. "1e28" parses and is then
  // found too large, while "1e30" fails in the parser; both must give the same diagnosis.
  const Caso casos[] = {
      {"1000000000000", true, false},
      {"-1000000000000", true, false},
      {"1000000000000.0000000000000001", false, false},
      {"1e12", true, false},
      {"1e28", false, false},
      {"-79228162514264337593543950335", false, false},
      // Too large for the type itself: beyond the bounds as well.
      {"1e30", false, false},
      {"100000000000000000000000000000000", false, false},
      {"1000000000", true, true},
      {"-1000000000", true, true},
      {"1000000000.001", true, false},
      {"0,000000000000000000000000001", true, true},
  };
  for (const Caso& c : casos) {
    auto m = decimal_de(c.texto);
    EXPECT_EQ(m.has_value(), c.monto) << c.texto;
    if (!c.monto) {
      EXPECT_EQ(m.error(),
                UIError(std::string("monto invalido: ") + c.texto, kDiagnosticoMontoMaximo));
    }
    auto q = cantidad_de(c.texto);
    EXPECT_EQ(q.has_value(), c.cantidad) << c.texto;
    if (!c.cantidad) {
      EXPECT_EQ(q.error(),
                UIError(std::string("monto invalido: ") + c.texto, kDiagnosticoCantidadMaxima));
    }
  }
  // A text that is no number is refused as such by both.
  EXPECT_EQ(cantidad_de("x").error().diagnosis, "Se esperaba un numero decimal");
}

TEST(DecimalLaxoDe, LeavesOutNoNumberAndRefusesOneBeyondTheBound) {
  EXPECT_EQ(decimal_laxo_de(" 2,50 ")->value().texto(), "2.50");
  for (const char* nada : {"", "  ", "x", "1.234,56"}) {
    auto v = decimal_laxo_de(nada);
    // Two layers are checked: the outer result holds no error, and the optional inside it is
    // empty.
    ASSERT_TRUE(v.has_value()) << nada;
    EXPECT_EQ(*v, std::nullopt) << nada;
  }
  // One is a value past the bound, the other a number the type cannot hold; neither may pass for
  // an empty field.
  for (const char* grande : {"-2e12", "1e30"}) {
    EXPECT_EQ(decimal_laxo_de(grande).error(),
              UIError(std::string("monto invalido: ") + grande, kDiagnosticoMontoMaximo));
  }
}

TEST(DecimalLaxoOpcional, LeavesOutAnAbsentFieldAndReadsAPresentOneAsDecimalLaxoDe) {
  auto ausente = decimal_laxo_opcional(std::nullopt);
  ASSERT_TRUE(ausente.has_value());
  EXPECT_EQ(*ausente, std::nullopt);
  for (const char* t : {" 2,50 ", "", "x", "1e30"}) {
    // Whole results are compared, so values, absences and errors must all match.
    EXPECT_EQ(decimal_laxo_opcional(std::string(t)), decimal_laxo_de(t)) << t;
  }
}

TEST(DecimalPositivoDe, GivesAValueOnlyAboveZero) {
  // "0,00" does parse, and is dropped by the sign check, as "-5" is.
  const std::optional<std::string> sin_valor[] = {std::nullopt, "0", "-5", "x", "   ", "", "0,00"};
  for (const auto& t : sin_valor) {
    EXPECT_EQ(decimal_positivo_de(t), std::nullopt) << t.value_or("(absent)");
  }
  auto v = decimal_positivo_de(" 36,5 ");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->texto(), "36.5");
  EXPECT_EQ(decimal_positivo_de("0.0001")->texto(), "0.0001");
  // Beyond the bound this reader gives none, where `decimal_laxo_de` gives an error.
  EXPECT_EQ(decimal_positivo_de("2e12"), std::nullopt);
}

}  // namespace
}  // namespace velmora
