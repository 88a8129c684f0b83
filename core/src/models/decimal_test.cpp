/*
 * Checks Decimal from text to arithmetic and back, mostly through tables of literal inputs and the
 * exact text expected. Values enter through D or a parser, pass through one operation, and are
 * compared as text, because equality between Decimals ignores the scale and would hide a lost or
 * added trailing zero. Failed operations are turned into text as well, so values and errors share
 * one expected column. The limits that recur are a 96-bit magnitude, a scale of at most 28 and a
 * zero that carries no sign.
 */
#include "models/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/codificacion.hpp"

namespace velmora {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in velmora itself, outside
// the unnamed namespace. It prints the scale beside the text so that a failed comparison shows
// both parts of the value.
void PrintTo(const Decimal& d, std::ostream* os) {
  *os << d.texto() << " (escala " << d.escala() << ")";
}

namespace {

// Reads a literal the test expects to be valid. On a bad one it records a failure and returns
// zero, so the test goes on; the fatal GoogleTest macros can't be used in a function that returns
// a value.
Decimal D(std::string_view texto) {
  auto d = Decimal::parsear(texto);
  if (!d) ADD_FAILURE() << "no se pudo leer " << texto;
  return d.value_or(Decimal());
}

// "ERR:<kind>" for an error, else the text of the value.
std::string texto_de(const std::expected<Decimal, ErrorDecimal>& r) {
  if (!r) return "ERR:" + std::string(describir(r.error()));
  return r->texto();
}

// 2^96 - 1, the largest magnitude; adding 1 to it must overflow.
constexpr const char* kMax = "79228162514264337593543950335";
// Must stay equal to the "ERR:" prefix of texto_de plus the description of
// ErrorDecimal::Desbordamiento, or each overflow row fails.
constexpr const char* kDesborde = "ERR:desbordamiento decimal";

TEST(DecimalTexto, ParseKeepsScaleAndWritesItBack) {
  struct Caso {
    const char* entrada;
    const char* texto;
    std::uint32_t escala;
  };
  // Leading zeros, a plus sign and the minus of a zero are dropped, while trailing decimals are
  // kept: "007.10" gives "7.10" with scale 2. Leading zeros don't count toward the magnitude
  // either, so forty digits ending in 1 read as 1.
  const std::vector<Caso> casos = {
      {"1.50", "1.50", 2},
      {"0.005", "0.005", 3},
      {"12", "12", 0},
      {"-3.5", "-3.5", 1},
      {"0.00", "0.00", 2},
      {"+7", "7", 0},
      {"-0", "0", 0},
      {"-0.00", "0.00", 2},
      {"007.10", "7.10", 2},
      {"2.50", "2.50", 2},
      {"2.5", "2.5", 1},
      {kMax, kMax, 0},
      {"-7.9228162514264337593543950335", "-7.9228162514264337593543950335", 28},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      {"0000000000000000000000000000000000000001", "1", 0},
      // Magnitudes on both sides of 2^64, where the digits change method.
      {"18446744073709551615", "18446744073709551615", 0},
      {"18446744073709551616", "18446744073709551616", 0},
      {"-1844674407370955161.5", "-1844674407370955161.5", 1},
      {"0.18446744073709551616", "0.18446744073709551616", 20},
      {"10000000000000000000", "10000000000000000000", 0},
      {"100000000000000000000", "100000000000000000000", 0},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.5", 1},
      {"0.00000000000000000000000000", "0.00000000000000000000000000", 26},
      {"-0.0000000018446744073709551617", "-0.0000000018446744073709551617", 28},
      // 19 digits read in 64 bits, and the digits after them.
      {"9999999999999999999", "9999999999999999999", 0},
      {"999999999.9999999999", "999999999.9999999999", 10},
      {"99999999999999999999.5", "99999999999999999999.5", 1},
      {"0000000000000000000.0012", "0.0012", 4},
  };
  for (const auto& c : casos) {
    auto d = Decimal::parsear(c.entrada);
    ASSERT_TRUE(d.has_value()) << c.entrada;
    EXPECT_EQ(d->texto(), c.texto) << c.entrada;
    EXPECT_EQ(texto_decimal(*d), c.texto) << c.entrada;
    EXPECT_EQ(d->escala(), c.escala) << c.entrada;
    // A record's encoding writes the same text, after its length.
    Escritor e(8 + Decimal::kLargoMaximoTexto);
    e.escribir_decimal(*d);
    const Bytes b = std::move(e).terminar();
    // The length takes 8 bytes ahead of the text, so "1.50" must fill 12 bytes in all.
    ASSERT_EQ(b.size(), 8 + std::string_view(c.texto).size()) << c.entrada;
    EXPECT_EQ(std::string(b.begin() + 8, b.end()), c.texto) << c.entrada;
  }
}

// A zero can arise from parsing, negation, a sum or a rounded product, and each way must leave it
// without a sign but with its scale.
TEST(DecimalTexto, ZeroIsNeverWrittenWithMinusSign) {
  EXPECT_FALSE(D("-0.000").es_negativo());
  EXPECT_EQ(D("-0.000").texto(), "0.000");
  EXPECT_EQ(D("0.5").negado().negado().texto(), "0.5");
  EXPECT_EQ(D("0.00").negado().texto(), "0.00");
  // The sum takes the larger scale of the two, 2, so the cancelled result is 0.00 and not 0.0.
  auto cero = D("-1.5").sumar(D("1.50"));
  ASSERT_TRUE(cero.has_value());
  EXPECT_EQ(cero->texto(), "0.00");
  EXPECT_FALSE(cero->es_negativo());
  // The exact product needs more than 28 decimals and rounds to zero at scale 28; the minus of the
  // first factor must go with the digits.
  EXPECT_EQ(texto_de(D("-0.001").multiplicar(D("0.000000000000000000000000001"))),
            "0.0000000000000000000000000000");
}

TEST(DecimalTexto, ParseRefusals) {
  struct Caso {
    const char* entrada;
    ErrorTextoDecimal error;
  };
  // Each row also fixes which error is reported. Digits are required on both sides of the point,
  // so ".5" and "1." are refused, and decimals beyond 28 are refused even when they are zeros,
  // instead of being rounded. The magnitude rows start at 2^96, one above the largest value, both
  // with and without decimals.
  const std::vector<Caso> casos = {
      {"", ErrorTextoDecimal::Vacio},
      {"abc", ErrorTextoDecimal::CaracterInvalido},
      {" 1", ErrorTextoDecimal::CaracterInvalido},
      {"1 ", ErrorTextoDecimal::CaracterInvalido},
      {"1,5", ErrorTextoDecimal::CaracterInvalido},
      {"1e2", ErrorTextoDecimal::CaracterInvalido},
      {"+-1", ErrorTextoDecimal::CaracterInvalido},
      {"1_000", ErrorTextoDecimal::CaracterInvalido},
      {"-", ErrorTextoDecimal::SinDigitos},
      {"+", ErrorTextoDecimal::SinDigitos},
      {".5", ErrorTextoDecimal::SinDigitos},
      {"1.", ErrorTextoDecimal::SinDigitos},
      {"-.5", ErrorTextoDecimal::SinDigitos},
      {"1.234.56", ErrorTextoDecimal::VariosPuntos},
      {"1..2", ErrorTextoDecimal::VariosPuntos},
      {"0.00000000000000000000000000001", ErrorTextoDecimal::EscalaExcesiva},
      {"1.0000000000000000000000000000000000000000000", ErrorTextoDecimal::EscalaExcesiva},
      {"79228162514264337593543950336", ErrorTextoDecimal::MagnitudExcesiva},
      {"-7.9228162514264337593543950336", ErrorTextoDecimal::MagnitudExcesiva},
      {"1000000000000000000000000000000000000000000000", ErrorTextoDecimal::MagnitudExcesiva},
  };
  for (const auto& c : casos) {
    auto d = Decimal::parsear(c.entrada);
    ASSERT_FALSE(d.has_value()) << c.entrada;
    EXPECT_EQ(d.error(), c.error) << c.entrada << ": " << describir(d.error());
  }
}

TEST(DecimalTexto, ErrorDescriptionsAreDistinct) {
  EXPECT_EQ(describir(ErrorTextoDecimal::Vacio), "invalid decimal: empty text");
  EXPECT_EQ(describir(ErrorTextoDecimal::EscalaExcesiva),
            "invalid decimal: more than 28 fractional digits");
  EXPECT_EQ(describir(ErrorTextoDecimal::MagnitudExcesiva),
            "invalid decimal: magnitude beyond 96 bits");
  EXPECT_EQ(describir(ErrorDecimal::Desbordamiento), "desbordamiento decimal");
}

// The scientific parser demands an exponent, so "1.5" is refused here although the plain parser
// reads it, and "1e2" is refused there.
TEST(DecimalTexto, ScientificFormOnlyThroughItsOwnParser) {
  struct Caso {
    const char* entrada;
    const char* texto;  // nullptr: refused
  };
  // The exponent is taken from the scale: "1.50e1" goes from scale 2 to 1 and gives 15.0, while
  // "25e-3" goes from 0 to 3 and gives 0.025. When it exceeds the scale, zeros are appended
  // instead: "1.5e3" is 15 with two more zeros, 1500 at scale 0. A zero takes even an exponent of
  // 99, since there is no magnitude to overflow.
  const std::vector<Caso> casos = {
      {"1.5e3", "1500"},
      {"1E2", "100"},
      {"3.65e1", "36.5"},
      {"1.50e1", "15.0"},
      {"25e-3", "0.025"},
      {"-2.5e+0", "-2.5"},
      {"0e99", "0"},
      {"1e-28", "0.0000000000000000000000000001"},
      {"1e-29", nullptr},
      {"1e29", nullptr},
      {"1e", nullptr},
      {"1e+", nullptr},
      {"e5", nullptr},
      {"1.5", nullptr},
      {"1.5e3x", nullptr},
      {"1.5e3.0", nullptr},
      {"7.9228162514264337593543950335e28", kMax},
  };
  for (const auto& c : casos) {
    auto d = Decimal::parsear_cientifico(c.entrada);
    if (c.texto == nullptr) {
      // The message is evaluated only when the expectation fails, which is just when d holds a
      // value, so reading d->texto() is valid there.
      EXPECT_FALSE(d.has_value()) << c.entrada << " -> " << d->texto();
    } else {
      ASSERT_TRUE(d.has_value()) << c.entrada << ": " << describir(d.error());
      EXPECT_EQ(d->texto(), c.texto) << c.entrada;
    }
  }
  // 1e29 is above the largest magnitude, about 7.9e28, and 1e-29 needs 29 decimals, so each end of
  // the range has its own error.
  EXPECT_EQ(Decimal::parsear_cientifico("1e29").error(), ErrorTextoDecimal::MagnitudExcesiva);
  EXPECT_EQ(Decimal::parsear_cientifico("1e-29").error(), ErrorTextoDecimal::EscalaExcesiva);
  EXPECT_EQ(Decimal::parsear_cientifico("1.5").error(), ErrorTextoDecimal::ExponenteInvalido);
}

// The stored reader takes both forms. Text without an exponent keeps the plain parser's error, as
// "abc" and the empty text show.
TEST(DecimalTexto, StoredTextReaderFallsBackToScientific) {
  EXPECT_EQ(leer_texto_decimal("1.5e3")->texto(), "1500");
  EXPECT_EQ(leer_texto_decimal("2.50")->texto(), "2.50");
  EXPECT_EQ(leer_texto_decimal("abc").error(), ErrorTextoDecimal::CaracterInvalido);
  EXPECT_EQ(leer_texto_decimal("").error(), ErrorTextoDecimal::Vacio);
  // With an exponent the scientific parser's fault is the one reported.
  EXPECT_EQ(leer_texto_decimal("1e").error(), ErrorTextoDecimal::ExponenteInvalido);
}

// Equality and order go by value, and identico also compares the scale. The harder rows are those
// whose scales differ, where the magnitudes can't be compared as they stand.
TEST(DecimalComparacion, ByValueWhateverTheScale) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_FALSE(D("1.50").identico(D("1.5")));
  EXPECT_TRUE(D("1.50").identico(D("1.50")));
  EXPECT_EQ(D("-0.00"), D("0"));
  EXPECT_LT(D("-1"), D("0"));
  EXPECT_LT(D("-2.5"), D("-2.49"));
  EXPECT_GT(D("2.5"), D("2.49"));
  EXPECT_LT(D("2.49"), D("2.5"));
  // Both magnitudes are 1; only the scale tells them apart.
  EXPECT_LT(D("0.0000000000000000000000000001"), D("0.000000000000000000000000001"));
  // The same digits at scale 0 and at scale 28. Bringing the first to scale 28 would go far beyond
  // 96 bits, yet the comparison must still give an answer.
  EXPECT_GT(D(kMax), D("7.9228162514264337593543950335"));
  EXPECT_LT(D("7.9228162514264337593543950334"), D("7.9228162514264337593543950335"));
  EXPECT_LT(D("1234567890.123"), D("1234567890.1230000001"));
  EXPECT_GT(D("1234567890.1231"), D("1234567890.1230999999"));
  // Between negatives the order turns round: the one with the extra decimal is larger in magnitude
  // and so smaller in value.
  EXPECT_GT(D("-1234567890.123"), D("-1234567890.1230000001"));
  EXPECT_EQ(D("100"), D("100.0000000000000000000000000"));
  EXPECT_LT(D("100"), D("100.0000000000000000000000001"));
  EXPECT_GT(D("-100"), D("-100.0000000000000000000000001"));
}

TEST(DecimalAritmetica, RuleTable) {
  // The order matters: the failure message below uses each value as an index into its string of
  // symbols.
  enum Op { Suma, Resta, Producto, Cociente, Ajustando };
  struct Caso {
    Op op;
    const char* a;
    const char* b;
    const char* esperado;
  };
  // A sum takes the larger scale, so 10 plus a value with 28 decimals overflows: 10 would need the
  // magnitude 10^29. A product adds the scales and past 28 rounds ties to even: 1.5e-28 and
  // 2.5e-28 both end in 2, while 2.51e-28 ends in 3. A quotient starts from the difference of the
  // scales, not below zero, and gains decimals only as needed: 1.00 / 0.5 is 2.0, and 10 / 4 is
  // 2.5. The adjusting product gives up decimals to fit: 0.333... by 100 keeps 27.
  const std::vector<Caso> casos = {
      {Suma, "1.5", "1.25", "2.75"},
      {Suma, "1", "0.00", "1.00"},
      {Suma, "-1.5", "0.25", "-1.25"},
      {Suma, "0.1", "-0.3", "-0.2"},
      {Suma, kMax, "1", kDesborde},
      {Suma, kMax, "-1", "79228162514264337593543950334"},
      {Suma, "1", "-7.9228162514264337593543950335", "-6.9228162514264337593543950335"},
      {Suma, "10", "0.0000000000000000000000000001", kDesborde},
      {Suma, kMax, "-0.0000000000000000000000000001", kDesborde},
      {Resta, "5", "5.00", "0.00"},
      {Resta, "-1", "1", "-2"},
      {Resta, "-79228162514264337593543950335", "1", kDesborde},
      {Producto, "1.5", "1.50", "2.250"},
      {Producto, "0.1", "0.1", "0.01"},
      {Producto, "-2", "3.5", "-7.0"},
      {Producto, "-2", "0", "0"},
      {Producto, "2.50", "36.50", "91.2500"},
      {Producto, "0.00000000000001", "0.000000000000005", "0.0000000000000000000000000000"},
      {Producto, "0.00000000000001", "0.000000000000015", "0.0000000000000000000000000002"},
      {Producto, "0.00000000000001", "0.000000000000025", "0.0000000000000000000000000002"},
      {Producto, "0.00000000000001", "0.0000000000000251", "0.0000000000000000000000000003"},
      {Producto, "3.3333333333333333333333333333", "2", "6.6666666666666666666666666666"},
      {Producto, "3.3333333333333333333333333333", "3", kDesborde},
      {Producto, kMax, "1", kMax},
      {Producto, kMax, "2", kDesborde},
      {Producto, "281474976710656", "281474976710656", kDesborde},  // 2^96
      {Cociente, "0.40", "40", "0.01"},
      {Cociente, "10", "4", "2.5"},
      {Cociente, "1", "3", "0.3333333333333333333333333333"},
      {Cociente, "2", "3", "0.6666666666666666666666666667"},
      {Cociente, "10", "3", "3.3333333333333333333333333333"},
      {Cociente, "-1", "3", "-0.3333333333333333333333333333"},
      {Cociente, "1.00", "2", "0.50"},
      {Cociente, "1.00", "0.5", "2.0"},
      {Cociente, "10", "0.5", "20"},
      {Cociente, "0.00", "7", "0.00"},
      {Cociente, "0", "-7", "0"},
      {Cociente, "1", "0.000", "ERR:division decimal por cero"},
      {Cociente, "6", "-2", "-3"},
      {Cociente, "1", "8", "0.125"},
      {Cociente, "1", "1024", "0.0009765625"},
      {Cociente, kMax, "0.1", kDesborde},
      {Cociente, kMax, "1", kMax},
      {Cociente, kMax, "2", "39614081257132168796771975168"},
      {Cociente, kMax, "10", "7922816251426433759354395033.5"},
      {Cociente, "1", "7.9228162514264337593543950335", "0.1262177448353618888658765704"},
      {Cociente, "30", "130", "0.2307692307692307692307692308"},
      {Cociente, "0.0000000000000000000000000001", "3", "0.0000000000000000000000000000"},
      {Cociente, "0.0000000000000000000000000002", "3", "0.0000000000000000000000000001"},
      {Ajustando, "0.3333333333333333333333333333", "100", "33.333333333333333333333333330"},
      {Ajustando, "1.5", "2", "3.0"},
      {Ajustando, "0.00000000000001", "0.000000000000015", "0.0000000000000000000000000002"},
      {Ajustando, kMax, "0.5", "39614081257132168796771975168"},
      {Ajustando, kMax, "2", kDesborde},
  };
  for (const auto& c : casos) {
    const Decimal a = D(c.a);
    const Decimal b = D(c.b);
    // Starts as a default Decimal, and each case of the switch replaces it before it is read.
    std::expected<Decimal, ErrorDecimal> r;
    switch (c.op) {
      case Suma:
        r = a.sumar(b);
        break;
      case Resta:
        r = a.restar(b);
        break;
      case Producto:
        r = a.multiplicar(b);
        break;
      case Cociente:
        r = a.dividir(b);
        break;
      case Ajustando:
        r = a.multiplicar_ajustando(b);
        break;
    }
    const char* simbolo = "+-*/~";
    EXPECT_EQ(texto_de(r), c.esperado) << c.a << " " << simbolo[c.op] << " " << c.b;
  }
}

// The trailing zero of 2.50 must survive a change of sign, hence the comparison by text.
TEST(DecimalAritmetica, NegationKeepsScale) {
  EXPECT_EQ(D("2.50").negado().texto(), "-2.50");
  EXPECT_EQ(D("-2.50").negado().texto(), "2.50");
  EXPECT_EQ(D("-2.50").absoluto().texto(), "2.50");
}

TEST(DecimalRedondeo, TruncateRoundNormalize) {
  struct Caso {
    const char* entrada;
    std::uint32_t digitos;
    const char* truncado;
    const char* redondeado;
    const char* texto_truncado;
  };
  // truncado cuts toward zero and redondeado sends ties to the even digit: with 2 digits 2.565
  // gives 2.56, 2.575 gives 2.58, and 2.5651, just past the tie, gives 2.57. Neither adds
  // decimals, so 50 with 1 digit stays 50; only texto_truncado pads, to 50.0. Padding in the text
  // alone also lets the largest value show three decimals that its magnitude could not hold. A
  // small negative cut to zero loses its sign.
  const std::vector<Caso> casos = {
      {"66.666", 1, "66.6", "66.7", "66.6"},
      {"-66.666", 1, "-66.6", "-66.7", "-66.6"},
      {"33.38", 1, "33.3", "33.4", "33.3"},
      {"99.99", 1, "99.9", "100.0", "99.9"},
      {"50", 1, "50", "50", "50.0"},
      {"0.05", 1, "0.0", "0.0", "0.0"},
      {"-0.05", 1, "0.0", "0.0", "0.0"},
      {"2.565", 2, "2.56", "2.56", "2.56"},
      {"2.575", 2, "2.57", "2.58", "2.57"},
      {"2.5651", 2, "2.56", "2.57", "2.56"},
      {"2.5", 2, "2.5", "2.5", "2.50"},
      {"2.5", 0, "2", "2", "2"},
      {"3.5", 0, "3", "4", "3"},
      {kMax, 3, kMax, kMax, "79228162514264337593543950335.000"},
      {"7.9228162514264337593543950335", 0, "7", "8", "7"},
  };
  for (const auto& c : casos) {
    const Decimal d = D(c.entrada);
    EXPECT_EQ(d.truncado(c.digitos).texto(), c.truncado) << c.entrada;
    EXPECT_EQ(d.redondeado(c.digitos).texto(), c.redondeado) << c.entrada;
    EXPECT_EQ(d.texto_truncado(c.digitos), c.texto_truncado) << c.entrada;
  }
  EXPECT_EQ(D("1.500").normalizado().texto(), "1.5");
  EXPECT_EQ(D("2.00").normalizado().texto(), "2");
  // Only zeros after the point are dropped; those of a whole number are part of its value.
  EXPECT_EQ(D("100").normalizado().texto(), "100");
  EXPECT_TRUE(D("2.00").es_entero());
  EXPECT_FALSE(D("2.01").es_entero());
  EXPECT_TRUE(D("-0.000").es_entero());
}

TEST(DecimalConversion, FromIntegersAndParts) {
  EXPECT_EQ(Decimal::desde_entero(0).texto(), "0");
  EXPECT_EQ(Decimal::desde_entero(-42).texto(), "-42");
  // The smallest int64 has no positive counterpart in its own type, so a conversion that simply
  // negated it would overflow.
  EXPECT_EQ(Decimal::desde_entero(std::numeric_limits<std::int64_t>::min()).texto(),
            "-9223372036854775808");
  EXPECT_EQ(Decimal().texto(), "0");
  EXPECT_EQ(Decimal::desde_partes(150, false, 2)->texto(), "1.50");
  EXPECT_EQ(Decimal::desde_partes(35, true, 1)->texto(), "-3.5");
  // A negative flag on a zero magnitude is accepted and dropped, keeping the scale.
  EXPECT_EQ(Decimal::desde_partes(0, true, 2)->texto(), "0.00");
  // One past each limit: 29 decimals, then a magnitude one above the maximum. Both are refused,
  // not rounded.
  EXPECT_FALSE(Decimal::desde_partes(1, false, 29).has_value());
  EXPECT_FALSE(Decimal::desde_partes(Decimal::kMagnitudMaxima + 1, false, 0).has_value());
}

// A large whole double is read by its shortest digits, not by all the digits
// of its binary value (67771102933299462144).
TEST(DecimalConversion, FromDoubleUsesShortestDigits) {
  struct Caso {
    double valor;
    const char* texto;  // nullptr: refused
  };
  // Unlike the text parsers, this conversion rounds decimals beyond 28 instead of refusing them:
  // 1e-30 becomes a zero with 28 decimals, and 1.5e-28 a tie that goes to the even 2. Magnitude is
  // still a hard limit, near 7.92e28, so 7.9e28 is read and 8e28 is refused. Negative zero loses
  // its sign.
  const std::vector<Caso> casos = {
      {0.1, "0.1"},
      {12.5, "12.5"},
      {3.0, "3"},
      {-0.0, "0"},
      {-36.75, "-36.75"},
      {1e22, "10000000000000000000000"},
      {6.777110293329946e19, "67771102933299460000"},
      {1e-7, "0.0000001"},
      {1e-30, "0.0000000000000000000000000000"},
      {1.5e-28, "0.0000000000000000000000000002"},
      {7.9e28, "79000000000000000000000000000"},
      {8e28, nullptr},
      {std::numeric_limits<double>::infinity(), nullptr},
      {-std::numeric_limits<double>::infinity(), nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
  };
  for (const auto& c : casos) {
    auto d = Decimal::desde_f64(c.valor);
    if (c.texto == nullptr) {
      EXPECT_FALSE(d.has_value()) << c.valor;
    } else {
      ASSERT_TRUE(d.has_value()) << c.valor;
      EXPECT_EQ(d->texto(), c.texto) << c.valor;
    }
  }
  // Infinity has an error of its own, apart from the overflow of a finite value.
  EXPECT_EQ(Decimal::desde_f64(std::numeric_limits<double>::infinity()).error(),
            ErrorDecimal::NoFinito);
}

}  // namespace
}  // namespace velmora
