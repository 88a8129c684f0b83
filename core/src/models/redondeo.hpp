#pragma once
// `Redondeo`: change kept by the shop instead of being paid out (a rounding),
// recorded beside the sale it belongs to. Its signature is taken over its own
// encoding with an empty `firma_sha256`.
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"

namespace velmora {

struct Redondeo {
  std::string id;  // UUID
  std::string venta_id;
  Decimal monto_bs;
  std::optional<Decimal> monto_usd;
  Decimal tasa;
  std::int64_t fecha_unix = 0;
  std::optional<std::string> jornada_id;
  std::optional<std::string> operador;
  std::optional<std::string> metodo;
  std::string firma_sha256;
};

[[nodiscard]] Bytes codificar_redondeo(const Redondeo& redondeo);
[[nodiscard]] Decodificado<Redondeo> decodificar_redondeo(std::span<const std::uint8_t> datos);

}  // namespace velmora
