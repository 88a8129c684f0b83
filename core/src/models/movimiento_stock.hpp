#pragma once
// `MovimientoStock`: one entry of the append-only stock ledger (written, never
// read back by the shop itself; decoding serves backups and tests).
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <cstdint>
#include <expected>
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

  // A movement not yet signed: a fresh version-4 UUID as `id`, a copy of
  // `sku`, the present time (`ahora_unix`) and an empty `firma`. Fails only
  // when the randomness seam gives no bytes (its text names the cause).
  [[nodiscard]] static std::expected<MovimientoStock, std::string> nuevo(
      std::string_view sku, const Decimal& cantidad, TipoMovimiento tipo,
      std::optional<std::string> referencia);
};

[[nodiscard]] Bytes codificar_movimiento(const MovimientoStock& movimiento);
[[nodiscard]] Decodificado<MovimientoStock> decodificar_movimiento(
    std::span<const std::uint8_t> datos);

}  // namespace velmora
