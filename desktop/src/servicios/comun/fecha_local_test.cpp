/*
 * Checks the offset and calendar arithmetic through the two text forms, then through the fields
 * themselves. The cases sit where a step changes its answer: midnight, a leap day, years outside
 * four digits and both ends of the range.
 */
#include "servicios/comun/fecha_local.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(FechaHoraTicket, Tabla) {
  struct Caso {
    std::int64_t unix;
    std::optional<std::string> esperado;
  };
  // Adding 14400 cancels the offset, so such a case lands on local midnight. 14399 becomes -1
  // local second, which is carried back to day -1, second 86399: 23:59. The two 64-bit limits fail
  // differently: the minimum overflows on adding the offset, the maximum has too many days.
  const Caso casos[] = {
      {0, "31/12/1969 20:00"},
      {1700000000, "14/11/2023 18:13"},
      {14400, "01/01/1970 00:00"},
      {14399, "31/12/1969 23:59"},
      {951782400 + 14400, "29/02/2000 00:00"},
      {-62135596800 + 14400, "01/01/0001 00:00"},
      {253402300800 + 14400, "01/01/+10000 00:00"},
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(fecha_hora_ticket(c.unix), c.esperado) << c.unix;
  }
}

TEST(FormatearFechaHora, Tabla) {
  struct Caso {
    std::int64_t unix;
    const char* esperado;
  };
  const Caso casos[] = {
      {0, "1969-12-31 20:00"},
      {1700000000, "2023-11-14 18:13"},
      {1700000000 + 39, "2023-11-14 18:13"},  // seconds are cut, not rounded
      {14400, "1970-01-01 00:00"},
      {951782400 + 14400, "2000-02-29 00:00"},
      {-62135596800 + 14400, "0001-01-01 00:00"},
      {253402300800 + 14400, "+10000-01-01 00:00"},
      // The last and first representable seconds, and one past each.
      {8210298427199, "+262143-12-31 23:59"},
      {8210298427200, ""},
      {-8334601214400, "-262143-01-01 00:00"},
      {-8334601214401, ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(formatear_fecha_hora(c.unix), c.esperado) << c.unix;
  }
}

TEST(FechaLocal, CamposDelDia) {
  // Local second 1699985600 is day 19675 plus 65600 s, which is 18:13:20.
  EXPECT_EQ(fecha_local(1700000000), (FechaLocal{2023, 11, 14, 18, 13, 20}));
}

// The day-count guard once stopped about 1,300 years short of the earliest
// year the range promises.
TEST(FechaLocal, EarliestYearOfTheRangeNotCutShort) {
  EXPECT_EQ(fecha_local(-8334601214400), (FechaLocal{-262143, 1, 1, 0, 0, 0}));
  EXPECT_EQ(fecha_local(-8300000000000)->anio, -261047);
  // Day -96465293 passes the day guard, so the year check refuses it.
  EXPECT_EQ(fecha_local(-8334601214401), std::nullopt);
}

}  // namespace
}  // namespace velmora
