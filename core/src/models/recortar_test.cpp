#include "models/recortar.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Recortar, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Caso {
    std::string_view entrada;
    std::string_view salida;
  };
  const Caso casos[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\fx\x85", "x\x85"},                    // a lone 0x85 byte is not UTF-8, so not NEL
      {"\xC2\x85x\xC2\x85", "x"},                      // U+0085 NEL
      {"\xC2\xA0x\xE2\x80\x83", "x"},                  // no-break space, em space
      {"\xE3\x80\x80\xE2\x80\xA8x\xE2\x80\xA9", "x"},  // ideographic space, line and paragraph
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xFF ", "\xFF"},
      {"\xC3\xB1", "\xC3\xB1"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(recortar(c.entrada), c.salida);
  }
}

TEST(Recortar, OptionalStaysAbsent) {
  EXPECT_EQ(recortar_opcional(std::nullopt), std::nullopt);
  EXPECT_EQ(recortar_opcional(" a "), "a");
  EXPECT_EQ(recortar_opcional("  "), "");
}

}  // namespace
}  // namespace velmora
