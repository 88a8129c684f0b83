/*
 * Checks that the fixed clock and the fixed random source act only within their scope and give
 * repeatable results.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "models/aleatorio.hpp"
#include "models/reloj.hpp"

namespace velmora {
namespace {

TEST(Seams, FixedClockIsInstalledWhileItLivesAndRestoredAfter) {
  {
    RelojFijo reloj(1700000000);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(reloj_ahora().time_since_epoch()).count(),
              1700000000);
    reloj.fijar(5);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(reloj_ahora().time_since_epoch()).count(), 5);
  }
  // With the system clock back, the time is later than the fixed instant; a leftover clock would
  // still say 5.
  EXPECT_GT(std::chrono::duration_cast<std::chrono::seconds>(reloj_ahora().time_since_epoch()).count(),
            1700000000);
}

TEST(Seams, FixedRandomSourceRepeatsForTheSameSeed) {
  std::array<std::uint8_t, 16> a{}, b{};
  {
    AleatorioFijo f(42);
    ASSERT_TRUE(llenar_aleatorio(a).has_value());
  }
  {
    // A new source with the same seed starts the sequence again, so `b` must repeat `a`.
    AleatorioFijo f(42);
    ASSERT_TRUE(llenar_aleatorio(b).has_value());
  }
  EXPECT_EQ(a, b);
  std::array<std::uint8_t, 16> c{};
  ASSERT_TRUE(llenar_aleatorio(c).has_value());  // the system source
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace velmora
