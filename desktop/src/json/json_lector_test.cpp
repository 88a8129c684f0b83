/*
 * Checks `leer_decimal_json` on values that `leer_json` parsed from text, so a digit or scale lost
 * in either step shows up in the decimal's text or in the refusal.
 */
#include "json/json_lector.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// `value()` throws when the text does not parse, so a malformed case fails its test at once.
JsonValor json(const char* texto) {
  return leer_json(texto).value();
}

TEST(LeerDecimalJson, BuildsTheDecimalFromTheLiteral) {
  struct Caso {
    const char* json;
    const char* texto;
  };
  // The last case has 28 decimals, more than a double can carry, so it passes only if the literal
  // itself is used.
  const Caso casos[] = {
      {"0.1", "0.1"},        // no double in between
      {"2.50", "2.50"},      // scale kept
      {"16", "16"},          //
      {"-3.65e1", "-36.5"},  //
      {"1E2", "100"},        //
      {R"("36.50")", "36.50"},
      {R"("3.65e1")", "36.5"},
      {"0.1000000000000000000000000001", "0.1000000000000000000000000001"},
  };
  for (const Caso& c : casos) {
    auto d = leer_decimal_json(json(c.json));
    // The streamed message is evaluated only on failure, so `d.error()` is not called on a
    // success.
    ASSERT_TRUE(d.has_value()) << c.json << ": " << d.error();
    EXPECT_EQ(d->texto(), c.texto) << c.json;
  }
}

TEST(LeerDecimalJson, Refusals) {
  struct Caso {
    const char* json;
    const char* error;
  };
  // The wrong kind gives "invalid type"; a string or number that cannot become a decimal gives
  // "invalid value".
  const Caso casos[] = {
      {"true",
       "invalid type: boolean `true`, expected a Decimal type representing a fixed-point "
       "number"},
      {"null", "invalid type: null, expected a Decimal type representing a fixed-point number"},
      {"[]", "invalid type: sequence, expected a Decimal type representing a fixed-point number"},
      {"{}", "invalid type: map, expected a Decimal type representing a fixed-point number"},
      {R"("abc")",
       R"(invalid value: string "abc", expected a Decimal type representing a fixed-point number)"},
      {"1e40",
       "invalid value: floating point `1e40`, expected a Decimal type representing a "
       "fixed-point number"},
      {"79228162514264337593543950336",
       "invalid value: integer `79228162514264337593543950336`, expected a Decimal type "
       "representing a fixed-point number"},
  };
  for (const Caso& c : casos) {
    auto d = leer_decimal_json(json(c.json));
    ASSERT_FALSE(d.has_value()) << c.json;
    EXPECT_EQ(d.error(), c.error);
  }
}

}  // namespace
}  // namespace velmora
