#include "ebr.hpp"

#include <atomic>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kovra::ebr {
namespace {

// Drains whatever earlier tests left, so counts below start from zero.
void drain() {
  while (pending() > 0 && collect() > 0) {
  }
}

TEST(EpochConcurrent, AReleaseWaitsForAGuardPinnedBeforeIt) {
  drain();
  std::atomic<bool> released{false};
  std::latch pinned_latch(1);
  std::latch deferred(1);
  std::thread reader([&] {
    Guard g;
    pinned_latch.count_down();
    deferred.wait();
    // The release was handed over while this guard was pinned: it must not run.
    collect();
    EXPECT_FALSE(released.load());
  });
  pinned_latch.wait();
  defer([&] { released = true; });
  deferred.count_down();
  reader.join();
  collect();
  EXPECT_TRUE(released.load());
}

TEST(EpochConcurrent, AGuardPinnedAfterTheReleaseDoesNotHoldItBack) {
  drain();
  bool released = false;
  defer([&] { released = true; });
  std::thread late([&] {
    Guard g;
    collect();
  });
  late.join();
  collect();
  EXPECT_TRUE(released);
}

TEST(EpochConcurrent, NestedGuardsPinOnce) {
  drain();
  bool released = false;
  {
    Guard outer;
    {
      Guard inner;
      EXPECT_TRUE(pinned());
    }
    EXPECT_TRUE(pinned());
    defer([&] { released = true; });
    collect();
    EXPECT_FALSE(released);
  }
  EXPECT_FALSE(pinned());
  collect();
  EXPECT_TRUE(released);
}

// A guard's hand-overs wait for its thread's outermost guard to end, and then
// each runs exactly once, in the order they were handed over, whether a few
// or more than one collection's backlog were handed over at once.
TEST(EpochConcurrent, AGuardsReleasesRunOnceEachAfterItsOutermostGuardEnds) {
  for (const int count : {1, 3, 300}) {
    drain();
    std::vector<int> ran;
    {
      Guard outer;
      {
        Guard inner;
        for (int i = 0; i < count; ++i) inner.defer([&ran, i] { ran.push_back(i); });
      }
      collect();
      EXPECT_TRUE(ran.empty()) << count;
    }
    collect();
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i) expected[i] = i;
    EXPECT_EQ(ran, expected) << count;
    EXPECT_EQ(pending(), 0u) << count;
  }
}

// Another thread's collection sees what a guard handed over once that guard
// has ended, though its thread never collects again.
TEST(EpochConcurrent, AnEndedGuardsReleasesReachOtherThreads) {
  drain();
  std::atomic<bool> released{false};
  std::thread writer([&] {
    Guard g;
    g.defer([&] { released = true; });
  });
  writer.join();
  collect();
  EXPECT_TRUE(released.load());
}

// A release may itself hand work over under a guard of its own, which may
// collect while the outer collection is still running releases.
TEST(EpochConcurrent, AReleaseMayHandOverAndCollectAgain) {
  drain();
  int inner_runs = 0;
  int outer_runs = 0;
  {
    Guard g;
    for (int i = 0; i < 8; ++i) {
      g.defer([&] {
        ++outer_runs;
        {
          Guard nested;
          nested.defer([&] { ++inner_runs; });
        }
        collect();
      });
    }
  }
  drain();
  EXPECT_EQ(outer_runs, 8);
  EXPECT_EQ(inner_runs, 8);
}

struct Canary {
  std::atomic<int> alive{1};
  int value;
  explicit Canary(int v) : value(v) {}
  ~Canary() { alive.store(0); }
};

TEST(EpochConcurrent, ReadersNeverSeeAReleasedObject) {
  std::atomic<Canary*> current{new Canary(0)};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<long> reads{0};
  std::latch started(4);
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      bool first = true;
      while (!stop.load()) {
        Guard g;
        if (std::exchange(first, false)) started.count_down();
        Canary* c = current.load();
        ASSERT_EQ(c->alive.load(), 1);
        ASSERT_GE(c->value, 0);
        ++reads;
      }
    });
  }
  started.wait();  // every reader is reading while objects are swapped out
  for (int i = 1; i <= 2000; ++i) {
    Guard g;
    Canary* old = current.exchange(new Canary(i));
    g.defer_delete(old);
  }
  stop = true;
  for (auto& t : readers) t.join();
  delete current.load();
  drain();
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace kovra::ebr
