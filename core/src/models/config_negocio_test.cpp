/*
 * Pins the stored bytes of ConfigNegocio against literal records, so a change in field order or
 * width shows up as a mismatch.
 */
#include "models/config_negocio.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::hex;

TEST(ConfigNegocio, StoredFormIsByteExact) {
  // The empty verifier means that no owner PIN is set.
  const ConfigNegocio sin_pin{*Nombre::nuevo("Bodega Ana"), 0x0005, "", true};
  prueba::comprobar_formato(
      sin_pin, codificar_config_negocio, [](auto b) { return decodificar_config_negocio(b); },
      hex(R"("Bodega Ana" 0500 "" 01)"));
  // Both bytes of 0x0102 are non-zero and differ, so 0201 proves the low byte goes first.
  const ConfigNegocio con_pin{*Nombre::nuevo("B"), 0x0102, "$argon2id$x", false};
  prueba::comprobar_formato(
      con_pin, codificar_config_negocio, [](auto b) { return decodificar_config_negocio(b); },
      hex(R"("B" 0201 "$argon2id$x" 00)"));
}

TEST(ConfigNegocio, RefusesANameOfTheWrongLength) {
  // Only the name differs from the valid first record, so the error must come from it.
  auto c = decodificar_config_negocio(hex(R"("" 0500 "" 01)"));
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().texto, "Nombre invalido: longitud 1-128");
}

}  // namespace
}  // namespace velmora
