#pragma once
// `Anulacion`: a voided sale, kept with the whole `Venta` inline (all its 23
// fields, its own signature included, exactly as the sale is stored alone).
// Its signature is taken over its own encoding with an empty `firma_sha256`.
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "models/codificacion.hpp"
#include "models/venta.hpp"

namespace velmora {

struct Anulacion {
  std::string id;
  Venta venta;
  std::int64_t fecha_anulacion_unix = 0;
  std::optional<std::string> jornada_id;            // shift of the sale
  std::optional<std::string> jornada_anulacion_id;  // shift in which it was voided
  std::optional<std::string> operador;
  std::optional<std::string> motivo;
  std::string firma_sha256;
};

[[nodiscard]] Bytes codificar_anulacion(const Anulacion& anulacion);
[[nodiscard]] Decodificado<Anulacion> decodificar_anulacion(std::span<const std::uint8_t> datos);

}  // namespace velmora
