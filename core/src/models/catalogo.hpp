#pragma once
// `Catalogo`: the shop's whole product list in memory, one column per field of
// `Producto`, row i of every column being the same product. Rows are in the
// order the products were given (the key order of `productos` when loaded by
// the store); a product whose code repeats one already present is left out,
// so the first one stays. A command builds one for the products it needs, or
// reads the store's kept one, which the store moves along row by row as its
// products change (`reponer_fila`); it is never written back.
//
// Invariants: every column has `filas()` elements; no two rows have the same
// code. A row number must be one that `buscar_sku` gave for this catalogue;
// any other is a fault that ends the process.
//
// Thread safety: built by one thread; afterwards a const catalogue may be read
// from many threads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/decimal.hpp"
#include "models/nombre.hpp"
#include "models/producto.hpp"
#include "models/sku.hpp"

namespace velmora {

class Catalogo {
 public:
  // The price and the base units of a presentation.
  struct PresentacionEncontrada {
    Decimal precio_usd;
    std::uint32_t unidades = 0;
  };

  // Columns from `productos` in their order, leaving out repeated codes.
  [[nodiscard]] static Catalogo desde_productos(std::vector<Producto> productos);

  [[nodiscard]] std::size_t filas() const { return skus.size(); }

  // Row `fila` becomes `producto` when its code is the row's (so no code
  // repeats); false, the row as it was, when it is another.
  [[nodiscard]] bool reponer_fila(std::size_t fila, Producto producto);

  // The row of the product whose code bytes equal `sku` exactly
  // (case-sensitive, no trimming), or none.
  [[nodiscard]] std::optional<std::size_t> buscar_sku(std::string_view sku) const;
  // The first presentation of row `fila` whose name equals `nombre` when the
  // letters A-Z are folded to a-z (no other byte is folded), or none.
  [[nodiscard]] std::optional<PresentacionEncontrada> buscar_presentacion(
      std::size_t fila, std::string_view nombre) const;

  [[nodiscard]] Sku sku(std::size_t fila) const { return skus[revisar(fila)]; }
  [[nodiscard]] std::string_view sku_texto(std::size_t fila) const {
    return skus[revisar(fila)].como_texto();
  }
  [[nodiscard]] Nombre nombre(std::size_t fila) const { return nombres[revisar(fila)]; }
  [[nodiscard]] const Decimal& precio_usd(std::size_t fila) const {
    return precios_usd[revisar(fila)];
  }
  [[nodiscard]] const Decimal& stock(std::size_t fila) const { return stocks[revisar(fila)]; }
  [[nodiscard]] std::uint16_t capacidades(std::size_t fila) const {
    return capacidades_por_fila[revisar(fila)];
  }
  [[nodiscard]] const std::optional<Decimal>& precio_bruto_usd(std::size_t fila) const {
    return precios_bruto_usd[revisar(fila)];
  }
  [[nodiscard]] bool es_caja(std::size_t fila) const { return es_caja_por_fila[revisar(fila)]; }
  [[nodiscard]] std::optional<std::uint32_t> unidades_por_caja(std::size_t fila) const {
    return unidades_por_caja_por_fila[revisar(fila)];
  }

  // The columns, read by row number by the commands that need the rest. The
  // three whose accessors above share their field's name end in `_por_fila`.
  std::vector<Sku> skus;
  std::vector<Nombre> nombres;
  std::vector<Decimal> precios_usd;
  std::vector<Decimal> impuestos_pct;
  std::vector<Decimal> stocks;
  std::vector<std::uint16_t> capacidades_por_fila;
  std::vector<std::optional<std::string>> categorias_id;
  std::vector<std::optional<Decimal>> precios_bruto_usd;
  std::vector<std::optional<Decimal>> margenes_pct;
  std::vector<bool> sin_stock;
  std::vector<std::optional<std::string>> unidades;
  std::vector<bool> es_caja_por_fila;
  std::vector<std::optional<std::uint32_t>> unidades_por_caja_por_fila;
  std::vector<std::optional<Decimal>> precios_paquete_usd;
  std::vector<std::optional<std::string>> nombres_paquete;
  std::vector<std::vector<Presentacion>> presentaciones;

 private:
  std::size_t revisar(std::size_t fila) const;
};

}  // namespace velmora
