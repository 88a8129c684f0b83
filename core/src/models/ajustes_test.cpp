/*
 * Pins the stored bytes of the settings records, so that a changed field order or width fails here
 * before it can misread existing data. Each record goes through `comprobar_formato` with its
 * encoder, its decoder and the expected bytes; a second test feeds the operator decoder a bad
 * flag.
 */
#include "models/ajustes.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

// The closure keeps its own copy of `f`, so it stays usable after this call returns.
auto dec(auto f) {
  return [f](std::span<const std::uint8_t> b) { return f(b); };
}

TEST(Ajustes, StoredFormsAreByteExact) {
  // 1700000000 is 0x6553F100, stored low byte first in eight bytes: 00 F1 53 65 and four zeros.
  prueba::comprobar_formato(Operador{"o1", "Ana", true, 1700000000}, codificar_operador,
                            dec(decodificar_operador), hex(R"("o1" "Ana" 01 00F1536500000000)"));
  // The accented letter sits in an ordinary literal between two raw ones, because a raw literal
  // would keep its escapes as plain characters.
  prueba::comprobar_formato(Categoria{"c1", "V\xC3\xADveres"}, codificar_categoria,
                            dec(decodificar_categoria),
                            hex(R"("c1" "V)"
                                "\xC3\xAD"
                                R"(veres")"));
  prueba::comprobar_formato(TasaImpuesto{"iva", "IVA", D("16.00")}, codificar_tasa_impuesto,
                            dec(decodificar_tasa_impuesto), hex(R"("iva" "IVA" "16.00")"));
  prueba::comprobar_formato(MetodoPagoConfig{"Pago movil", "BS"}, codificar_metodo_pago,
                            dec(decodificar_metodo_pago), hex(R"("Pago movil" "BS")"));
  prueba::comprobar_formato(SemaforoStock{5, 15}, codificar_semaforo_stock,
                            dec(decodificar_semaforo_stock), hex("05000000 0F000000"));
}

TEST(Ajustes, OperatorActiveFlagMustBeABool) {
  auto o = decodificar_operador(hex(R"("o1" "Ana" 02 00F1536500000000)"));
  ASSERT_FALSE(o.has_value());
  EXPECT_EQ(o.error().texto, "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

}  // namespace
}  // namespace velmora
