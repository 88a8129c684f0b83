#pragma once
// `EventoTasaBcv`: one exchange-rate event (Bs per US dollar), keyed by its
// time and signature. The source name lives in a fixed 32-byte field with the
// count of bytes in use beside it.
//
// Invariant: fuente_len <= 32 and the bytes of `fuente` past it are zero. A
// stored event with a larger count is refused as damaged, because every reader
// of the source name would run past the field.
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"

namespace velmora {

struct EventoTasaBcv {
  static constexpr std::size_t kCapacidadFuente = 32;

  Decimal valor;
  std::int64_t fecha_unix = 0;
  std::array<std::uint8_t, kCapacidadFuente> fuente{};  // "BCV", "MANUAL", zero-filled
  std::uint8_t fuente_len = 0;
  std::string firma;

  // Puts `nombre` into `fuente` (zero-filled after it); false, with nothing
  // changed, when it is longer than 32 bytes.
  [[nodiscard]] bool fijar_fuente(std::string_view nombre);
  // The bytes of `fuente` in use.
  [[nodiscard]] std::string_view fuente_usada() const;
};

[[nodiscard]] Bytes codificar_evento_tasa(const EventoTasaBcv& evento);
[[nodiscard]] Decodificado<EventoTasaBcv> decodificar_evento_tasa(
    std::span<const std::uint8_t> datos);

}  // namespace velmora
