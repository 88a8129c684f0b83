// Trees under concurrent writers and scanners, with a roomy cache and with a
// tiny one (every page is paged out, read back and relocated all the time).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ebr.hpp"
#include "test_tree.hpp"
#include "tree.hpp"

namespace kovra {
namespace {

std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

struct Config {
  const char* name;
  std::uint64_t segment_size;
  std::uint64_t cache_capacity;
  // Keys written before the threads start. The cache accounting keeps the
  // newest page of each of its 256 shards, so only a tree of many more pages
  // than shards is paged out under a tiny cache.
  std::uint32_t preload;
};

class TreeConcurrent : public ::testing::TestWithParam<Config> {
 protected:
  TestPageCacheOptions options() const {
    TestPageCacheOptions o;
    o.segment_size = GetParam().segment_size;
    o.cache_capacity = GetParam().cache_capacity;
    return o;
  }

  // Keys after every key the tests look at ("p" sorts above 0x00 and "hot-").
  static void preload(Tree& tree) {
    for (std::uint32_t i = 0; i < GetParam().preload; ++i) {
      ASSERT_TRUE(tree.insert("p" + be32(i * 2654435761u), "preloaded"));
    }
  }

  // Pages whose content is not cached right now.
  static std::size_t paged_out(TestTree& t) {
    ebr::Guard guard;  // records replaced meanwhile stay readable
    std::size_t n = 0;
    for (PageId p = 2; p < t.pc().max(); ++p) {
      auto v = t.pc().page_table_get(p);
      if (v && !(*v)->content) ++n;
    }
    return n;
  }
};

constexpr int kWriters = 8;
constexpr int kScanners = 2;
constexpr std::uint32_t kStable = 150;
constexpr std::uint32_t kSpread = 1000;

TEST_P(TreeConcurrent, ScansStayOrderedAndSeeEveryStableKeyWhileWritersWork) {
  TestTree t(options());
  Tree& tree = t.tree();
  preload(tree);
  // Stable keys are never touched by the writers; every scan must see them all.
  for (std::uint32_t i = 0; i < kStable; ++i) ASSERT_TRUE(tree.insert(be32(i * kSpread), "stable"));

  std::atomic<int> writers_left{kWriters};
  std::atomic<int> errors{0}, disorder{0}, missing{0};
  std::atomic<int> scans{0};
  std::atomic<std::size_t> pages_out_seen{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w + 1));
      std::vector<std::string> mine;
      for (int i = 0; i < 250; ++i) {
        std::uint32_t x = rng() % (kStable * kSpread);
        if (x % kSpread == 0) x += 1;
        const std::string key = be32(x);
        if (!tree.insert(key, fmt::format("w{}-{}", w, i))) errors++;
        mine.push_back(key);
        // Remove some again so that leaves also shrink and merge.
        if (i % 3 == 2) {
          if (!tree.remove(mine[mine.size() / 2])) errors++;
        }
      }
      writers_left--;
    });
  }
  for (int s = 0; s < kScanners; ++s) {
    threads.emplace_back([&, s] {
      const bool forward = s % 2 == 0;
      do {
        Iter it = tree.iter();
        std::optional<std::string> last;
        std::uint32_t stable_seen = 0;
        for (;;) {
          auto item = forward ? it.next() : it.next_back();
          if (!item) break;
          if (!*item) {
            errors++;
            break;
          }
          std::string key = (*item)->first.to_string();
          if (last && (forward ? !(*last < key) : !(key < *last))) disorder++;
          if ((*item)->second == std::string_view("stable")) stable_seen++;
          last = std::move(key);
        }
        if (stable_seen != kStable) missing++;
        if (GetParam().cache_capacity < 4096)
          pages_out_seen = std::max(pages_out_seen.load(), paged_out(t));
        scans++;
      } while (writers_left.load() > 0);
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(disorder.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_GE(scans.load(), kScanners);
  if (GetParam().cache_capacity < 4096) {
    EXPECT_GT(pages_out_seen.load(), 0u);
  }
  // A final scan after the dust settled is complete and ordered.
  std::size_t count = 0;
  std::string last;
  Iter it = tree.iter();
  while (auto item = it.next()) {
    ASSERT_TRUE(*item);
    std::string key = (*item)->first.to_string();
    if (count > 0) {
      EXPECT_LT(last, key);
    }
    last = std::move(key);
    ++count;
  }
  EXPECT_GE(count, kStable);
}

TEST_P(TreeConcurrent, EachPreviousValueOfAHotKeyIsReturnedAtMostOnce) {
  TestTree t(options());
  Tree& tree = t.tree();
  preload(tree);
  const std::vector<std::string> hot = {"hot-a", "hot-b", "hot-c"};
  std::mutex mu;
  std::multiset<std::string> returned;
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::vector<std::string> local;
      for (int i = 0; i < 150; ++i) {
        const std::string& key = hot[static_cast<std::size_t>(i) % hot.size()];
        auto prev = tree.insert(key, fmt::format("{}:{}:{}", key, w, i));
        if (!prev) {
          errors++;
          continue;
        }
        if (*prev) local.push_back((*prev)->to_string());
      }
      std::lock_guard lock(mu);
      returned.insert(local.begin(), local.end());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.load(), 0);

  std::set<std::string> unique(returned.begin(), returned.end());
  EXPECT_EQ(unique.size(), returned.size());
  // Every write but the last of each key was returned exactly once.
  EXPECT_EQ(returned.size(), static_cast<std::size_t>(kWriters * 150) - hot.size());
  for (const auto& key : hot) {
    auto final_value = tree.get(key);
    ASSERT_TRUE(final_value && *final_value);
    EXPECT_EQ(unique.count((*final_value)->to_string()), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, TreeConcurrent,
                         ::testing::Values(Config{"RoomyCache", 1 << 20, 1 << 30, 1000},
                                           Config{"TinyCacheSmallSegments", 4096, 256, 8000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kovra
