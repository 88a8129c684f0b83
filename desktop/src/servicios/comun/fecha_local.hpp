#pragma once
// Dates at the shop's fixed local offset, UTC-4 (-14,400 s, no daylight
// saving): the calendar fields of a Unix time and its two text forms, the
// ticket's and the one of backup listings and the rate history.
//
// A time is representable when its local date falls in the years -262143 to
// 262143 of the proleptic Gregorian calendar (every 64-bit time near the ends
// of the range is not, and gives none instead of a wrapped date).
//
// Thread safety: pure functions.
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct FechaLocal {
  std::int64_t anio = 0;
  int mes = 1;     // 1..12
  int dia = 1;     // 1..31
  int hora = 0;    // 0..23
  int minuto = 0;  // 0..59
  int segundo = 0;

  friend bool operator==(const FechaLocal&, const FechaLocal&) = default;
};

[[nodiscard]] std::optional<FechaLocal> fecha_local(std::int64_t unix);

// "%d/%m/%Y %H:%M": two digits each, the year in four digits (a year outside
// 0..9999 with its sign and all its digits); none when not representable.
// 0 gives "31/12/1969 20:00".
[[nodiscard]] std::optional<std::string> fecha_hora_ticket(std::int64_t unix);

// "%Y-%m-%d %H:%M", the year written as in the ticket's form; the empty text
// when not representable. 0 gives "1969-12-31 20:00". The text sorts like the
// time for the years 0 to 9999.
[[nodiscard]] std::string formatear_fecha_hora(std::int64_t unix);

}  // namespace velmora
