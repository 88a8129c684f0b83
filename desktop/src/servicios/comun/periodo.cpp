/*
 * Turns a preset name into inclusive bounds in Unix seconds: it finds today's local midnight from
 * the clock, then steps whole days from it with saturating additions. The midnight calculation
 * also works for a time given by the caller. A separate stable sort puts shift windows in order of
 * their start.
 */
#include "servicios/comun/periodo.hpp"

#include <algorithm>
#include <limits>

#include "models/tiempo_unix.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kUltimoSegundo = kSegundosDia - 1;

}  // namespace

std::int64_t sumar_saturado(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // Addition overflows only when both operands have the same sign, so the sign of b alone picks
  // the end.
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t inicio_dia_local(std::int64_t unix) {
  // The local date is the UTC date of unix - 14,400 s; floor division keeps
  // times before 1970 on the right day.
  const std::int64_t local = sumar_saturado(unix, kDesfaseLocal);
  // % keeps the sign of its left operand, so the second step brings the remainder into 0 to 86399.
  // For unix = 0, local is -14400 and resto 72000, which gives -86400 + 14400 = -72000.
  const std::int64_t resto = ((local % kSegundosDia) + kSegundosDia) % kSegundosDia;
  return sumar_saturado(sumar_saturado(local, -resto), -kDesfaseLocal);
}

Periodo rango_periodo(const std::optional<std::string_view>& preset,
                      std::optional<std::int64_t> desde_unix,
                      std::optional<std::int64_t> hasta_unix) {
  const std::int64_t d = inicio_dia_local(ahora_unix());
  const std::int64_t fin_hoy = sumar_saturado(d, kUltimoSegundo);
  const std::string_view p = preset.value_or(std::string_view());
  if (p == "hoy") return {d, fin_hoy};
  if (p == "3dias") return {sumar_saturado(d, -2 * kSegundosDia), fin_hoy};
  // Today counts as one of the days, so going back six gives a period of seven.
  if (p == "semana") return {sumar_saturado(d, -6 * kSegundosDia), fin_hoy};
  if (p == "mes") return {sumar_saturado(d, -29 * kSegundosDia), fin_hoy};
  if (p == "rango") return {desde_unix, hasta_unix};
  if (p == "fecha") {
    if (!desde_unix) return {};
    return {desde_unix, sumar_saturado(*desde_unix, kUltimoSegundo)};
  }
  return {};
}

void ordenar_historial(std::vector<VentanaTurno>& ventanas) {
  std::stable_sort(
      ventanas.begin(), ventanas.end(),
      [](const VentanaTurno& a, const VentanaTurno& b) { return a.inicio < b.inicio; });
}

}  // namespace velmora
