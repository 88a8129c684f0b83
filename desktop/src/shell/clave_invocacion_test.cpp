/*
 * Checks the Z85 text against known values, the form of fresh keys, and the key comparison.
 */
#include "shell/clave_invocacion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(ClaveInvocacion, Z85DeBytesConocidos) {
  struct Caso {
    std::vector<std::uint8_t> bytes;
    std::string texto;
  };
  // Covers no bytes at all, two groups in order, and both ends of the 32-bit range: zero still
  // fills five characters and the largest value fits in five.
  const std::vector<Caso> casos = {
      {{}, ""},
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(codificar_z85(caso.bytes), caso.texto);
  }
}

TEST(ClaveInvocacion, DosClavesSonDistintasDeVeinteCaracteresZ85) {
  const std::string a = nueva_clave_invocacion();
  const std::string b = nueva_clave_invocacion();
  // With 16 random bytes, two equal keys are too unlikely to make this fail by chance.
  EXPECT_NE(a, b);
  for (const std::string& clave : {a, b}) {
    ASSERT_EQ(clave.size(), kLongitudClaveInvocacion);
    for (char c : clave) EXPECT_NE(kAlfabetoZ85.find(c), std::string_view::npos) << clave;
  }
}

TEST(ClaveInvocacion, SoloLaMismaClaveCoincide) {
  const std::string clave = "HelloWorldHelloWorld";
  EXPECT_TRUE(clave_coincide(clave, "HelloWorldHelloWorld"));
  // Only the last character's case differs, so the comparison must reach the end; the others
  // differ in length.
  EXPECT_FALSE(clave_coincide(clave, "HelloWorldHelloWorlD"));
  EXPECT_FALSE(clave_coincide(clave, "HelloWorld"));
  EXPECT_FALSE(clave_coincide(clave, ""));
  EXPECT_FALSE(clave_coincide(clave, "HelloWorldHelloWorld "));
}

}  // namespace
}  // namespace velmora
