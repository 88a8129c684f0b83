// Products read in either stored form: the catalogue loads a product left in
// the older JSON form beside binary ones, and a value that reads in neither
// form still fails the load.
#include "servicios/productos_almacenados.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace velmora
