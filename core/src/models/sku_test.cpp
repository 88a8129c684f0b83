/*
 * Runs tables of byte strings through `Sku::nuevo` and `Nombre::nuevo` and checks that each is
 * accepted or refused as its row says, by length in bytes and by UTF-8 validity. An accepted value
 * must give back the same bytes, and a refused one the error text of its type. The last test
 * compares codes with == and !=.
 */
#include "models/sku.hpp"

#include <gtest/gtest.h>

#include <string>

#include "models/nombre.hpp"

namespace velmora {
namespace {

std::string repetir(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct CasoLongitud {
  std::string bytes;
  bool valido;
};

TEST(Sku, AcceptsOneToThirtyTwoBytesOfUtf8) {
  const CasoLongitud casos[] = {
      {"A", true},
      {repetir("x", 32), true},
      {repetir("\xC3\x91", 16), true},  // 16 two-byte letters fill the buffer
      {" ABC ", true},                  // no trimming: five bytes
      {"", false},
      {repetir("x", 33), false},
      {repetir("\xC3\x91", 17), false},
      {"AB\xFF", false},  // not UTF-8: could not be read back
  };
  for (const auto& c : casos) {
    auto sku = Sku::nuevo(c.bytes);
    // ASSERT, not EXPECT: a mismatch must end the test before a value or an error that is not
    // there is read.
    ASSERT_EQ(sku.has_value(), c.valido) << c.bytes;
    if (c.valido) {
      EXPECT_EQ(sku->como_texto(), c.bytes);
      EXPECT_EQ(sku->longitud(), c.bytes.size());
      EXPECT_EQ(std::string(sku->como_bytes().begin(), sku->como_bytes().end()), c.bytes);
    } else {
      // Empty, too long and malformed input share this one text.
      EXPECT_EQ(sku.error(), "SKU invalido: longitud 1-32");
    }
  }
}

TEST(Nombre, AcceptsOneToOneHundredTwentyEightBytesOfUtf8) {
  const CasoLongitud casos[] = {
      {"\xC3\x81"
       "GIL"
       "\xC3\x89",
       true},                            // seven bytes for five letters
      {repetir("\xC3\xB1", 64), true},   // 128 bytes
      {repetir("\xC3\xB1", 65), false},  // 130 bytes
      {"", false},
      {"Pan \xE2\x82", false},  // cut inside a sequence
  };
  for (const auto& c : casos) {
    auto nombre = Nombre::nuevo(c.bytes);
    ASSERT_EQ(nombre.has_value(), c.valido) << c.bytes;
    if (c.valido) {
      EXPECT_EQ(nombre->como_texto(), c.bytes);
    } else {
      EXPECT_EQ(nombre.error(), "Nombre invalido: longitud 1-128");
    }
  }
  // The length counts bytes, not letters: 2 + 3 + 2.
  EXPECT_EQ(Nombre::nuevo("\xC3\x81"
                          "GIL"
                          "\xC3\x89")
                ->longitud(),
            7u);
}

TEST(Sku, EqualityComparesTheCode) {
  EXPECT_EQ(*Sku::nuevo("PAN-1"), *Sku::nuevo("PAN-1"));
  // A code that is a prefix of another still differs from it.
  EXPECT_NE(*Sku::nuevo("PAN-1"), *Sku::nuevo("PAN-10"));
  EXPECT_NE(*Sku::nuevo("pan-1"), *Sku::nuevo("PAN-1"));
}

}  // namespace
}  // namespace velmora
