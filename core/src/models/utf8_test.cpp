#include "models/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

struct CasoUtf8 {
  std::string bytes;
  std::optional<FalloUtf8> fallo;
};

TEST(Utf8, FindsTheFirstFaultAndItsLength) {
  const CasoUtf8 casos[] = {
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"\xC3\xB1"
       "a\xE2\x82\xAC\xF0\x9F\x98\x80",
       std::nullopt},                         // ñ a € and an emoji
      {"\xED\x9F\xBF", std::nullopt},         // U+D7FF, last before surrogates
      {"\xF4\x8F\xBF\xBF", std::nullopt},     // U+10FFFF
      {"ab\x80", FalloUtf8{2, 1}},            // lone continuation byte
      {"\xC0\xAF", FalloUtf8{0, 1}},          // overlong lead
      {"\xE0\x80\x80", FalloUtf8{0, 1}},      // overlong three-byte form
      {"\xED\xA0\x80", FalloUtf8{0, 1}},      // surrogate U+D800
      {"\xF4\x90\x80\x80", FalloUtf8{0, 1}},  // above U+10FFFF
      {"\xF5\x80", FalloUtf8{0, 1}},
      {"a\xE2\x82z", FalloUtf8{1, 2}},
      {"\xF0\x9F\x98z", FalloUtf8{0, 3}},
      {"ok\xE2\x82", FalloUtf8{2, std::nullopt}},  // cut inside a sequence
      {"\xC3", FalloUtf8{0, std::nullopt}},
      // Faults before, on and after an eight-byte boundary of plain bytes.
      {"abcdefg\x80", FalloUtf8{7, 1}},
      {"abcdefgh\x80", FalloUtf8{8, 1}},
      {"abcdefghi\xC3", FalloUtf8{9, std::nullopt}},
      {"abcdefghijklmnop\xE2\x82z", FalloUtf8{16, 2}},
      {"abcdefg\xC3\xB1hijklmnopq\xF5", FalloUtf8{19, 1}},
      {"abcdefg\xC3\xB1hijklmnopqrstu", std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(buscar_fallo_utf8(c.bytes), c.fallo) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, DescribesWhereTheTextBroke) {
  EXPECT_EQ(describir_fallo_utf8({3, 1}), "invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ(describir_fallo_utf8({0, std::nullopt}), "incomplete utf-8 byte sequence from index 0");
}

}  // namespace
}  // namespace velmora
