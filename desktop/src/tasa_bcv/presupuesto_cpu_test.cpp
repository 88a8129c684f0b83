/*
 * Drives the budget with a hand-set clock to check its exact boundary and latch, then checks the
 * real thread clock.
 */
#include "tasa_bcv/presupuesto_cpu.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using std::chrono::nanoseconds;

// A global because `Reloj` is a plain function pointer and cannot carry state.
nanoseconds g_ahora{0};
nanoseconds reloj_falso() {
  return g_ahora;
}

TEST(PresupuestoCpu, CountsFromItsMakingAndStaysSpent) {
  g_ahora = nanoseconds(1'000);
  PresupuestoCpu p(nanoseconds(500), &reloj_falso);
  EXPECT_EQ(p.restante(), nanoseconds(500));
  g_ahora = nanoseconds(1'499);
  EXPECT_EQ(p.restante(), nanoseconds(1));
  EXPECT_FALSE(p.agotado());
  // The end is 1,000 + 500 = 1,500, met exactly here; asking now sets the latch that the reading
  // of 0 tests.
  g_ahora = nanoseconds(1'500);
  EXPECT_TRUE(p.agotado());
  EXPECT_EQ(p.restante(), nanoseconds::zero());
  // A clock that reads less later does not give the budget back.
  g_ahora = nanoseconds(0);
  EXPECT_TRUE(p.agotado());
}

TEST(PresupuestoCpu, AnEmptyBudgetIsSpentAtOnce) {
  g_ahora = nanoseconds(0);
  EXPECT_TRUE(PresupuestoCpu(nanoseconds::zero(), &reloj_falso).agotado());
  EXPECT_TRUE(PresupuestoCpu(nanoseconds(-5), &reloj_falso).agotado());
}

TEST(PresupuestoCpu, TheThreadClockMovesWithWork) {
  const auto antes = PresupuestoCpu::reloj_del_hilo();
  // Being volatile keeps the loop from being optimised away, so it uses CPU time.
  volatile unsigned long suma = 0;
  for (unsigned long i = 0; i < 20'000'000; ++i) suma = suma + i;
  EXPECT_GT(PresupuestoCpu::reloj_del_hilo(), antes);
}

}  // namespace
}  // namespace velmora
