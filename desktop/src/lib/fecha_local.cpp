/*
 * Shifts Unix seconds by a fixed local offset, splits them into days and seconds of the day, and
 * derives the civil date from the days. Ticket text is built on that result, so an instant out of
 * range gives no value in both.
 */
#include "lib/fecha_local.hpp"

#include <fmt/format.h>

#include "lib/periodo.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kAnioExtremo = 262143;

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void civil_desde_dias(std::int64_t z, std::int64_t& anio, int& mes, int& dia) {
  // Counts from 0000-03-01 instead, so the leap day falls at the end of the counted year.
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

}  // namespace

std::optional<FechaLocal> fecha_local(std::int64_t unix) {
  std::int64_t local = 0;
  if (__builtin_add_overflow(unix, kDesfaseLocal, &local)) return std::nullopt;
  std::int64_t dias = local / kSegundosDia;
  std::int64_t segundos = local % kSegundosDia;
  // Division truncates toward zero: unix 0 gives local -14400, day 0 and -14400 seconds, corrected
  // to day -1 and 72000, which is 20:00 on 31/12/1969.
  if (segundos < 0) {
    segundos += kSegundosDia;
    --dias;
  }
  // About 95.7 million days either side keeps every step below in range.
  if (dias > 96000000 || dias < -96000000) return std::nullopt;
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
  // Outside four digits the year carries a sign: 10000 prints as +10000, -1 as -0001.
  const std::string anio = (f->anio >= 0 && f->anio <= 9999) ? fmt::format("{:04}", f->anio)
                                                             : fmt::format("{:+05}", f->anio);
  return fmt::format("{:02}/{:02}/{} {:02}:{:02}", f->dia, f->mes, anio, f->hora, f->minuto);
}

}  // namespace velmora
