/*
 * Checks the stored bytes of a rate event, the limit on its source length when decoding, and the
 * setting of the source name. The expected bytes are written as hex, with quoted parts standing
 * for texts.
 */
#include "models/evento_tasa.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

// The field is 32 bytes: 3 letters and 29 zero bytes, at two hex digits each.
const std::string kFuenteBcv = "'BCV'" + std::string(29 * 2, '0');

TEST(EventoTasaBcv, StoredFormIsByteExact) {
  EventoTasaBcv e{.valor = D("36.50"), .fecha_unix = 1700000000, .firma = "aa"};
  ASSERT_TRUE(e.fijar_fuente("BCV"));
  prueba::comprobar_formato(
      e, codificar_evento_tasa, [](auto b) { return decodificar_evento_tasa(b); },
      hex(R"("36.50" 00F1536500000000 )" + kFuenteBcv + R"( 03 "aa")"));
  EXPECT_EQ(decodificar_evento_tasa(codificar_evento_tasa(e))->fuente_usada(), "BCV");
}

// A count past the 32-byte field would send every reader of the source name
// past the end of the field.
TEST(EventoTasaBcv, RefusesASourceLengthAbove32) {
  struct Caso {
    const char* largo;
    bool valido;
  };
  // Hex counts around the limit: 0x20 is 32 and passes, 0x21 is 33 and is refused, 0xFF is the
  // largest a byte holds.
  for (const Caso c : {Caso{"20", true}, Caso{"21", false}, Caso{"FF", false}}) {
    const std::string texto =
        R"("36.50" 00F1536500000000 )" + kFuenteBcv + " " + c.largo + R"( "aa")";
    auto e = decodificar_evento_tasa(hex(texto));
    ASSERT_EQ(e.has_value(), c.valido) << c.largo;
    if (!c.valido) {
      EXPECT_EQ(e.error().texto, "longitud de fuente de tasa fuera de rango: " +
                                     std::to_string(std::stoi(c.largo, nullptr, 16)) +
                                     " (maximo 32)");
    }
  }
}

TEST(EventoTasaBcv, SourceNameLongerThanTheFieldIsNotSet) {
  EventoTasaBcv e;
  ASSERT_TRUE(e.fijar_fuente("MANUAL"));
  EXPECT_FALSE(e.fijar_fuente(std::string(33, 'x')));
  EXPECT_EQ(e.fuente_usada(), "MANUAL");
  ASSERT_TRUE(e.fijar_fuente("BCV"));
  // Index 3 held the "U" of "MANUAL" before the shorter name was set.
  EXPECT_EQ(e.fuente[3], 0);  // zero-filled after the name
}

}  // namespace
}  // namespace velmora
