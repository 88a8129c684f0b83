/*
 * Compares `citar` with exact quoted forms, from the empty text to control and non-ASCII bytes.
 */
#include "json/cita.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(Citar, QuotesTheTextOnOneLineWithItsOwnEscapes) {
  struct Caso {
    std::string texto;
    std::string esperado;
  };
  // The explicit length 3 keeps the embedded zero byte, at which a plain literal would end.
  const Caso casos[] = {
      {"", R"("")"},
      {"caja \"grande\" \\ 12", R"("caja \"grande\" \\ 12")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("x\0y", 3), R"("x\0y")"},
      {"\x01\x08\x0c\x1f\x7f", R"("\u{1}\u{8}\u{c}\u{1f}\u{7f}")"},
      {"ñandú \xff", "\"ñandú \xff\""},
  };
  for (const Caso& c : casos) EXPECT_EQ(citar(c.texto), c.esperado) << c.esperado;
}

}  // namespace
}  // namespace velmora
