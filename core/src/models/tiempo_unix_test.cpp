/*
 * Fixes the clock with a `RelojFijo` and checks how `ahora_unix` rounds and clamps its readings.
 */
#include "models/tiempo_unix.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "models/reloj.hpp"

namespace velmora {
namespace {

TEST(AhoraUnix, ReadsWholeSecondsThroughTheClockSeam) {
  RelojFijo reloj(1700000000);
  EXPECT_EQ(ahora_unix(), 1700000000);
  reloj.fijar(Instante(std::chrono::milliseconds(1700000000999)));
  EXPECT_EQ(ahora_unix(), 1700000000);  // truncated, not rounded
}

TEST(AhoraUnix, IsZeroBefore1970) {
  // A whole day early: only the clamp makes this 0, while the -1 ms below would truncate to 0
  // anyway.
  RelojFijo reloj(-86400);
  EXPECT_EQ(ahora_unix(), 0);
  reloj.fijar(Instante(std::chrono::milliseconds(-1)));
  EXPECT_EQ(ahora_unix(), 0);
}

}  // namespace
}  // namespace velmora
