#pragma once
// Test helper: a product written compactly, every optional field absent.
// Test code only: an invalid code ends the test binary.
//
// Thread safety: a pure function.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decimal_prueba.hpp"
#include "models/producto.hpp"

namespace velmora::prueba {

// "Producto <sku>" at 1.00 dollar with 16 % tax, `stock` in stock.
inline Producto producto(std::string_view sku, std::string_view stock,
                         std::uint16_t capacidades = kCapacidadUnidad) {
  return Producto{
      .sku = *Sku::nuevo(sku),
      .nombre = *Nombre::nuevo("Producto " + std::string(sku)),
      .precio_usd = D("1.00"),
      .impuesto_pct = D("16"),
      .stock = D(stock),
      .capacidades = capacidades,
      .categoria_id = std::nullopt,
      .precio_bruto_usd = std::nullopt,
      .margen_pct = std::nullopt,
      .sin_stock = false,
      .unidad = std::nullopt,
      .es_caja = false,
      .unidades_por_caja = std::nullopt,
      .precio_paquete_usd = std::nullopt,
      .nombre_paquete = std::nullopt,
      .presentaciones = {},
  };
}

}  // namespace velmora::prueba
