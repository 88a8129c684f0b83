/*
 * Loads one product, the whole catalogue or a cart's rows from values in either stored form, and
 * marks those found as JSON so that the caller can rewrite them with pasar_a_binario before a
 * stock step. The catalogue loads work on the ledger's entries in memory, which hold a decoded
 * product or the decoder's error beside the raw value; only entries with an error go to the JSON
 * reader. If that fails too, the binary decoder's error is the one returned.
 */
#include "servicios/productos/productos_almacenados.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "servicios/comun/pasos.hpp"
#include "db/arboles.hpp"
#include "models/catalogo_filas.hpp"
#include "servicios/productos/producto_json.hpp"

namespace velmora {

std::expected<ProductoLeido, DbError> leer_producto_en_cualquier_forma(
    std::span<const std::uint8_t> valor) {
  auto binario = decodificar_producto(valor);
  if (binario) return ProductoLeido{std::move(*binario), false};
  auto json = deserializar_producto_json(valor);
  if (json) return ProductoLeido{std::move(*json), true};
  // The JSON error is dropped here, the reverse of leer_producto_almacenado, so callers see a
  // decoding error.
  return std::unexpected(DbError(std::move(binario).error()));
}

std::expected<std::optional<ProductoLeido>, DbError> cargar_producto(const Ledger& ledger,
                                                                     std::string_view sku) {
  auto t = ledger.arbol(Arbol::Productos);
  if (!t) return std::unexpected(std::move(t).error());
  auto valor = t->get(bytes_de(sku));
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  // A code that isn't stored is a success with nothing in it, which keeps it apart from a failed
  // read.
  if (!*valor) return std::optional<ProductoLeido>();
  auto leido = leer_producto_en_cualquier_forma((**valor).as_bytes());
  if (!leido) return std::unexpected(std::move(leido).error());
  return std::optional<ProductoLeido>(std::move(*leido));
}

std::expected<CatalogoAlmacenado, DbError> cargar_catalogo_almacenado(const Ledger& ledger) {
  auto memoria = ledger.productos_en_memoria();
  if (!memoria) return std::unexpected(std::move(memoria).error());
  // Every product in the binary form: the store's own catalogue, kept built.
  if ((*memoria)->primer_error() == nullptr) {
    auto catalogo = ledger.cargar_catalogo();
    if (!catalogo) return std::unexpected(std::move(catalogo).error());
    return CatalogoAlmacenado{std::move(*catalogo), {}};
  }
  std::vector<Producto> productos;
  CatalogoAlmacenado salida;
  for (const auto& e : (*memoria)->entradas()) {
    if (e.registro) {
      // Copied, not moved: the entry stays in the ledger's memory for later loads.
      productos.push_back(*e.registro);
      continue;
    }
    auto json = deserializar_producto_json(e.valor);
    if (!json) return std::unexpected(DbError(e.registro.error()));
    // The copy must come before the move on the next line, which empties the product.
    salida.en_json.push_back(*json);
    productos.push_back(std::move(*json));
  }
  salida.catalogo = Catalogo::desde_productos(std::move(productos));
  return salida;
}

std::expected<CatalogoAlmacenado, DbError> cargar_catalogo_almacenado(
    const Ledger& ledger, std::span<const std::string> skus) {
  auto memoria = ledger.productos_en_memoria();
  if (!memoria) return std::unexpected(std::move(memoria).error());
  // The whole load fails on the first value, in key order, that reads in
  // neither form; the entries are looked at only when one is not binary.
  if ((*memoria)->primer_error() != nullptr) {
    for (const auto& e : (*memoria)->entradas()) {
      if (!e.registro && !deserializar_producto_json(e.valor)) {
        return std::unexpected(DbError(e.registro.error()));
      }
    }
  }
  // Each row is copied once, straight from the kept product into the
  // catalogue's columns.
  CatalogoAlmacenado salida;
  // An upper bound, since repeated and unknown codes add no row.
  reservar_filas(salida.catalogo, skus.size());
  // Holds views into `skus`, whose strings outlive the set.
  std::unordered_set<std::string_view> vistos;
  for (const std::string& sku : skus) {
    // For A3, VIEJO, A3 the third insertion reports a duplicate, so two rows result, in the order
    // first named.
    if (!vistos.insert(sku).second) continue;
    const auto* e = (*memoria)->buscar(bytes_de(sku));
    if (e == nullptr) continue;
    if (e->registro) {
      agregar_fila(salida.catalogo, *e->registro);
      continue;
    }
    // Read without a check because the pass above has already returned on an entry that fails in
    // both forms.
    salida.en_json.push_back(*deserializar_producto_json(e->valor));
    agregar_fila(salida.catalogo, salida.en_json.back());
  }
  return salida;
}

void pasar_a_binario(Tanda& tanda, const Producto& producto) {
  // The key comes from the product's own SKU, so the binary form replaces the JSON value under
  // that key once the tanda is committed.
  tanda.escribir(Arbol::Productos, clave_producto(producto), codificar_producto(producto));
}

}  // namespace velmora
