#pragma once
// Date periods of the debt and history searches, with every day cut at the
// shop's fixed local offset UTC-4 (-14,400 s, no daylight saving), and the
// shift windows the history search uses to name the cashier on duty.
//
// A period is two optional inclusive bounds in Unix seconds. The bounds that
// come from the page are untrusted 64-bit values: the arithmetic on them
// saturates at the ends of the signed 64-bit range instead of wrapping.
//
// Thread safety: `rango_periodo` reads the clock seam; both functions are
// otherwise pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::int64_t kDesfaseLocal = -14400;  // UTC-4
inline constexpr std::int64_t kSegundosDia = 86400;

struct Periodo {
  std::optional<std::int64_t> desde;
  std::optional<std::int64_t> hasta;

  friend bool operator==(const Periodo&, const Periodo&) = default;
};

// With d = the Unix time of today's local midnight (UTC-4), by preset, compared
// byte for byte:
//   "hoy" (d, d+86399), "3dias" (d-172800, d+86399), "semana" (d-518400,
//   d+86399), "mes" (d-2505600, d+86399), "rango" (desde, hasta) as given,
//   "fecha" (desde, desde+86399) or open when desde is absent;
//   anything else, or no preset, is open at both ends.
[[nodiscard]] Periodo rango_periodo(const std::optional<std::string_view>& preset,
                                    std::optional<std::int64_t> desde_unix,
                                    std::optional<std::int64_t> hasta_unix);

// Local midnight (UTC-4) of the day that holds `unix`, as Unix seconds.
[[nodiscard]] std::int64_t inicio_dia_local(std::int64_t unix);

// a + b, or the nearest end of the 64-bit range when that overflows.
[[nodiscard]] std::int64_t sumar_saturado(std::int64_t a, std::int64_t b);

// One shift as a time window: [inicio, fin], fin the largest 64-bit value
// while the shift is open, with its cashiers: each of them, and the text
// that names them all (joined with ", ", as its sales name them).
struct VentanaTurno {
  std::int64_t inicio = 0;
  std::int64_t fin = 0;
  std::string operador;
  std::vector<std::string> operadores;

  friend bool operator==(const VentanaTurno&, const VentanaTurno&) = default;
};

// Stable sort by `inicio`, ascending: windows that start together keep the
// order they were given in, so the binary search of the history finds the
// same cashier every time.
void ordenar_historial(std::vector<VentanaTurno>& ventanas);

}  // namespace velmora
