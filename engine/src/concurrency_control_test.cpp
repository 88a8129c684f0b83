#include "concurrency_control.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace kovra {
namespace {

// Waits, without a time limit, until `done` holds: the tests wait for
// conditions, never for a moment.
template <class F>
void wait_until(F&& done) {
  while (!done()) std::this_thread::yield();
}

TEST(ConcurrencyControlConcurrent, TheExclusiveSideWaitsForEntrantsInsideAndKeepsNewOnesOut) {
  ConcurrencyControl cc;
  std::optional<ConcurrencyControl::Protector> inside(cc.read());
  std::atomic<bool> exclusive{false};
  std::atomic<bool> holding{false};
  std::atomic<std::uint64_t> seen_inside{99};
  std::latch release(1);
  std::thread writer([&] {
    auto held = cc.write();
    holding = true;
    seen_inside = cc.active();
    exclusive = true;
    release.wait();
    holding = false;
  });
  // Not while the entrant is inside.
  EXPECT_FALSE(exclusive.load());
  std::thread late([&] {
    wait_until([&] { return exclusive.load(); });
    // It meets the raised gate and waits at the lock, or comes once the
    // writer has left: never while it holds the gate.
    auto p = cc.read();
    EXPECT_FALSE(holding.load());
  });
  inside.reset();
  wait_until([&] { return exclusive.load(); });
  EXPECT_EQ(seen_inside.load(), 0u);
  release.count_down();
  writer.join();
  late.join();
  EXPECT_EQ(cc.active(), 0u);
}

// A thread inside the gate that enters it again (Db::flush entering the
// log's flush) while an exclusive holder waits for it to leave passes: were
// it to wait at the lock, each would wait for the other.
TEST(ConcurrencyControlConcurrent, AnEntryNestedInOneInsideDoesNotWaitForARaisedGate) {
  ConcurrencyControl cc;
  std::optional<ConcurrencyControl::Protector> outer(cc.read());
  std::atomic<bool> exclusive{false};
  std::thread writer([&] {
    auto held = cc.write();
    exclusive = true;
  });
  wait_until([&] { return cc.raised(); });
  {
    auto inner = cc.read();
    EXPECT_FALSE(inner.lock_mode());
    EXPECT_FALSE(exclusive.load());
  }
  outer.reset();
  writer.join();
  EXPECT_TRUE(exclusive.load());
  EXPECT_EQ(cc.active(), 0u);
}

TEST(ConcurrencyControlConcurrent, NoOtherEntrantRunsWhileTheExclusiveSideIsHeld) {
  ConcurrencyControl cc;
  constexpr int kThreads = 3;
  constexpr int kRounds = 50;
  // Inside the exclusive side the count of entrants on other threads must
  // stay 0; `in_shared` counts them.
  std::atomic<int> in_shared{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < kThreads; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto p = cc.read();
        in_shared.fetch_add(1);
        in_shared.fetch_sub(1);
      }
    });
  }
  int overlaps = 0;
  for (int r = 0; r < kRounds; ++r) {
    auto held = cc.write();
    for (int k = 0; k < 100; ++k) overlaps += in_shared.load() != 0;
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(cc.active(), 0u);
}

TEST(ConcurrencyControlConcurrent, TheHoldersOwnEntriesPassAndExclusiveHoldersTakeTurns) {
  ConcurrencyControl cc;
  std::atomic<int> holders{0};
  int both = 0;
  std::latch go(2);
  auto run = [&] {
    go.arrive_and_wait();
    for (int r = 0; r < 200; ++r) {
      auto held = cc.write();
      // Nested entries of the holder neither wait nor fall back to the lock.
      auto outer = cc.read();
      auto inner = cc.read();
      EXPECT_FALSE(outer.lock_mode());
      EXPECT_FALSE(inner.lock_mode());
      if (holders.fetch_add(1) != 0) ++both;
      holders.fetch_sub(1);
    }
  };
  std::thread a(run);
  std::thread b(run);
  a.join();
  b.join();
  EXPECT_EQ(both, 0);
  EXPECT_EQ(cc.active(), 0u);
  auto after = cc.read();
  EXPECT_FALSE(after.lock_mode());
}

}  // namespace
}  // namespace kovra
