/*
 * Checks that fatal and KOVRA_CHECK print their message and end the process; each EXPECT_DEATH
 * statement runs in a child process, so the test itself survives.
 */
#include "fatal.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(FatalDeathTest, WritesTheMessageAndAborts) {
  EXPECT_DEATH(fatal("flushing already-flushed reservation!"),
               "^flushing already-flushed reservation!\n$");
  // Arguments select the formatting overload.
  EXPECT_DEATH(fatal("res_len of {} higher than buffer capacity {}", 9, 8),
               "res_len of 9 higher than buffer capacity 8");
}

TEST(FatalDeathTest, CheckEndsTheProcessOnlyWhenTheConditionFails) {
  KOVRA_CHECK(1 + 1 == 2, "never shown");
  EXPECT_DEATH(KOVRA_CHECK(1 + 1 == 3, "offset {} out of range", 7), "offset 7 out of range");
}

}  // namespace
}  // namespace kovra
