// Products read in either stored form: the catalogue loads a product left in
// the older JSON form beside binary ones, and a value that reads in neither
// form still fails the load.
#include "servicios/productos/productos_almacenados.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "almacen_prueba.hpp"
#include "db/arboles.hpp"
#include "producto_prueba.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;

void poner(AlmacenTemporal& almacen, std::string_view clave, std::string_view valor) {
  auto t = almacen.ledger().arbol(Arbol::Productos);
  ASSERT_TRUE(t.has_value());
  ASSERT_TRUE(t->insert(clave, valor).has_value());
}

constexpr std::string_view kViejo =
    R"({"sku":"VIEJO","nombre":"Viejo","precio_usd":"1.00","impuesto_pct":"0","stock":"4","capacidades":1})";

TEST(ProductosAlmacenados, TheCatalogueReadsBothFormsAndNamesTheOlderOnes) {
  AlmacenTemporal almacen;
  almacen.guardar(prueba::producto("A1", "10"));
  poner(almacen, "VIEJO", kViejo);

  auto leido = cargar_catalogo_almacenado(almacen.ledger());
  ASSERT_TRUE(leido.has_value());
  EXPECT_EQ(leido->catalogo.filas(), 2u);
  const auto fila = leido->catalogo.buscar_sku("VIEJO");
  ASSERT_TRUE(fila.has_value());
  EXPECT_EQ(leido->catalogo.stock(*fila).texto(), "4");
  ASSERT_EQ(leido->en_json.size(), 1u);
  EXPECT_EQ(leido->en_json[0].sku.como_texto(), "VIEJO");

  // Rewritten, it reads in the binary form with every field as it was.
  Tanda tanda;
  pasar_a_binario(tanda, leido->en_json[0]);
  ASSERT_TRUE(almacen.ledger().asentar(std::move(tanda)).has_value());
  auto uno = cargar_producto(almacen.ledger(), "VIEJO");
  ASSERT_TRUE(uno.has_value() && uno->has_value());
  EXPECT_FALSE((*uno)->en_json);
  EXPECT_EQ((*uno)->producto.nombre.como_texto(), "Viejo");
  EXPECT_EQ(cargar_producto(almacen.ledger(), "NADA").value(), std::nullopt);
}

TEST(ProductosAlmacenados, AValueInNeitherFormFailsTheLoadAsADecodingError) {
  AlmacenTemporal almacen;
  almacen.guardar(prueba::producto("A1", "10"));
  poner(almacen, "ROTO", "{\"sku\":1}");
  auto leido = cargar_catalogo_almacenado(almacen.ledger());
  ASSERT_FALSE(leido.has_value());
  EXPECT_TRUE(leido.error().es<DbError::Serializacion>());
}

// A cart's products: one row per code named and stored, in either form, the
// older ones named; a code not stored has no row; a value elsewhere in the
// tree that reads in neither form fails the load as the whole catalogue's.
TEST(ProductosAlmacenados, ACartLoadsItsOwnProductsAndFailsAsTheWholeCatalogue) {
  struct Caso {
    const char* que;
    std::vector<std::string> skus;
    bool roto;  // a value in neither form stored beside them
    std::vector<std::string> filas;
    std::size_t en_json;
  };
  const std::vector<Caso> casos = {
      {"one binary product", {"A2"}, false, {"A2"}, 0},
      {"a code named twice, and one in the older form", {"A3", "VIEJO", "A3"}, false, {"A3", "VIEJO"}, 1},
      {"a code not stored", {"NADA", "A1"}, false, {"A1"}, 0},
      {"no code", {}, false, {}, 0},
      {"a damaged product not in the cart", {"A1"}, true, {}, 0},
  };
  for (const Caso& c : casos) {
    AlmacenTemporal almacen;
    for (const char* sku : {"A1", "A2", "A3"}) almacen.guardar(prueba::producto(sku, "10"));
    poner(almacen, "VIEJO", kViejo);
    if (c.roto) poner(almacen, "ROTO", "{\"sku\":1}");
    auto leido = cargar_catalogo_almacenado(almacen.ledger(), c.skus);
    ASSERT_EQ(leido.has_value(), !c.roto) << c.que;
    if (!leido) {
      EXPECT_TRUE(leido.error().es<DbError::Serializacion>()) << c.que;
      continue;
    }
    std::vector<std::string> filas;
    for (std::size_t i = 0; i < leido->catalogo.filas(); ++i) {
      filas.emplace_back(leido->catalogo.sku_texto(i));
    }
    EXPECT_EQ(filas, c.filas) << c.que;
    EXPECT_EQ(leido->en_json.size(), c.en_json) << c.que;
  }
}

}  // namespace
}  // namespace velmora
