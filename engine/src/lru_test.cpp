#include "lru.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ebr.hpp"

namespace kovra {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(Lru, SizeClassRoundsUpToAPowerOfTwo) {
  struct Case {
    std::uint64_t size;
    std::uint8_t cls;
  };
  const Case cases[] = {{0, 0},     {1, 0},     {2, 1},      {3, 2},
                        {1000, 10}, {1024, 10}, {1025, 11},  {5 * kMiB, 23},
                        {UINT64_MAX, 64}};
  for (const auto& c : cases) {
    EXPECT_EQ(lru_size_class(c.size), c.cls) << c.size;
  }
}

TEST(Lru, ShardBudgetIsAFraction256OfTheCapacity) {
  Lru lru(1024 * kMiB);
  EXPECT_EQ(lru.shard_capacity(), 4 * kMiB);
}

// Records `n` accesses and returns everything they named for page-out.
std::vector<PageId> record(Lru& lru, PageId id, std::uint64_t size, int n) {
  ebr::Guard guard;
  std::vector<PageId> out;
  for (int i = 0; i < n; ++i) {
    auto named = lru.record_access(id, size, guard);
    out.insert(out.end(), named.begin(), named.end());
  }
  return out;
}

TEST(Lru, FirstBlockOfAShardEvictsNothingWhateverTheSizes) {
  Lru lru(256 * 1024);  // 1 KiB per shard
  ebr::Guard guard;
  for (PageId i = 0; i < 64; ++i) {
    EXPECT_TRUE(lru.record_access(7 + 256 * i, 64 * kMiB, guard).empty()) << i;
  }
  // The 65th access pushes the full block and applies its 64 accesses: all
  // but the newest of the 64 pages are named, oldest first.
  auto named = lru.record_access(7 + 256 * 64, 8, guard);
  ASSERT_EQ(named.size(), 63u);
  for (PageId i = 0; i < 63; ++i) EXPECT_EQ(named[i], 7 + 256 * i);
}

TEST(Lru, OlderOfTwoOversizedPagesIsEvictedAndTheNewerStays) {
  Lru lru(1024 * kMiB);  // 4 MiB per shard
  // Ids 3 and 259 share shard 3 (local indexes 0 and 1); each is charged 8 MiB.
  EXPECT_TRUE(record(lru, 3, 5 * kMiB, 1).empty());
  EXPECT_TRUE(record(lru, 259, 5 * kMiB, 63).empty());
  EXPECT_EQ(record(lru, 259, 5 * kMiB, 1), std::vector<PageId>{3});
  // 259 alone exceeds the budget but is the shard's only page: it stays.
  EXPECT_TRUE(record(lru, 259, 5 * kMiB, 64).empty());
}

TEST(Lru, LaterAccessReplacesThePageCharge) {
  Lru lru(256 * 4096);  // 4 KiB per shard
  // Page 1 charged 2 KiB twice would overflow if charges added up.
  std::vector<PageId> named = record(lru, 1, 2048, 64);
  auto more = record(lru, 257, 2048, 1);
  named.insert(named.end(), more.begin(), more.end());
  EXPECT_TRUE(named.empty());
  // Now page 1 (2 KiB) + page 257 (2 KiB) = 4 KiB, exactly the budget. Growing
  // page 257 to 4 KiB pushes page 1 out once the block is applied.
  named = record(lru, 257, 4096, 63);
  EXPECT_TRUE(named.empty());
  EXPECT_EQ(record(lru, 513, 8, 1), std::vector<PageId>{1});
}

TEST(Lru, RecencyMovesARereadPageToTheNewEnd) {
  Lru lru(256 * 4096);  // 4 KiB per shard
  ebr::Guard guard;
  std::vector<PageId> named;
  auto add = [&](PageId id, std::uint64_t size) {
    auto n = lru.record_access(id, size, guard);
    named.insert(named.end(), n.begin(), n.end());
  };
  add(2, 1024);    // local 0
  add(258, 1024);  // local 1
  add(514, 1024);  // local 2
  add(2, 1024);    // page 2 is now the most recent
  for (int i = 0; i < 60; ++i) add(514, 1024);
  add(770, 2048);  // 65th access: applies the first block only
  EXPECT_TRUE(named.empty());
  for (int i = 0; i < 63; ++i) add(770, 2048);
  add(1026, 8);  // applies the second block: 770 pushes the total to 5 KiB
  EXPECT_EQ(named, std::vector<PageId>{258});
}

TEST(LruConcurrent, RecordersOnSharedShardsNameOnlyAccessedPages) {
  Lru lru(256 * 8 * 1024);  // 8 KiB per shard
  constexpr int kThreads = 8;
  constexpr int kAccesses = 20000;
  std::mutex mu;
  std::vector<PageId> named;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<PageId> mine;
      for (int i = 0; i < kAccesses; ++i) {
        ebr::Guard guard;
        // Ids 2 .. 4097 spread over every shard; sizes of 16 to 4 KiB.
        const PageId id = 2 + static_cast<PageId>((i * 7 + t * 131) % 4096);
        auto n = lru.record_access(id, 16u << (i % 9), guard);
        mine.insert(mine.end(), n.begin(), n.end());
      }
      std::lock_guard lock(mu);
      named.insert(named.end(), mine.begin(), mine.end());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(named.empty());
  for (PageId id : named) {
    EXPECT_GE(id, 2u);
    EXPECT_LT(id, 4098u);
  }
  ebr::collect();
}

}  // namespace
}  // namespace kovra
