/*
 * Drives `siguiente_producto_listado` with a fixed queue in place of the engine's iterator, which
 * the function template allows for anything with a matching `next_ok()`. The tests cover values in
 * both stored forms, values that cannot be read, an empty tree and an engine error in the middle
 * of the walk.
 */
#include "servicios/productos/listado_productos.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Stands in for the engine's iterator: yields the items given, then the end.
struct EntradasFijas {
  // Handed out from the front, so tests must add entries in key order themselves; nothing here
  // sorts them.
  std::deque<kovra::Iter::Item> items;

  // An empty optional means the end, while an engine error arrives as an item that holds no value.
  // The listing tells the two apart.
  std::optional<kovra::Iter::Item> next_ok() {
    if (items.empty()) return std::nullopt;
    kovra::Iter::Item item = std::move(items.front());
    items.pop_front();
    return item;
  }
};

kovra::Iter::Item entrada(std::string_view clave, std::string_view valor) {
  return std::pair{kovra::IVec::from_slice(clave), kovra::IVec::from_slice(valor)};
}

kovra::Iter::Item entrada(std::string_view clave, const Bytes& valor) {
  return std::pair{kovra::IVec::from_slice(clave), kovra::IVec::from_slice(valor)};
}

// Goes through the JSON reader to get a valid product. The result is dereferenced unchecked and
// `sku` is pasted in unescaped, so pass only plain codes.
Producto producto_binario(std::string_view sku) {
  const std::string json = std::string(R"({"sku":")") + std::string(sku) +
                           R"(","nombre":"N","precio_usd":"1","impuesto_pct":"0",)"
                           R"("stock":"1","capacidades":1})";
  return *deserializar_producto_json(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

// Collects codes until the first empty answer, which may mean the end or a repeated error; a test
// that must tell them apart calls the function directly.
std::vector<std::string> listar(EntradasFijas entradas) {
  std::vector<std::string> skus;
  while (auto dto = siguiente_producto_listado(entradas)) {
    skus.emplace_back(dto->sku.como_texto());
  }
  return skus;
}

// A1 and F6 are binary and B2 is a JSON array. C3 has its price as a bare number, D4 repeats the
// key "sku", and E5 is two bytes that fit neither form. F6 comes last to prove that the walk goes
// on after three rejected values in a row.
TEST(ListadoProductos, BothFormsInKeyOrderAndUnreadableOnesLeftOut) {
  EntradasFijas e;
  e.items.push_back(entrada("A1", codificar_producto(producto_binario("A1"))));
  e.items.push_back(entrada("B2", R"(["B2","Pan","1","0","5",1])"));
  e.items.push_back(entrada("C3", R"({"sku":"C3","nombre":"X","precio_usd":1.5,)"
                                  R"("impuesto_pct":"0","stock":"1","capacidades":1})"));
  e.items.push_back(entrada("D4", R"({"sku":"D4","sku":"D4","nombre":"X","precio_usd":"1",)"
                                  R"("impuesto_pct":"0","stock":"1","capacidades":1})"));
  e.items.push_back(entrada("E5", "\x01\x02"));
  e.items.push_back(entrada("F6", codificar_producto(producto_binario("F6"))));
  EXPECT_EQ(listar(std::move(e)), (std::vector<std::string>{"A1", "B2", "F6"}));
}

TEST(ListadoProductos, EmptyTreeListsNothing) {
  EXPECT_TRUE(listar(EntradasFijas{}).empty());
}

// The scan hands back an error only when it repeats at one position; asking
// again would retry it for ever, so the listing ends with the products so far.
TEST(ListadoProductos, RepeatedEngineErrorEndsTheListing) {
  EntradasFijas e;
  e.items.push_back(entrada("A1", codificar_producto(producto_binario("A1"))));
  e.items.push_back(std::unexpected(kovra::Error::corruption()));
  // A readable product behind the error: without the stop, the second call would return B2 instead
  // of nothing.
  e.items.push_back(entrada("B2", codificar_producto(producto_binario("B2"))));
  auto primero = siguiente_producto_listado(e);
  ASSERT_TRUE(primero.has_value());
  EXPECT_EQ(primero->sku.como_texto(), "A1");
  EXPECT_EQ(siguiente_producto_listado(e), std::nullopt);
}

}  // namespace
}  // namespace velmora
