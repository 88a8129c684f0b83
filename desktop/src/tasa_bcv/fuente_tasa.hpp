#pragma once
// The names of a rate's source and the two small operations on them: the
// comparison that tells a manual rate (ASCII case ignored) and the copy of a
// source name into the fixed 32-byte field of a stored rate event.
//
// Thread safety: free functions and constants.
#include <array>
#include <cstdint>
#include <string_view>

#include "models/evento_tasa.hpp"

namespace velmora {

inline constexpr std::string_view kFuenteBcv = "BCV";
inline constexpr std::string_view kFuenteManual = "MANUAL";

// True when both have the same length and are equal byte by byte once ASCII
// upper-case letters are read as lower case ("Manual" equals "MANUAL"; other
// bytes, non-ASCII included, must match exactly).
[[nodiscard]] bool igual_sin_mayusculas(std::string_view a, std::string_view b);

// A source name in the stored event's form: zero-filled 32 bytes and the
// count in use.
struct FuenteFija {
  std::array<std::uint8_t, EventoTasaBcv::kCapacidadFuente> bytes{};
  std::uint8_t longitud = 0;
};

// Only "BCV" and "MANUAL" are ever passed; a name longer than 32 bytes is a
// programming fault and ends the process.
[[nodiscard]] FuenteFija fuente_fija(std::string_view nombre);

}  // namespace velmora
