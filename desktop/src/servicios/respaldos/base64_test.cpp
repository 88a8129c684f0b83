#include "servicios/respaldos/base64.hpp"

#include <gtest/gtest.h>

#include <string>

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
  // "AAECAwQF..." is the encoding of 0, 1, 2, ...; each group of three bytes
  // checks all four positions of the alphabet.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  constexpr std::string_view alfabeto =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string texto;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t g = 0;
    for (std::size_t j = 0; j < 3; ++j)
      g = (g << 8) | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    for (std::size_t j = 0; j < 4; ++j)
      texto.push_back(j <= n ? alfabeto[(g >> (18 - 6 * j)) & 63] : '=');
  }
  const auto r = decodificar_base64_estandar(texto);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(std::string(r->begin(), r->end()), bytes);
}

}  // namespace
}  // namespace velmora
