#pragma once
// Products read from the tree `productos` in either stored form: the binary
// encoding, or the older JSON form that stores written by earlier versions of
// the program still hold (producto_json.hpp). The till and the voiding read
// through here, so one product left in the older form neither stops every
// charge nor blocks giving its stock back.
//
// The store's own stock steps (`aplicar_movimiento`, `descontar_stock_linea`)
// read the binary form only. A command about to change the stock of a product
// found in the older form first rewrites it in the binary form, with every
// field as read (`pasar_a_binario`); nothing else is written for it.
//
// Thread safety: the caller holds the store mutex for each call.
#include <expected>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "db/ledger.hpp"
#include "models/catalogo.hpp"
#include "models/errores.hpp"
#include "models/producto.hpp"

namespace velmora {

struct ProductoLeido {
  Producto producto;
  bool en_json = false;  // stored in the older JSON form
};

struct CatalogoAlmacenado {
  Catalogo catalogo;
  // The products that were read in the older JSON form, as read.
  std::vector<Producto> en_json;
};

// One stored value: the binary form, else the JSON form. When neither reads,
// the binary decoder's error (kind binary encoding).
[[nodiscard]] std::expected<ProductoLeido, DbError> leer_producto_en_cualquier_forma(
    std::span<const std::uint8_t> valor);

// The product stored under `sku`, none when absent.
[[nodiscard]] std::expected<std::optional<ProductoLeido>, DbError> cargar_producto(
    const Ledger& ledger, std::string_view sku);

// Every product in key order, as `Ledger::cargar_catalogo` builds it, but with
// values in the older form read too. An engine error, or a value that reads in
// neither form, fails the whole load.
[[nodiscard]] std::expected<CatalogoAlmacenado, DbError> cargar_catalogo_almacenado(
    const Ledger& ledger);

// The catalogue of the products stored under the codes `skus` alone (each a
// key of `productos`, as a cart names it once normalized), one row per code
// found, in the order first named; a code not stored has no row. It answers a
// cart's lookups exactly as the whole catalogue would (a product's code is its
// key), and it fails as `cargar_catalogo_almacenado` fails, also for a
// product not named: the kept products tell at once whether one reads in
// neither form. Costs the codes named, not the catalogue.
[[nodiscard]] std::expected<CatalogoAlmacenado, DbError> cargar_catalogo_almacenado(
    const Ledger& ledger, std::span<const std::string> skus);

// Rewrites `producto` under its SKU in the binary form, in `tanda`: the
// stock step that follows in the same tanda reads it there.
void pasar_a_binario(Tanda& tanda, const Producto& producto);

}  // namespace velmora
