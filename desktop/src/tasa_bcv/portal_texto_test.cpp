#include "tasa_bcv/portal_texto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(Utf8ConReemplazo, ReplacesEachMaximalInvalidSubpart) {
  struct Caso {
    std::string bytes;
    std::string texto;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Caso casos[] = {
      {"36,5 Bs. \xC3\xB1", "36,5 Bs. \xC3\xB1"},  // valid text is unchanged
      {"", ""},
      {"a\xE9z", "a" + r + "z"},       // Latin-1 byte
      {"\xE2\x82", r},                 // cut short at the end: one subpart
      {"\xE2\x82z", r + "z"},          // cut short before a letter
      {"\xF0\x9F\x98", r},             // four-byte form cut short
      {"\xC0\xAF", r + r},             // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},     // surrogate
      {"\xFF\xFE<b>", r + r + "<b>"},  // a byte-order mark of another encoding
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(utf8_con_reemplazo(c.bytes), c.texto) << c.bytes;
  }
}

}  // namespace
}  // namespace velmora
