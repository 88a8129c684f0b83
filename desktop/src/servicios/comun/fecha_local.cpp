#include "servicios/comun/fecha_local.hpp"

#include <fmt/format.h>

#include "servicios/comun/periodo.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kAnioExtremo = 262143;

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void civil_desde_dias(std::int64_t z, std::int64_t& anio, int& mes, int& dia) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  anio = yoe + era * 400 + (mes <= 2 ? 1 : 0);
}

// Four digits for the years 0 to 9999; otherwise its sign and every digit.
std::string texto_anio(std::int64_t anio) {
  return (anio >= 0 && anio <= 9999) ? fmt::format("{:04}", anio) : fmt::format("{:+05}", anio);
}

}  // namespace

std::optional<FechaLocal> fecha_local(std::int64_t unix) {
  std::int64_t local = 0;
  if (__builtin_add_overflow(unix, kDesfaseLocal, &local)) return std::nullopt;
  std::int64_t dias = local / kSegundosDia;
  std::int64_t segundos = local % kSegundosDia;
  if (segundos < 0) {
    segundos += kSegundosDia;
    --dias;
  }
  // Year 262143 ends about 95.0 million days after 1970 and year -262143
  // starts about 96.5 million days before it; 97 million either side keeps
  // both ends and every step below far from overflow.
  if (dias > 97000000 || dias < -97000000) return std::nullopt;
  FechaLocal f;
  civil_desde_dias(dias, f.anio, f.mes, f.dia);
  if (f.anio > kAnioExtremo || f.anio < -kAnioExtremo) return std::nullopt;
  f.hora = static_cast<int>(segundos / 3600);
  f.minuto = static_cast<int>(segundos % 3600 / 60);
  f.segundo = static_cast<int>(segundos % 60);
  return f;
}

std::optional<std::string> fecha_hora_ticket(std::int64_t unix) {
  const auto f = fecha_local(unix);
  if (!f) return std::nullopt;
  return fmt::format("{:02}/{:02}/{} {:02}:{:02}", f->dia, f->mes, texto_anio(f->anio), f->hora,
                     f->minuto);
}

std::string formatear_fecha_hora(std::int64_t unix) {
  const auto f = fecha_local(unix);
  if (!f) return {};
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}", texto_anio(f->anio), f->mes, f->dia, f->hora,
                     f->minuto);
}

}  // namespace velmora
