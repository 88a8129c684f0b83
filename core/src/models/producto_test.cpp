/*
 * Pins the stored bytes of a product and the refusals for a bad code or name. `kProducto` and
 * `producto_de_ejemplo` describe the same record, one as bytes and one as fields, so they must
 * change together. The refusal test edits the hex text first and decodes the result.
 */
#include "models/producto.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

// Numbers are low byte first: 0300 is the capability word 3 (0x1 | 0x2), 0C000000 is 12 and
// 18000000 is 24. An optional field is 01 and its value, or a lone 00 when absent. The list opens
// with an eight-byte count, here 1.
const char* const kProducto =
    R"("P-1" "Harina" "1.25" "16" "10.500" 0300
       01 "c1" 00 01 "20" 00 01 "kg" 01 01 0C000000 01 "14.00" 00
       0100000000000000 "Bulto" "25.00" 18000000)";

Producto producto_de_ejemplo() {
  return Producto{
      .sku = *Sku::nuevo("P-1"),
      .nombre = *Nombre::nuevo("Harina"),
      .precio_usd = D("1.25"),
      .impuesto_pct = D("16"),
      .stock = D("10.500"),
      .capacidades = kCapacidadUnidad | kCapacidadPesable,
      .categoria_id = "c1",
      .precio_bruto_usd = std::nullopt,
      .margen_pct = D("20"),
      .sin_stock = false,
      .unidad = "kg",
      .es_caja = true,
      .unidades_por_caja = 12,
      .precio_paquete_usd = D("14.00"),
      .nombre_paquete = std::nullopt,
      .presentaciones = {Presentacion{"Bulto", D("25.00"), 24}},
  };
}

TEST(Producto, StoredFormIsByteExact) {
  prueba::comprobar_formato(
      producto_de_ejemplo(), codificar_producto, [](auto b) { return decodificar_producto(b); },
      hex(kProducto));
  auto p = decodificar_producto(hex(kProducto));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->sku.como_texto(), "P-1");
  EXPECT_EQ(texto_decimal(p->stock), "10.500");
  EXPECT_EQ(p->unidades_por_caja, 12u);
  EXPECT_EQ(p->presentaciones.at(0).unidades, 24u);
}

TEST(Producto, StoredCodeAndNameAreCheckedAgain) {
  struct Caso {
    std::string buscar, poner, texto;
  };
  // The second code has 33 characters, one over the limit. The last name declares a length of 6
  // and ends in FF after five letters, so the text reader's UTF-8 message names index 5.
  const Caso casos[] = {
      {R"("P-1")", R"("")", "SKU invalido: longitud 1-32"},
      {R"("P-1")", R"("123456789012345678901234567890123")", "SKU invalido: longitud 1-32"},
      {R"("Harina")", R"("")", "Nombre invalido: longitud 1-128"},
      {R"("Harina")", "0600000000000000 'Harin' FF",
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 5"},
  };
  for (const auto& c : casos) {
    std::string texto = kProducto;
    texto.replace(texto.find(c.buscar), c.buscar.size(), c.poner);
    auto p = decodificar_producto(hex(texto));
    ASSERT_FALSE(p.has_value()) << c.poner;
    EXPECT_EQ(p.error().texto, c.texto);
  }
}

}  // namespace
}  // namespace velmora
