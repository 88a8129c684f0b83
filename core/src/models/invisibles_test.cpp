#include "models/invisibles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

TEST(Invisibles, FindsWhatShowsAsNothing) {
  struct Caso {
    std::string texto;
    std::optional<std::size_t> donde;  // byte index of the first one
  };
  const Caso casos[] = {
      // Format characters (Cf) anywhere in the text.
      {"Ana\u200B", 3},
      {"\u200BAna", 0},
      {"ZE\u200CLLE", 2},
      {"a\u200Db", 1},
      {"a\u200Eb", 1},
      {"a\u200F", 1},
      {"a\u061C", 1},
      {"a\u2060\u2064", 1},
      {"ZELLE\u00AD", 5},
      {"a\uFEFF", 1},
      {"a\u202E", 1},
      {"a\u2066", 1},
      {"a\u180E", 1},
      {"a\uFFF9", 1},
      {"a\u206A", 1},  // deprecated, still a format character
      {"a\U0001D173", 1},
      {"a\U000E0001", 1},  // language tag
      {"a\U000E0041", 1},  // tag letter A
      {"a\U000E0000", 1},  // unassigned, in the tag block
      {"a\U000E007F", 1},  // cancel tag
      // Fillers that draw as a blank.
      {"\u3164", 0},
      {"Ana\u115F", 3},
      {"Ana\u1160", 3},
      {"Ana\uFFA0", 3},
      {"Ana\u2800", 3},
      {"Ana\u034F", 3},
      // Variation selectors that select nothing.
      {"\uFE0F", 0},
      {"ZELLE\uFE0F", 5},
      {"1\uFE0F", 1},
      {"a \uFE0E", 2},
      {"\u2764\uFE0F\uFE0F", 6},   // a second selector after a taken one
      {"a\U000E0100", 1},          // an ideographic selector after a letter
      {"a\u180B", 1},              // a Mongolian one after a letter
      // Shown as written.
      {"Ana", std::nullopt},
      {"Jos\u00E9 \u00D1a\u00F1ez", std::nullopt},
      {"Caf\u0065\u0301", std::nullopt},          // a combining accent is visible
      {"\u2764\uFE0F", std::nullopt},             // a heart in emoji form
      {"\u845B\U000E0100", std::nullopt},         // an ideograph and its selector
      {"\u182A\u180B", std::nullopt},             // a Mongolian letter and its selector
      {"a\u00A0b\u3000c", std::nullopt},          // white space is trimmed, not invisible
      {"\u2027\u202F\u2065", std::nullopt},    // beside the format ranges
      {"", std::nullopt},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(primer_invisible(c.texto), c.donde) << c.texto;
  }
}

TEST(Invisibles, ABlankNameOnceTheyAreSetAside) {
  struct Caso {
    std::string texto;
    bool en_blanco;
  };
  const Caso casos[] = {
      {"", true},          {"   ", true},       {"\u200B", true},      {" \u3164 \u2800", true},
      {"\u00AD\u00A0", true}, {"\uFE0F", true}, {"\U000E0041", true}, {"a\u200B", false},
      {"\u2764\uFE0F", false}, {"\xFF", false},  // bytes that are not UTF-8 are something
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(en_blanco_sin_invisibles(c.texto), c.en_blanco) << c.texto;
  }
}

}  // namespace
}  // namespace velmora
