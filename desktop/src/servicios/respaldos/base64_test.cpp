#include "servicios/respaldos/base64.hpp"

#include <gtest/gtest.h>

#include <string>

#include "archivos_prueba.hpp"

namespace velmora {
namespace {

struct Caso {
  std::string texto;
  std::string bytes;  // expected bytes, when `error` is empty
  std::string error;
};

TEST(Base64Estandar, CanonicalTextOnly) {
  const Caso casos[] = {
      {"", "", ""},
      {"QQ==", "A", ""},
      {"QUI=", "AB", ""},
      {"QUJD", "ABC", ""},
      {"QUJDRA==", "ABCD", ""},
      {"+/8=", "\xfb\xff", ""},
      {"QUJ#", "", "Invalid symbol 35, offset 3."},
      // A line break, at the end or between groups; a URL-safe symbol.
      {"QUJD\n", "", "Invalid symbol 10, offset 4."},
      {"QUJD\nQUJD", "", "Invalid symbol 10, offset 4."},
      {"QUJ-", "", "Invalid symbol 45, offset 3."},
      // Padding where no padding can stand.
      {"=", "", "Invalid symbol 61, offset 0."},
      {"Q===", "", "Invalid symbol 61, offset 1."},
      {"QQ=A", "", "Invalid symbol 61, offset 2."},
      {"QQ==QUJD", "", "Invalid symbol 61, offset 2."},
      {"QUJDQ", "", "Invalid input length: 5"},
      // Padding missing or surplus.
      {"QQ", "", "Invalid padding"},
      {"QQ=", "", "Invalid padding"},
      {"QUI", "", "Invalid padding"},
      {"QUJDQUI", "", "Invalid padding"},
      // Bits that no byte uses: another text of the same bytes.
      {"QR==", "", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "", "Invalid last symbol 74, offset 2."},
  };
  for (const Caso& c : casos) {
    const auto r = decodificar_base64_estandar(c.texto);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.texto << " -> " << r.error();
      EXPECT_EQ(std::string(r->begin(), r->end()), c.bytes) << c.texto;
    } else {
      ASSERT_FALSE(r.has_value()) << c.texto;
      EXPECT_EQ(r.error(), c.error) << c.texto;
    }
  }
}

TEST(Base64Estandar, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t n : {256, 255, 254}) {
    const std::string parte = bytes.substr(0, n);
    const auto r = decodificar_base64_estandar(prueba::codificar_base64(parte));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(std::string(r->begin(), r->end()), parte);
  }
}

}  // namespace
}  // namespace velmora
