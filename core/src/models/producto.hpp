#pragma once
// `Producto`: one product of the catalogue, under the bytes of its code, with
// its named sale presentations (`Presentacion`). The stored form is the fields
// below in this order (see registros.md).
//
// Capability bits (`capacidades`): 0x1 sold by units, 0x2 weighed (fractional
// quantities allowed), 0x4 perishable (kept in bakery batches).
//
// Thread safety: plain values; a const one may be read from many threads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"
#include "models/nombre.hpp"
#include "models/sku.hpp"

namespace velmora {

inline constexpr std::uint16_t kCapacidadUnidad = 0x1;
inline constexpr std::uint16_t kCapacidadPesable = 0x2;
inline constexpr std::uint16_t kCapacidadPerecedero = 0x4;

// A named way of selling a product: its name is matched against a sale mode
// (ignoring ASCII case); `unidades` base units per presentation (0 counts as 1
// when pricing).
struct Presentacion {
  std::string nombre;
  Decimal precio_usd;
  std::uint32_t unidades = 0;
};

struct Producto {
  Sku sku;
  Nombre nombre;
  Decimal precio_usd;    // one base unit
  Decimal impuesto_pct;  // tax rate in percent
  Decimal stock;         // in base units
  std::uint16_t capacidades = 0;
  std::optional<std::string> categoria_id;
  std::optional<Decimal> precio_bruto_usd;  // cost price
  std::optional<Decimal> margen_pct;
  bool sin_stock = false;
  std::optional<std::string> unidad;
  bool es_caja = false;
  std::optional<std::uint32_t> unidades_por_caja;
  std::optional<Decimal> precio_paquete_usd;
  std::optional<std::string> nombre_paquete;
  std::vector<Presentacion> presentaciones;
};

[[nodiscard]] Bytes codificar_producto(const Producto& producto);
// The code is checked again as a `Sku` and the name as a `Nombre`.
[[nodiscard]] Decodificado<Producto> decodificar_producto(std::span<const std::uint8_t> datos);

}  // namespace velmora
