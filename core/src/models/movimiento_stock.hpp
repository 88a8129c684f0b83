#pragma once
// `MovimientoStock`: one entry of the append-only stock ledger (written, never
// read back by the shop itself; decoding serves backups and tests).
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"

namespace velmora {

// What changed the stock. Stored as its index.
enum class TipoMovimiento : std::uint32_t {
  Venta = 0,
  Compra = 1,
  Merma = 2,
  Ajuste = 3,
};
inline constexpr std::uint32_t kVariantesTipoMovimiento = 4;

// "Venta", "Compra", "Merma" or "Ajuste": the text that enters the movement's
// signature.
[[nodiscard]] std::string_view texto_tipo_movimiento(TipoMovimiento tipo);

struct MovimientoStock {
  std::string id;  // UUID
  std::string sku;
  Decimal cantidad;  // signed change of the stock, in base units
  TipoMovimiento tipo = TipoMovimiento::Venta;
  std::optional<std::string> referencia;  // the sale's id for a movement of a sale
  std::int64_t fecha_unix = 0;
  std::string firma;
};

[[nodiscard]] Bytes codificar_movimiento(const MovimientoStock& movimiento);
[[nodiscard]] Decodificado<MovimientoStock> decodificar_movimiento(
    std::span<const std::uint8_t> datos);

}  // namespace velmora
