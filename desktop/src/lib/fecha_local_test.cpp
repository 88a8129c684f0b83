/*
 * Checks the conversion at the edges where it could slip: midnight, a leap day, the year 1, a
 * five-digit year and the integer limits.
 */
#include "lib/fecha_local.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(FechaHoraTicket, Tabla) {
  struct Caso {
    std::int64_t unix;
    std::optional<std::string> esperado;
  };
  // Local time is four hours behind UTC, so adding 14400 to a UTC midnight gives local midnight.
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

TEST(FechaLocal, CamposDelDia) {
  EXPECT_EQ(fecha_local(1700000000), (FechaLocal{2023, 11, 14, 18, 13, 20}));
}

}  // namespace
}  // namespace velmora
