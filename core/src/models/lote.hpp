#pragma once
// `Lote`: a bakery batch with an expiry, under the bytes of its `id`; sold
// first-expiry-first-out.
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <cstdint>
#include <span>
#include <string>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"

namespace velmora {

struct Lote {
  std::string id;   // UUID
  std::string sku;  // the product's code
  std::int64_t horneado_unix = 0;
  Decimal cantidad_inicial;
  Decimal disponible;  // still available
  std::int64_t caduce_unix = 0;
};

[[nodiscard]] Bytes codificar_lote(const Lote& lote);
[[nodiscard]] Decodificado<Lote> decodificar_lote(std::span<const std::uint8_t> datos);

}  // namespace velmora
