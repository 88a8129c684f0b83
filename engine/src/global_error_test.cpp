/*
 * Checks that the slot keeps its first error until cleared, in one thread and with eight racing to
 * set it.
 */
#include "global_error.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace kovra {
namespace {

TEST(GlobalError, FirstErrorWinsUntilCleared) {
  GlobalError slot;
  EXPECT_FALSE(slot.is_set());
  EXPECT_EQ(slot.get(), std::nullopt);
  EXPECT_TRUE(slot.set(Error(IoError::from_os(ENOSPC))));
  EXPECT_FALSE(slot.set(Error(IoError::from_os(EIO))));
  ASSERT_TRUE(slot.is_set());
  // The text is that of ENOSPC, so the later EIO did not replace it.
  EXPECT_EQ(slot.get()->to_string(), "IO error: No space left on device (os error 28)");
  slot.clear();
  EXPECT_FALSE(slot.is_set());
  EXPECT_TRUE(slot.set(Error::corruption()));
  EXPECT_EQ(slot.get(), Error::corruption());
}

TEST(GlobalErrorConcurrent, ExactlyOneOfManyWritersWins) {
  GlobalError slot;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (slot.set(Error::unsupported(std::to_string(i)))) winners.fetch_add(1);
      // Holds for the losers too: set() fails only when an error is already stored, and nothing
      // clears the slot here.
      EXPECT_TRUE(slot.is_set());
      EXPECT_TRUE(slot.get().has_value());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
}  // namespace kovra
