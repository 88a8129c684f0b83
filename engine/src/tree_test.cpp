#include "tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ebr.hpp"
#include "fault_env.hpp"
#include "iter.hpp"
#include "test_tree.hpp"

namespace kovra {
namespace {

std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

std::optional<std::string> get(Tree& t, std::string_view key) {
  auto r = t.get(key);
  EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
  if (!r || !*r) return std::nullopt;
  return (*r)->to_string();
}

std::optional<std::string> insert(Tree& t, std::string_view key, std::string_view value) {
  auto r = t.insert(key, value);
  EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
  if (!r || !*r) return std::nullopt;
  return (*r)->to_string();
}

std::optional<std::string> remove(Tree& t, std::string_view key) {
  auto r = t.remove(key);
  EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
  if (!r || !*r) return std::nullopt;
  return (*r)->to_string();
}

std::vector<std::string> scan_forward(Tree& t) {
  std::vector<std::string> keys;
  Iter it = t.iter();
  while (auto item = it.next()) {
    EXPECT_TRUE(*item) << item->error().to_string();
    if (!*item) break;
    keys.push_back((*item)->first.to_string());
  }
  return keys;
}

std::vector<std::string> scan_backward(Tree& t) {
  std::vector<std::string> keys;
  Iter it = t.iter();
  while (auto item = it.next_back()) {
    EXPECT_TRUE(*item) << item->error().to_string();
    if (!*item) break;
    keys.push_back((*item)->first.to_string());
  }
  return keys;
}

std::vector<std::string> scan_counted(Tree& t, std::uint64_t n) {
  std::vector<std::string> keys;
  Iter it = t.iter();
  while (auto item = it.next_back_counted(n)) {
    EXPECT_TRUE(*item) << item->error().to_string();
    if (!*item) break;
    keys.push_back((*item)->first.to_string());
  }
  return keys;
}

// The page's current record.
const PageRecord* record_of(PageCache& pc, PageId pid) {
  auto v = pc.page_table_get(pid);
  return v ? v->read : nullptr;
}

Node node_of(TestTree& t, PageId pid) {
  ebr::Guard guard;
  auto v = t.pc().load_page(pid, guard);
  if (!v) ADD_FAILURE() << "load_page(" << pid << "): " << v.error().to_string();
  if (!v || !*v) {
    ADD_FAILURE() << "page " << pid << " is not a node page";
    return Node{};
  }
  return (**v)->content->as_node();
}

TEST(TreeKeys, InsertReturnsThePreviousValueAndUnchangedWritesCostNothing) {
  TestTree t;
  Tree& tree = t.tree();
  IoBufs& log = *t.store().log().iobufs();

  EXPECT_EQ(insert(tree, "k", "one"), std::nullopt);
  EXPECT_EQ(insert(tree, "k", "two"), "one");
  const PageRecord* before = record_of(t.pc(), t.first_leaf());
  const Lsn reserved = log.max_reserved_lsn();
  EXPECT_EQ(insert(tree, "k", "two"), "two");
  EXPECT_EQ(record_of(t.pc(), t.first_leaf()), before);
  EXPECT_EQ(log.max_reserved_lsn(), reserved);
  EXPECT_EQ(get(tree, "k"), "two");
}

TEST(TreeKeys, RemovingAnAbsentKeyWritesNothing) {
  TestTree t;
  Tree& tree = t.tree();
  IoBufs& log = *t.store().log().iobufs();
  ASSERT_EQ(insert(tree, "present", "v"), std::nullopt);
  const PageRecord* before = record_of(t.pc(), t.first_leaf());
  const Lsn reserved = log.max_reserved_lsn();
  EXPECT_EQ(remove(tree, "absent"), std::nullopt);
  EXPECT_EQ(record_of(t.pc(), t.first_leaf()), before);
  EXPECT_EQ(log.max_reserved_lsn(), reserved);

  EXPECT_EQ(remove(tree, "present"), "v");
  EXPECT_EQ(get(tree, "present"), std::nullopt);
  EXPECT_EQ(get(tree, "never written"), std::nullopt);
}

// What a cache over the tree relies on: the count moves with every change of
// a key and stays put for a write that changes nothing.
TEST(TreeKeys, WriteCountMovesWithEveryChangeAndNoOther) {
  TestTree t;
  Tree& tree = t.tree();
  struct Step {
    const char* what;
    std::function<void()> run;
    std::uint64_t moves;
  };
  const std::vector<Step> steps = {
      {"new key", [&] { insert(tree, "a", "1"); }, 1},
      {"same value again", [&] { insert(tree, "a", "1"); }, 0},
      {"new value", [&] { insert(tree, "a", "2"); }, 1},
      {"remove absent", [&] { remove(tree, "zz"); }, 0},
      {"second key", [&] { insert(tree, "b", "1"); }, 1},
      {"remove present", [&] { remove(tree, "a"); }, 1},
      {"read", [&] { get(tree, "b"); }, 0},
      {"scan", [&] { scan_forward(tree); }, 0},
      {"clear of one key", [&] { ASSERT_TRUE(tree.clear().has_value()); }, 1},
  };
  for (const Step& s : steps) {
    const std::uint64_t before = tree.write_count();
    s.run();
    EXPECT_EQ(tree.write_count() - before, s.moves) << s.what;
  }
}

TEST(TreeKeys, KeysThatDifferOnlyInLengthAreDistinct) {
  TestTree t;
  Tree& tree = t.tree();
  const std::string a0("a\0", 2);
  insert(tree, "a", "short");
  insert(tree, a0, "long");
  EXPECT_EQ(get(tree, "a"), "short");
  EXPECT_EQ(get(tree, a0), "long");
  EXPECT_EQ(scan_forward(tree), (std::vector<std::string>{"a", a0}));
}

TEST(TreeKeys, LongValuesAreSharedNotCopied) {
  TestTree t;
  const std::string big(1000, 'x');
  insert(t.tree(), "big", big);
  auto a = t.tree().get("big");
  auto b = t.tree().get("big");
  ASSERT_TRUE(a && *a && b && *b);
  EXPECT_EQ((*a)->as_string_view(), big);
  EXPECT_EQ((*a)->data(), (*b)->data());
}

// The edge keys of the key order, in order.
const std::vector<std::string>& edge_keys() {
  static const std::vector<std::string> keys = {
      std::string(), "a", std::string("a\0", 2), "ab", "b", "\x7f", "\xff"};
  return keys;
}

TEST(TreeScan, EdgeKeysInEveryDirection) {
  TestTree t;
  Tree& tree = t.tree();
  std::vector<std::string> shuffled = edge_keys();
  std::mt19937 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const auto& k : shuffled) insert(tree, k, "v" + k);

  EXPECT_EQ(scan_forward(tree), edge_keys());
  std::vector<std::string> reversed(edge_keys().rbegin(), edge_keys().rend());
  EXPECT_EQ(scan_backward(tree), reversed);
  EXPECT_EQ(scan_counted(tree, 0), std::vector<std::string>{});
  EXPECT_EQ(scan_counted(tree, 3),
            std::vector<std::string>(reversed.begin(), reversed.begin() + 3));
  EXPECT_EQ(scan_counted(tree, 100), reversed);
  for (const auto& k : edge_keys()) EXPECT_EQ(get(tree, k), "v" + k);
}

TEST(TreeScan, EmptyTreeEndsAtOnce) {
  TestTree t;
  EXPECT_TRUE(scan_forward(t.tree()).empty());
  EXPECT_TRUE(scan_backward(t.tree()).empty());
  EXPECT_TRUE(scan_counted(t.tree(), 5).empty());
}

TEST(TreeScan, ThousandShuffledBigEndianKeys) {
  TestTree t;
  Tree& tree = t.tree();
  std::vector<std::uint32_t> ids(1000);
  for (std::uint32_t i = 0; i < 1000; ++i) ids[i] = i * 7919;
  std::vector<std::uint32_t> shuffled = ids;
  std::mt19937 rng(42);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (auto id : shuffled) ASSERT_EQ(insert(tree, be32(id), fmt::format("{}", id)), std::nullopt);

  std::vector<std::string> expected;
  for (auto id : ids) expected.push_back(be32(id));
  EXPECT_EQ(scan_forward(tree), expected);
  std::vector<std::string> reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(scan_backward(tree), reversed);
  EXPECT_EQ(scan_counted(tree, 50),
            std::vector<std::string>(reversed.begin(), reversed.begin() + 50));
  for (auto id : ids) EXPECT_EQ(get(tree, be32(id)), fmt::format("{}", id));
}

TEST(TreeScan, BackwardScanAcrossALeafThatEndsBeforeTheSeekKey) {
  // The key below the second leaf's lo (01) is 00 FF FF FF FF, which lies in the
  // first leaf of 00 FF FF FF FF xx keys: that leaf ends before the bound.
  TestTree t;
  Tree& tree = t.tree();
  std::vector<std::string> keys;
  for (int i = 1; i <= 36; ++i) keys.push_back(std::string("\x00\xff\xff\xff\xff", 5) + char(i));
  for (int i = 1; i <= 20; ++i) keys.push_back(std::string("\x01", 1) + char(i));
  for (const auto& k : keys) insert(tree, k, "v");
  std::vector<std::string> reversed(keys.rbegin(), keys.rend());
  EXPECT_EQ(scan_backward(tree), reversed);
  EXPECT_EQ(scan_forward(tree), keys);
}

TEST(TreeScan, ForwardScanSeesKeysAheadButNotBehind) {
  TestTree t;
  Tree& tree = t.tree();
  for (int i = 0; i < 100; i += 2) insert(tree, be32(static_cast<std::uint32_t>(i)), "v");
  Iter it = tree.iter();
  std::vector<std::string> seen;
  for (int n = 0; n < 30; ++n) {
    auto item = it.next();
    ASSERT_TRUE(item && *item);
    seen.push_back((*item)->first.to_string());
  }
  // Position is 58. Behind it: 1; far ahead (a leaf not reached yet): 97.
  insert(tree, be32(1), "behind");
  insert(tree, be32(97), "ahead");
  while (auto item = it.next()) seen.push_back((*item)->first.to_string());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), be32(1)), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), be32(97)), 1);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// A change made to the leaves around a scan's own while the scan is under way:
// `los` are the leaves' starts, `held` the index of the scan's own leaf.
using Starts = std::vector<std::string>;
struct LeafChange {
  const char* name;
  void (*change)(TestTree& t, const Starts& los, std::size_t held);
};

// The lo keys of the leaves, in key order.
std::vector<std::string> leaf_starts(TestTree& t) {
  std::vector<std::string> los;
  std::optional<PageId> pid = t.first_leaf();
  while (pid) {
    const Node node = node_of(t, *pid);
    los.push_back(node.lo.to_string());
    pid = node.next;
  }
  return los;
}

TEST(TreeScan, LeavesAheadOfTheScanAreReadAsTheyAreWhenReached) {
  // A forward scan reads the leaves after its own ahead of time. Whatever
  // happens to them before it gets there, the rest of the scan after its own
  // leaf is exactly what the tree holds there by then. `los` are the leaves'
  // starts, `held` the scan's own leaf.
  const LeafChange cases[] = {
      {"a key into the next leaf",
       [](TestTree& t, const Starts& los, std::size_t held) {
         insert(t.tree(), los[held + 1] + "+", "new");
       }},
      {"a key several leaves ahead",
       [](TestTree& t, const Starts& los, std::size_t held) {
         insert(t.tree(), los[held + 6] + "+", "new");
       }},
      {"a leaf ahead split",
       [](TestTree& t, const Starts& los, std::size_t held) {
         for (char c = 'a'; c <= 't'; ++c) insert(t.tree(), los[held + 2] + c, "new");
       }},
      {"leaves ahead emptied and merged",
       [](TestTree& t, const Starts& los, std::size_t held) {
         for (std::uint32_t i = 0; i < 200; ++i) {
           const std::string k = be32(4 * i);
           if (los[held + 2] <= k && k < los[held + 5]) remove(t.tree(), k);
         }
       }},
      {"a key behind the position",
       [](TestTree& t, const Starts&, std::size_t) { insert(t.tree(), be32(1), "new"); }},
      {"every page paged out",
       [](TestTree& t, const Starts&, std::size_t) {
         ASSERT_TRUE(t.store().log().flush());
         std::vector<PageId> ids;
         for (PageId p = 2; p < t.pc().max(); ++p) ids.push_back(p);
         ebr::Guard guard;
         ASSERT_TRUE(t.pc().evict_pages(ids, guard));
       }},
  };
  for (const LeafChange& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    Tree& tree = t.tree();
    for (std::uint32_t i = 0; i < 200; ++i) insert(tree, be32(4 * i), "v");
    Iter it = tree.iter();
    std::string position;
    for (int n = 0; n < 20; ++n) {
      auto item = it.next_view();
      ASSERT_TRUE(item && *item);
      position = as_chars((*item)->key);
    }
    const Starts los = leaf_starts(t);
    const std::size_t held =
        static_cast<std::size_t>(std::upper_bound(los.begin(), los.end(), position) - los.begin()) - 1;
    ASSERT_GT(los.size(), held + 6);
    const std::string next_start = los[held + 1];
    c.change(t, los, held);
    std::vector<std::string> rest;
    while (auto item = it.next_view()) {
      ASSERT_TRUE(*item) << item->error().to_string();
      if (as_chars((*item)->key) >= next_start) rest.emplace_back(as_chars((*item)->key));
    }
    std::vector<std::string> expected = scan_forward(tree);
    std::erase_if(expected, [&](const std::string& k) { return k < next_start; });
    EXPECT_EQ(rest, expected);
  }
}

TEST(TreeScan, LeavesBeforeABackwardScanAreReadAsTheyAreWhenReached) {
  // A backward scan reaches the leaves before its own by the path it came
  // down, which may be out of date by then. Whatever happens to those leaves
  // before it gets there, the rest of the scan below its own leaf is exactly
  // what the tree holds there by then. `los` are the leaves' starts, `held`
  // the scan's own leaf.
  const LeafChange cases[] = {
      {"a key into the leaf before",
       [](TestTree& t, const Starts& los, std::size_t held) {
         insert(t.tree(), los[held - 1] + "+", "new");
       }},
      {"a key several leaves before",
       [](TestTree& t, const Starts& los, std::size_t held) {
         insert(t.tree(), los[held - 6] + "+", "new");
       }},
      {"a leaf before split",
       [](TestTree& t, const Starts& los, std::size_t held) {
         for (char c = 'a'; c <= 't'; ++c) insert(t.tree(), los[held - 2] + c, "new");
       }},
      {"leaves before emptied and merged",
       [](TestTree& t, const Starts& los, std::size_t held) {
         for (std::uint32_t i = 0; i < 200; ++i) {
           const std::string k = be32(4 * i);
           if (los[held - 5] <= k && k < los[held - 1]) remove(t.tree(), k);
         }
       }},
      {"the leaf before emptied and merged into the one before it",
       [](TestTree& t, const Starts& los, std::size_t held) {
         for (std::uint32_t i = 0; i < 200; ++i) {
           const std::string k = be32(4 * i);
           if (los[held - 1] <= k && k < los[held]) remove(t.tree(), k);
         }
       }},
      {"a key above the position",
       [](TestTree& t, const Starts&, std::size_t) { insert(t.tree(), be32(4 * 199 + 1), "new"); }},
      {"every page paged out",
       [](TestTree& t, const Starts&, std::size_t) {
         ASSERT_TRUE(t.store().log().flush());
         std::vector<PageId> ids;
         for (PageId p = 2; p < t.pc().max(); ++p) ids.push_back(p);
         ebr::Guard guard;
         ASSERT_TRUE(t.pc().evict_pages(ids, guard));
       }},
  };
  // Steps taken before the change: past a few leaf changes, so that the path
  // has moved along the parent; and one, inside the last leaf.
  for (const int steps : {40, 1}) {
    for (const LeafChange& c : cases) {
      SCOPED_TRACE(fmt::format("{} after {} steps", c.name, steps));
      TestTree t;
      Tree& tree = t.tree();
      for (std::uint32_t i = 0; i < 200; ++i) insert(tree, be32(4 * i), "v");
      Iter it = tree.iter();
      std::string position;
      for (int n = 0; n < steps; ++n) {
        auto item = it.next_back_view();
        ASSERT_TRUE(item && *item);
        position = as_chars((*item)->key);
      }
      const Starts los = leaf_starts(t);
      const std::size_t held =
          static_cast<std::size_t>(std::upper_bound(los.begin(), los.end(), position) -
                                   los.begin()) -
          1;
      ASSERT_GE(held, 6u);
      const std::string held_start = los[held];
      c.change(t, los, held);
      std::vector<std::string> rest;
      while (auto item = it.next_back_view()) {
        ASSERT_TRUE(*item) << item->error().to_string();
        if (as_chars((*item)->key) < held_start) rest.emplace_back(as_chars((*item)->key));
      }
      std::vector<std::string> expected = scan_backward(tree);
      std::erase_if(expected, [&](const std::string& k) { return k >= held_start; });
      EXPECT_EQ(rest, expected);
    }
  }
}

TEST(TreeScan, EntriesInPlaceMatchTheOwnedItemsInBothDirections) {
  // Long shared prefixes, so that leaves store shortened keys; keys longer
  // than an iterator's short key buffer; and short and long keys side by side
  // in the same leaves, so that a step moves between the two buffers.
  const std::string long_tail(90, 'x');
  struct Case {
    const char* name;
    std::string (*key)(std::uint32_t i, const std::string& long_tail);
  };
  const Case cases[] = {
      {"shared prefix",
       [](std::uint32_t i, const std::string&) { return "customer/0000/" + be32(i * 31); }},
      {"long keys",
       [](std::uint32_t i, const std::string& tail) { return "sale/" + be32(i * 7) + tail; }},
      {"short and long mixed",
       [](std::uint32_t i, const std::string& tail) {
         return "item/" + be32(i / 2) + (i % 2 == 0 ? std::string() : tail);
       }},
      // Prefixes near the end of the short buffer, stored keys of every length
      // up to the inline limit and past it, side by side.
      {"stored keys of every length after a long prefix",
       [](std::uint32_t i, const std::string&) {
         return std::string(39, 'p') + be32(i * 7'000'003) +
                std::string(i % 23, static_cast<char>('a' + i % 26));
       }},
      {"stored keys of every length after a prefix too long for inline room",
       [](std::uint32_t i, const std::string&) {
         return std::string(41, 'p') + be32(i * 7'000'003) +
                std::string(i % 23, static_cast<char>('a' + i % 26));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    Tree& tree = t.tree();
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < 600; ++i) keys.push_back(c.key(i, long_tail));
    for (const auto& k : keys) insert(tree, k, "value of " + k);
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<std::string, std::string>> forward, backward;
    Iter it = tree.iter();
    while (auto item = it.next_view()) {
      ASSERT_TRUE(*item);
      forward.emplace_back(as_chars((*item)->key), as_chars((*item)->value));
    }
    Iter back = tree.iter();
    while (auto item = back.next_back_view()) {
      ASSERT_TRUE(*item);
      backward.emplace_back(as_chars((*item)->key), as_chars((*item)->value));
    }
    ASSERT_EQ(forward.size(), keys.size());
    ASSERT_EQ(backward.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(forward[i], std::pair(keys[i], "value of " + keys[i]));
      EXPECT_EQ(backward[keys.size() - 1 - i], forward[i]);
    }
    EXPECT_EQ(scan_forward(tree), keys);
  }
}

TEST(TreeScan, OneIteratorMixingOwnedAndInPlaceStepsYieldsEachKeyOnce) {
  // Keys with a shared prefix over many leaves; the steps alternate between
  // an owned item and one in place in a pattern that falls on every position
  // of a leaf, the leaf changes included.
  TestTree t;
  Tree& tree = t.tree();
  std::vector<std::string> keys;
  for (std::uint32_t i = 0; i < 500; ++i) keys.push_back("order/" + be32(i * 13));
  for (const auto& k : keys) insert(tree, k, "v" + k);
  Iter it = tree.iter();
  std::vector<std::string> seen;
  for (std::size_t step = 0; seen.size() < 300; ++step) {
    if (step % 3 == 2) {
      auto item = it.next();
      ASSERT_TRUE(item && *item);
      EXPECT_EQ((*item)->second.to_string(), "v" + (*item)->first.to_string());
      seen.push_back((*item)->first.to_string());
    } else {
      auto item = it.next_view();
      ASSERT_TRUE(item && *item);
      const std::string key(as_chars((*item)->key));
      EXPECT_EQ(as_chars((*item)->value), "v" + key);
      seen.push_back(key);
    }
  }
  // Then back, in place, from the far end down to the forward position.
  std::vector<std::string> back;
  while (auto item = it.next_back_view()) {
    ASSERT_TRUE(*item);
    back.emplace_back(as_chars((*item)->key));
  }
  std::reverse(back.begin(), back.end());
  seen.insert(seen.end(), back.begin(), back.end());
  EXPECT_EQ(seen, keys);
}

TEST(TreeScan, TurningBackYieldsTheKeysBehindThePosition) {
  TestTree t;
  Tree& tree = t.tree();
  for (std::uint32_t i = 0; i < 100; ++i) insert(tree, be32(i), "v");
  Iter it = tree.iter();
  for (std::uint32_t i = 0; i < 40; ++i) {
    auto item = it.next();
    ASSERT_TRUE(item && *item);
    ASSERT_EQ((*item)->first.to_string(), be32(i));
  }
  // Backward from the far end down to the forward position, then no further.
  std::vector<std::string> back;
  while (auto item = it.next_back()) back.push_back((*item)->first.to_string());
  ASSERT_EQ(back.size(), 60u);
  EXPECT_EQ(back.front(), be32(99));
  EXPECT_EQ(back.back(), be32(40));
  EXPECT_FALSE(it.next().has_value());
}

TEST(TreeScan, ALeafThatChangesUnderTheScanIsSearchedAgain) {
  TestTree t;
  Tree& tree = t.tree();
  for (int i = 0; i < 17; ++i) insert(tree, fmt::format("key{:02}", i), "v");
  ASSERT_EQ(get(tree, "key00"), "v");  // splits: key00..08 | key09..16
  for (int i = 12; i < 16; ++i) remove(tree, fmt::format("key{:02}", i));  // right: 09 10 11 16

  Iter it = tree.iter();
  std::vector<std::string> seen;
  for (int n = 0; n < 5; ++n) seen.push_back((*it.next())->first.to_string());
  // The scan holds the left leaf. Merging the right leaf into it changes the
  // held leaf (its link now leads past the freed right page).
  remove(tree, "key10");
  ASSERT_EQ(get(tree, "key16"), "v");
  EXPECT_EQ(node_of(t, t.record().root.load()).index().keys.size(), 1u);
  // Written into the merged leaf, behind the held leaf's end: found by the
  // search that follows it.
  insert(tree, "key08a", "new");
  while (auto item = it.next()) seen.push_back((*item)->first.to_string());
  const std::vector<std::string> expected = {"key00", "key01", "key02", "key03", "key04",
                                             "key05", "key06", "key07", "key08", "key08a",
                                             "key09", "key11", "key16"};
  EXPECT_EQ(seen, expected);
}

TEST(TreeScan, BackwardAcrossEveryLevelOfAGrownTree) {
  TestTree t;
  Tree& tree = t.tree();
  const std::uint32_t n = 6000;  // several index nodes under a grown root
  std::vector<std::string> keys;
  for (std::uint32_t i = 0; i < n; ++i) keys.push_back(be32(i));
  for (const auto& k : keys) insert(tree, k, "v");
  std::vector<std::string> reversed(keys.rbegin(), keys.rend());
  EXPECT_EQ(scan_backward(tree), reversed);
  EXPECT_EQ(scan_counted(tree, 50),
            std::vector<std::string>(reversed.begin(), reversed.begin() + 50));
  EXPECT_EQ(scan_forward(tree), keys);
}

// The leaves of the tree in key order, as their pages hold them now.
std::vector<std::pair<PageId, Node>> leaves_of(TestTree& t) {
  std::vector<std::pair<PageId, Node>> leaves;
  std::optional<PageId> pid = t.first_leaf();
  while (pid) {
    leaves.emplace_back(*pid, node_of(t, *pid));
    pid = leaves.back().second.next;
  }
  return leaves;
}

// Pages every page but the reserved ones out (their fragments stay in the log).
void page_out_all(TestTree& t) {
  ASSERT_TRUE(t.store().log().flush());
  std::vector<PageId> ids;
  for (PageId p = 2; p < t.pc().max(); ++p) ids.push_back(p);
  ebr::Guard guard;
  ASSERT_TRUE(t.pc().evict_pages(ids, guard));
}

// The record each page's slot holds, and whether it holds the page's content:
// what a read that leaves the cache as it was must not change.
std::vector<std::pair<const PageRecord*, bool>> cache_contents(TestTree& t) {
  std::vector<std::pair<const PageRecord*, bool>> slots;
  for (PageId p = 0; p < t.pc().max(); ++p) {
    const PageRecord* record = t.pc().page_table_slot(p).load();
    slots.emplace_back(record, record != nullptr && record->content.has_value());
  }
  return slots;
}

std::size_t pages_in_memory(const std::vector<std::pair<const PageRecord*, bool>>& slots) {
  return static_cast<std::size_t>(
      std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.second; }));
}

// How many holders the page's current record has besides its own slot.
std::uint32_t holders(TestTree& t, PageId pid) {
  const PageRecord* record = record_of(t.pc(), pid);
  return record == nullptr ? 0 : record->refs.load() - 1;
}

TEST(TreeScan, CountedBackwardScanHoldsOnlyTheLeavesOfItsEntries) {
  // After its first step, a backward scan counted to n holds (reads ahead)
  // leaves holding its n newest keys and no others; a short one holds every
  // one of them, so that its leaf changes take no search. Dropping the
  // iterator lets them all go.
  TestTree t;
  Tree& tree = t.tree();
  std::vector<std::string> newest;
  for (std::uint32_t i = 0; i < 200; ++i) {
    insert(tree, be32(4 * i), "v");
    newest.insert(newest.begin(), be32(4 * i));
  }
  ASSERT_EQ(scan_forward(tree).size(), 200u);  // the searches split every full leaf
  const auto leaves = leaves_of(t);
  ASSERT_GT(leaves.size(), 20u);
  for (const std::uint64_t n : {1, 2, 8, 9, 10, 30, 50, 199, 200, 500}) {
    SCOPED_TRACE(n);
    const std::string& last = newest[std::min<std::size_t>(n, newest.size()) - 1];
    std::vector<std::string> seen;
    {
      Iter it = tree.iter();
      std::uint64_t remaining = n;
      auto first = it.next_back_counted(remaining);
      ASSERT_TRUE(first && *first);
      seen.push_back((*first)->first.to_string());
      for (const auto& [pid, node] : leaves) {
        // Holds at least one of the n newest keys: its end is above the last.
        const bool needed = node.hi.empty() || last < node.hi.to_string();
        if (!needed) {
          EXPECT_EQ(holders(t, pid), 0u) << node.lo.to_string();
        } else if (n <= 50) {
          EXPECT_EQ(holders(t, pid), 1u) << node.lo.to_string();
        }
      }
      while (auto item = it.next_back_counted(remaining)) {
        ASSERT_TRUE(*item);
        seen.push_back((*item)->first.to_string());
      }
    }
    EXPECT_EQ(seen, std::vector<std::string>(newest.begin(),
                                             newest.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min<std::size_t>(n, 200))));
    for (const auto& [pid, node] : leaves) EXPECT_EQ(holders(t, pid), 0u);
  }
}

// A plain model of an iterator: its two exclusive bounds (none: open) over
// the keys as they are at each step.
struct ModelIter {
  using Keys = std::map<std::string, std::string>;
  std::optional<std::string> lo;
  std::optional<std::string> hi;

  std::optional<std::pair<std::string, std::string>> next(const Keys& keys) {
    auto it = lo ? keys.upper_bound(*lo) : keys.begin();
    if (it == keys.end() || (hi && it->first >= *hi)) return std::nullopt;
    lo = it->first;
    return *it;
  }
  std::optional<std::pair<std::string, std::string>> next_back(const Keys& keys) {
    auto it = hi ? keys.lower_bound(*hi) : keys.end();
    if (it == keys.begin()) return std::nullopt;
    --it;
    if (lo && it->first <= *lo) return std::nullopt;
    hi = it->first;
    return *it;
  }
};

TEST(TreeScanLeavingTheCache, WholeScansReadEveryKeyAndLeaveEverySlotAsItWas) {
  // A scan of a whole tree, either way, owned or in place, over a tree whose
  // pages are all out, partly in (a search's path and the leaves around
  // it) or all in: it yields every key, and afterwards every page's slot
  // holds the very record it held before (nothing paged in, nothing out).
  struct Case {
    const char* name;
    std::function<void(TestTree&)> prepare;
  };
  const Case cases[] = {
      {"every page out", [](TestTree& t) { page_out_all(t); }},
      {"a few pages in",
       [](TestTree& t) {
         page_out_all(t);
         for (std::uint32_t i : {0u, 150u, 151u, 299u}) EXPECT_TRUE(get(t.tree(), be32(3 * i)));
       }},
      {"every page in", [](TestTree&) {}},
  };
  enum Way { kForward, kForwardInPlace, kBackward, kBackwardInPlace };
  for (const Case& c : cases) {
    for (Way way : {kForward, kForwardInPlace, kBackward, kBackwardInPlace}) {
      SCOPED_TRACE(fmt::format("{}, way {}", c.name, static_cast<int>(way)));
      TestTree t;
      std::vector<std::string> want;
      for (std::uint32_t i = 0; i < 300; ++i) {
        want.push_back(be32(3 * i));
        insert(t.tree(), want.back(), fmt::format("v{}", i));
      }
      c.prepare(t);
      const auto before = cache_contents(t);
      Iter it = t.tree().iter(ReadOptions{.fill_cache = false});
      std::vector<std::string> got;
      for (;;) {
        std::optional<std::string> key;
        if (way == kForward || way == kBackward) {
          auto item = way == kForward ? it.next() : it.next_back();
          if (!item) break;
          ASSERT_TRUE(*item) << item->error().to_string();
          key = (*item)->first.to_string();
        } else {
          auto item = way == kForwardInPlace ? it.next_view() : it.next_back_view();
          if (!item) break;
          ASSERT_TRUE(*item) << item->error().to_string();
          key = as_chars((*item)->key);
        }
        got.push_back(*key);
      }
      if (way == kBackward || way == kBackwardInPlace) std::reverse(got.begin(), got.end());
      EXPECT_EQ(got, want);
      EXPECT_EQ(cache_contents(t), before) << pages_in_memory(before) << " pages in before, "
                                           << pages_in_memory(cache_contents(t)) << " after";
    }
  }
  // The same scan through the cache, for contrast, brings the pages in.
  TestTree t;
  for (std::uint32_t i = 0; i < 300; ++i) insert(t.tree(), be32(3 * i), "v");
  page_out_all(t);
  const std::size_t before = pages_in_memory(cache_contents(t));
  EXPECT_EQ(scan_forward(t.tree()).size(), 300u);
  EXPECT_GT(pages_in_memory(cache_contents(t)), before + 10);
}

TEST(TreeScan, StepsInEitherDirectionMatchAPlainModelAmidWrites) {
  // Random runs of steps of every kind, both directions, counted scans, and
  // writes anywhere but in the leaf the iterator stands in (which it may see
  // as it was read), on trees from empty to many leaves: each step yields
  // what the model does over the keys as they are by then. Writes stop at the
  // first end (an iterator that met its other bound may stand past it).
  struct Case {
    const char* name;
    std::uint32_t keys;
  };
  const Case cases[] = {{"empty", 0},         {"one entry", 1},     {"one full leaf", 16},
                        {"a leaf split", 17}, {"a few leaves", 40}, {"many leaves", 300}};
  enum Op { kNext, kNextView, kBack, kBackView, kCounted, kWrite, kOps };
  // A scan that leaves the cache as it was also runs with every page paged
  // out at its start and after each write, so that it meets leaves read for
  // it alone beside the ones the writes bring in.
  for (const Case& c : cases) {
    for (std::uint32_t seed = 0; seed < 16; ++seed) {
      const bool fill = seed < 8;
      SCOPED_TRACE(fmt::format("{}, seed {}, fill_cache {}", c.name, seed, fill));
      TestTree t;
      Tree& tree = t.tree();
      ModelIter::Keys keys;
      for (std::uint32_t i = 0; i < c.keys; ++i) {
        keys[be32(3 * i)] = fmt::format("v{}", i);
        insert(tree, be32(3 * i), keys[be32(3 * i)]);
      }
      if (!fill) page_out_all(t);
      std::mt19937 rng(seed);
      Iter it = tree.iter(ReadOptions{.fill_cache = fill});
      ModelIter model;
      std::optional<std::string> last;  // the key the iterator stands at
      bool ended = false;
      // Compares one step's item with the model's; false at the end.
      auto check = [&](const std::optional<std::pair<std::string, std::string>>& got,
                       const std::optional<std::pair<std::string, std::string>>& want,
                       std::string_view what) {
        EXPECT_EQ(got, want) << what;
        if (!want) ended = true;
        if (want) last = want->first;
        return want.has_value();
      };
      auto owned = [](const std::optional<Iter::Item>& item) {
        std::optional<std::pair<std::string, std::string>> out;
        if (item && *item) out.emplace((*item)->first.to_string(), (*item)->second.to_string());
        if (item && !*item) ADD_FAILURE() << item->error().to_string();
        return out;
      };
      auto in_place = [](const std::optional<Iter::ViewItem>& item) {
        std::optional<std::pair<std::string, std::string>> out;
        if (item && *item) out.emplace(as_chars((*item)->key), as_chars((*item)->value));
        if (item && !*item) ADD_FAILURE() << item->error().to_string();
        return out;
      };
      // Runs of steps one way, which turn now and then, with writes between.
      bool backward = rng() % 2 == 0;
      for (int step = 0; step < 120; ++step) {
        if (rng() % 8 == 0) backward = !backward;
        Op op = backward ? Op(kBack + rng() % 3) : Op(kNext + rng() % 2);
        if (rng() % 4 == 0) op = kWrite;
        switch (op) {
          case kNext:
            check(owned(it.next()), model.next(keys), "next");
            break;
          case kNextView:
            check(in_place(it.next_view()), model.next(keys), "next_view");
            break;
          case kBack:
            check(owned(it.next_back()), model.next_back(keys), "next_back");
            break;
          case kBackView:
            check(in_place(it.next_back_view()), model.next_back(keys), "next_back_view");
            break;
          case kCounted: {
            const std::uint64_t n = rng() % 30;
            std::uint64_t remaining = n;
            for (std::uint64_t k = 0;; ++k) {
              auto got = owned(it.next_back_counted(remaining));
              if (k == n) {
                EXPECT_EQ(got, std::nullopt) << "past the count";
                break;
              }
              if (!check(got, model.next_back(keys), "next_back_counted")) break;
            }
            break;
          }
          case kWrite: {
            if (ended) break;
            const std::string key = be32(rng() % 1000);
            if (last) {
              const auto leaves = leaves_of(t);
              auto in_range = [](const Node& n, const std::string& k) {
                return n.lo.to_string() <= k && (n.hi.empty() || k < n.hi.to_string());
              };
              auto here = std::find_if(leaves.begin(), leaves.end(),
                                       [&](const auto& l) { return in_range(l.second, *last); });
              ASSERT_NE(here, leaves.end());
              if (in_range(here->second, key)) break;
            }
            if (rng() % 2 == 0) {
              keys[key] = fmt::format("w{}", step);
              insert(tree, key, keys[key]);
            } else {
              keys.erase(key);
              remove(tree, key);
            }
            if (!fill) page_out_all(t);
            break;
          }
          case kOps:
            break;
        }
      }
    }
  }
}

// Pages a leaf out and damages the last byte of its base message in the log
// file, so that reading it back fails its check value.
void damage_leaf(TestTree& t, PageId pid) {
  ASSERT_TRUE(t.store().log().flush());
  ebr::Guard guard;
  const PageId ids[] = {pid};
  ASSERT_TRUE(t.pc().evict_pages(ids, guard));
  const PageRecord* rec = record_of(t.pc(), pid);
  ASSERT_TRUE(rec != nullptr && !rec->content.has_value());
  const FragmentInfo& base = rec->fragments.front();
  std::fstream f(t.store().db_path(), std::ios::in | std::ios::out | std::ios::binary);
  const auto at = static_cast<std::streamoff>(base.location.lid() + base.log_len - 1);
  f.seekg(at);
  char c = 0;
  f.read(&c, 1);
  c = static_cast<char>(c ^ 0x5A);
  f.seekp(at);
  f.write(&c, 1);
}

TEST(TreeScan, UnreadableLeafGivesAnErrorItemAndNextOkStopsAtIt) {
  TestTree t;
  Tree& tree = t.tree();
  for (int i = 0; i < 17; ++i) insert(tree, fmt::format("key{:02}", i), "v");
  ASSERT_EQ(get(tree, "key00"), "v");  // key00..08 | key09..16
  const PageId right = node_of(t, t.record().root.load()).index().pointers[1];
  damage_leaf(t, right);

  for (const auto& [ok_variant, fill] : {std::pair{false, true}, std::pair{true, true},
                                         std::pair{false, false}, std::pair{true, false}}) {
    SCOPED_TRACE(fmt::format("next_ok {}, fill_cache {}", ok_variant, fill));
    Iter it = tree.iter(ReadOptions{.fill_cache = fill});
    std::vector<std::string> keys;
    std::optional<Error> error;
    while (auto item = ok_variant ? it.next_ok() : it.next()) {
      if (!*item) {
        error = item->error();
        break;
      }
      keys.push_back((*item)->first.to_string());
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->is<Error::Corruption>()) << error->to_string();
    EXPECT_EQ(keys.size(), 9u);
    // The iterator stays usable: the same position fails again.
    auto again = it.next();
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
  EXPECT_FALSE(tree.get("key10"));
  EXPECT_EQ(get(tree, "key03"), "v");
}

TEST(TreeStructure, SeventeenthKeySplitsTheLeafUnderTheRoot) {
  TestTree t;
  Tree& tree = t.tree();
  const PageId root = t.record().root.load();
  for (int i = 0; i < 17; ++i) insert(tree, fmt::format("key{:02}", i), "v");
  // The leaf holds 17 keys until a search passes it.
  EXPECT_EQ(node_of(t, t.first_leaf()).size(), 17u);
  EXPECT_EQ(get(tree, "key00"), "v");

  const Node r = node_of(t, root);
  ASSERT_TRUE(r.is_index());
  ASSERT_EQ(r.index().keys.size(), 2u);
  EXPECT_EQ(r.index().keys[0], std::string_view(""));
  EXPECT_EQ(r.index().keys[1], std::string_view("key09"));
  EXPECT_EQ(r.index().pointers[0], t.first_leaf());
  EXPECT_EQ(t.record().root.load(), root);  // no new root

  const Node left = node_of(t, t.first_leaf());
  const Node right = node_of(t, r.index().pointers[1]);
  EXPECT_EQ(left.size(), 9u);
  EXPECT_EQ(right.size(), 8u);
  EXPECT_EQ(left.hi, std::string_view("key09"));
  EXPECT_EQ(left.next, r.index().pointers[1]);
  EXPECT_EQ(right.lo, std::string_view("key09"));
}

TEST(TreeStructure, SearchFollowsNextAndRepairsAParentThatLacksTheSeparator) {
  TestTree t;
  Tree& tree = t.tree();
  for (int i = 0; i < 17; ++i) insert(tree, fmt::format("key{:02}", i), "v");
  const PageId root = t.record().root.load();
  {
    // The first two steps of a split, as a thread that stopped before the parent.
    ebr::Guard guard;
    auto leaf = read_view(t.record(), t.first_leaf(), guard);
    ASSERT_TRUE(leaf && *leaf);
    auto [left, right] = (**leaf)->split_in_two();
    auto allocated = t.pc().allocate_page(PageContent{std::move(right)}, guard);
    ASSERT_TRUE(allocated);
    left.next = allocated->first;
    auto swapped =
        pagecache::replace(t.pc(), t.first_leaf(), (*leaf)->node_view, std::move(left), guard);
    ASSERT_TRUE(swapped && swapped->ok());
  }
  EXPECT_EQ(node_of(t, root).index().keys.size(), 1u);
  EXPECT_EQ(get(tree, "key16"), "v");  // above the left leaf's hi: follows next
  const Node r = node_of(t, root);
  ASSERT_EQ(r.index().keys.size(), 2u);
  EXPECT_EQ(r.index().keys[1], std::string_view("key09"));
  EXPECT_EQ(scan_forward(tree).size(), 17u);
}

TEST(TreeStructure, SearchCompletesAMergeThatAnotherThreadStarted) {
  TestTree t;
  Tree& tree = t.tree();
  for (int i = 0; i < 17; ++i) insert(tree, fmt::format("key{:02}", i), "v");
  ASSERT_EQ(get(tree, "key00"), "v");
  const PageId root = t.record().root.load();
  const PageId right = node_of(t, root).index().pointers[1];
  {
    // Only the first step of a merge of the right leaf: the parent is marked.
    ebr::Guard guard;
    auto parent = t.pc().load_page(root, guard);
    ASSERT_TRUE(parent && *parent);
    auto marked = pagecache::link(t.pc(), root, make_view(root, **parent),
                                  ParentMergeIntention{right}, guard);
    ASSERT_TRUE(marked && marked->ok());
  }
  EXPECT_EQ(get(tree, "key12"), "v");
  // The merge is complete: the right page is freed and the parent no longer
  // names it. (The merged leaf of 17 keys is then split again by that search.)
  EXPECT_FALSE(node_of(t, root).merging_child.has_value());
  ebr::Guard guard;
  auto freed = t.pc().load_page(right, guard);
  ASSERT_TRUE(freed);
  EXPECT_FALSE(freed->has_value());
  const Node after = node_of(t, root);
  for (PageId child : after.index().pointers) EXPECT_NE(child, right);
  EXPECT_EQ(scan_backward(tree).size(), 17u);
  EXPECT_EQ(scan_forward(tree).size(), 17u);
}

TEST(TreeStructure, ManyKeysGrowTheRoot) {
  TestTree t;
  Tree& tree = t.tree();
  const PageId root = t.record().root.load();
  // More than 256 leaves' worth of separators under one root.
  const std::uint32_t n = 5000;
  for (std::uint32_t i = 0; i < n; ++i) insert(tree, be32(i), "v");
  EXPECT_NE(t.record().root.load(), root);
  EXPECT_EQ(scan_forward(tree).size(), n);
  for (std::uint32_t i = 0; i < n; i += 97) EXPECT_EQ(get(tree, be32(i)), "v");
  // The META page names the new root.
  ebr::Guard guard;
  auto meta = t.pc().meta_page(guard);
  ASSERT_TRUE(meta);
  EXPECT_EQ((*meta)->content->as_meta().get_root(t.record().name.as_string_view()),
            t.record().root.load());
}

TEST(TreeStructure, NearlyEmptyLeafMergesIntoItsLeftSibling) {
  TestTree t;
  Tree& tree = t.tree();
  for (int i = 0; i < 17; ++i) insert(tree, fmt::format("key{:02}", i), "v");
  ASSERT_EQ(get(tree, "key00"), "v");  // splits: key00..08 | key09..16
  const PageId root = t.record().root.load();
  const PageId right = node_of(t, root).index().pointers[1];

  for (int i = 9; i < 15; ++i) remove(tree, fmt::format("key{:02}", i));  // 2 keys left
  ASSERT_EQ(get(tree, "key15"), "v");  // passes the right leaf: merges it

  const Node r = node_of(t, root);
  EXPECT_EQ(r.index().keys.size(), 1u);
  EXPECT_FALSE(r.merging_child.has_value());
  const Node left = node_of(t, t.first_leaf());
  EXPECT_EQ(left.size(), 11u);
  EXPECT_TRUE(left.hi.empty());
  EXPECT_FALSE(left.next.has_value());
  ebr::Guard guard;
  auto freed = t.pc().load_page(right, guard);
  ASSERT_TRUE(freed);
  EXPECT_FALSE(freed->has_value());
  std::vector<std::string> expected;
  for (int i = 0; i < 9; ++i) expected.push_back(fmt::format("key{:02}", i));
  expected.push_back("key15");
  expected.push_back("key16");
  EXPECT_EQ(scan_forward(tree), expected);
}

TEST(TreeStructure, TheLeftmostLeafIsNeverMerged) {
  TestTree t;
  Tree& tree = t.tree();
  for (int i = 0; i < 17; ++i) insert(tree, fmt::format("key{:02}", i), "v");
  ASSERT_EQ(get(tree, "key00"), "v");
  for (int i = 0; i < 8; ++i) remove(tree, fmt::format("key{:02}", i));
  ASSERT_EQ(get(tree, "key08"), "v");
  EXPECT_EQ(node_of(t, t.record().root.load()).index().keys.size(), 2u);
}

TEST(TreeStructure, TenthFragmentBecomesAWholeNode) {
  TestTree t;
  Tree& tree = t.tree();
  // The leaf starts as one base; each write adds a link.
  for (int i = 0; i < 9; ++i) insert(tree, fmt::format("k{}", i), "v");
  EXPECT_EQ(record_of(t.pc(), t.first_leaf())->fragments.size(), 10u);
  insert(tree, "k9", "v");
  EXPECT_EQ(record_of(t.pc(), t.first_leaf())->fragments.size(), 1u);
  EXPECT_EQ(node_of(t, t.first_leaf()).size(), 10u);
}

TEST(TreeStructure, RemovedTreeIsCollectionNotFound) {
  TestTree t({}, "ta");
  t.record().root.store(kRemovedTreeRoot);
  auto r = t.tree().get("k");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Collection [116, 97] does not exist");
  Iter it = t.tree().iter();
  auto item = it.next();
  ASSERT_TRUE(item);
  EXPECT_FALSE(*item);
}

// key00 .. key16, each with the value "v" + key, in the tree's one leaf (which
// is then over the split threshold until a search passes it).
std::vector<std::string> fill_one_leaf(TestTree& t) {
  std::vector<std::string> keys;
  for (int i = 0; i < 17; ++i) {
    keys.push_back(fmt::format("key{:02}", i));
    insert(t.tree(), keys.back(), "v" + keys.back());
  }
  return keys;
}

// A disk that fills up or turns read-only stops the log; the keys already in
// the tree must still read back, although the searches meet nodes that want a
// repair written (a split, a merge, a missing separator). Only writes fail.
TEST(TreeOnAStoppedDisk, ReadsAnswerFromTheNodesAsTheyStand) {
  struct Case {
    const char* name;
    // Leaves the tree wanting a repair at the next search; returns its keys.
    std::vector<std::string> (*prepare)(TestTree&);
  };
  const Case cases[] = {
      {"a leaf over the split threshold", fill_one_leaf},
      {"a leaf under the merge threshold",
       [](TestTree& t) {
         std::vector<std::string> keys = fill_one_leaf(t);
         EXPECT_EQ(get(t.tree(), "key00"), "vkey00");  // splits: key00..08 | key09..16
         // Three keys left in the right leaf; the next search there merges it.
         for (int i = 9; i < 14; ++i) remove(t.tree(), fmt::format("key{:02}", i));
         std::erase_if(keys, [](const std::string& k) { return k >= "key09" && k < "key14"; });
         return keys;
       }},
      {"a merge that its parent names",
       [](TestTree& t) {
         std::vector<std::string> keys = fill_one_leaf(t);
         EXPECT_EQ(get(t.tree(), "key00"), "vkey00");
         const PageId root = t.record().root.load();
         const PageId right = node_of(t, root).index().pointers[1];
         ebr::Guard guard;
         auto parent = t.pc().load_page(root, guard);
         EXPECT_TRUE(parent && *parent);
         auto marked = pagecache::link(t.pc(), root, make_view(root, **parent),
                                       ParentMergeIntention{right}, guard);
         EXPECT_TRUE(marked && marked->ok());
         return keys;
       }},
      {"a split whose parent lacks the separator",
       [](TestTree& t) {
         std::vector<std::string> keys = fill_one_leaf(t);
         ebr::Guard guard;
         auto leaf = read_view(t.record(), t.first_leaf(), guard);
         EXPECT_TRUE(leaf && *leaf);
         auto [left, right] = (**leaf)->split_in_two();
         auto allocated = t.pc().allocate_page(PageContent{std::move(right)}, guard);
         EXPECT_TRUE(allocated);
         left.next = allocated->first;
         auto swapped =
             pagecache::replace(t.pc(), t.first_leaf(), (*leaf)->node_view, std::move(left), guard);
         EXPECT_TRUE(swapped && swapped->ok());
         return keys;
       }},
  };
  const std::pair<int, const char*> errors[] = {{ENOSPC, "No space left on device (os error 28)"},
                                                {EROFS, "Read-only file system (os error 30)"}};
  for (const Case& c : cases) {
    for (const auto& [errno_value, text] : errors) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, text));
      auto env = std::make_shared<FaultEnv>();
      TestTree t(TestPageCacheOptions{.env = env});
      const std::vector<std::string> keys = c.prepare(t);
      env->inject(Fault(FileOp::Write).in("db").with_errno(errno_value));
      auto flushed = t.store().log().flush();
      ASSERT_FALSE(flushed);
      EXPECT_EQ(flushed.error().to_string(), fmt::format("IO error: {}", text));

      Tree& tree = t.tree();
      for (const auto& k : keys) EXPECT_EQ(get(tree, k), "v" + k) << k;
      EXPECT_EQ(scan_forward(tree), keys);
      std::vector<std::string> backward(keys.rbegin(), keys.rend());
      EXPECT_EQ(scan_backward(tree), backward);
      EXPECT_EQ(scan_counted(tree, 3),
                std::vector<std::string>(backward.begin(), backward.begin() + 3));

      auto written = tree.insert("key99", "v");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().to_string(), fmt::format("IO error: {}", text));
    }
  }
}

// ---- sorted writes, leaf by leaf ----

using Entries = std::map<std::string, std::string>;

Entries entries_of(Tree& t) {
  Entries out;
  Iter it = t.iter();
  while (auto item = it.next()) {
    EXPECT_TRUE(*item) << item->error().to_string();
    if (!*item) break;
    out[(*item)->first.to_string()] = (*item)->second.to_string();
  }
  return out;
}

// Every leaf from the first along `next`: none above the size at which a
// search splits it and none with a longer chain of fragments than a read
// combines, as single writes leave them.
void expect_leaves_in_bounds(TestTree& t, const char* what) {
  std::optional<PageId> cursor = t.first_leaf();
  while (cursor) {
    const Node leaf = node_of(t, *cursor);
    EXPECT_LE(leaf.size(), kLeafSplitAbove + 1) << what << ": leaf " << *cursor;
    EXPECT_LE(record_of(t.pc(), *cursor)->fragments.size(), kMaxPageFragments)
        << what << ": leaf " << *cursor;
    cursor = leaf.next;
  }
}

std::string numbered(int i) {
  return fmt::format("sale-{:05}", i);
}

// A value of `size` bytes: above 22 it is held in a shared buffer.
std::string value_for(int i, std::size_t size) {
  std::string v = fmt::format("v{}-", i);
  while (v.size() < size) v += static_cast<char>('a' + v.size() % 26);
  return v;
}

// The writes a case makes, in key order, each key once (none: remove).
using SortedCaseWrites = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Batches of sorted keys against a model: what the tree holds after them,
// what each write replaced, and how many leaf searches and page swaps they
// took (one of each per leaf they change, where single writes take one per
// key; a leaf they fill is split by the next search, which swaps more pages).
TEST(TreeSortedWrites, WriteLeafByLeafAgainstAModel) {
  struct Case {
    const char* what;
    std::vector<int> before;  // keys numbered() present before, valued "old"
    SortedCaseWrites writes;
    std::size_t searches;  // exactly, or at most when `at_most`
    std::size_t swaps;
    bool at_most = false;
  };
  auto range = [](int from, int to, int step = 1) {
    std::vector<int> out;
    for (int i = from; i < to; i += step) out.push_back(i);
    return out;
  };
  std::vector<Case> cases;
  {
    Case c{"sixteen new keys into one empty leaf", {}, {}, 1, 1};
    for (int i = 0; i < 16; ++i) c.writes.emplace_back(numbered(i), value_for(i, 8 + i * 3));
    cases.push_back(c);
  }
  {
    Case c{"changes, removals and unchanged writes in one leaf", range(0, 16), {}, 1, 1};
    c.writes = {{numbered(1), "new"},          {numbered(3), std::nullopt},
                {numbered(5), "old"},          {numbered(6), value_for(6, 40)},
                {numbered(6) + "a", "added"},  {numbered(9), std::nullopt},
                {numbered(15), std::nullopt}, {numbered(15) + "z", std::nullopt}};
    cases.push_back(c);
  }
  {
    Case c{"nothing changed: no swap", range(0, 16), {}, 1, 0};
    c.writes = {{numbered(2), "old"}, {numbered(4) + "x", std::nullopt}, {numbered(7), "old"}};
    cases.push_back(c);
  }
  {
    Case c{"one key in each of twenty leaves", range(0, 1000), {}, 20, 20};
    for (int i = 0; i < 1000; i += 50) c.writes.emplace_back(numbered(i), value_for(i, 30));
    cases.push_back(c);
  }
  {
    // Single writes: 300 searches. Each leaf takes keys until it holds 17,
    // and the next search splits it.
    Case c{"three hundred new keys in order split the leaves they fill", {}, {}, 40, 0, true};
    c.swaps = 4 * 40;  // a search's split swaps up to three pages, the writes one
    for (int i = 0; i < 300; ++i) c.writes.emplace_back(numbered(i), value_for(i, 10 + i % 30));
    cases.push_back(c);
  }
  {
    // Single writes: 400 searches, and leaves emptied below 4 keys merge
    // into their left siblings as a later search passes them.
    Case c{"removals, changes and new keys mixed across leaves", range(0, 600, 2), {}, 100, 0,
           true};
    c.swaps = 4 * 100;
    for (int i = 0; i < 600; ++i) {
      if (i % 2 == 0 && i % 3 == 0) {
        c.writes.emplace_back(numbered(i), std::nullopt);
      } else if (i % 2 == 0) {
        c.writes.emplace_back(numbered(i), value_for(i, 25));
      } else if (i % 3 == 0) {
        c.writes.emplace_back(numbered(i), value_for(i, 5));
      }
    }
    cases.push_back(c);
  }

  for (const Case& c : cases) {
    // Segments large enough that no cleaning moves a page meanwhile.
    TestTree t(TestPageCacheOptions{.segment_size = 1 << 20});
    Tree& tree = t.tree();
    Entries model;
    for (int i : c.before) {
      insert(tree, numbered(i), "old");
      model[numbered(i)] = "old";
    }
    std::vector<IVec> keys;
    std::vector<std::optional<IVec>> values;
    for (const auto& [k, v] : c.writes) {
      keys.push_back(IVec::from_slice(k));
      values.push_back(v ? std::optional<IVec>(IVec::from_slice(*v)) : std::nullopt);
    }
    std::vector<KeyWrite> writes;
    for (std::size_t i = 0; i < keys.size(); ++i) writes.push_back(KeyWrite{&keys[i], &values[i]});
    std::vector<std::optional<IVec>> previous(writes.size());

    std::size_t swaps = 0;
    t.pc().set_before_swap_hook([&](PageId) { ++swaps; });
    const std::uint64_t searches_before = leaf_searches_on_this_thread();
    std::size_t done = 0;
    {
      ebr::Guard guard;
      ASSERT_TRUE(write_sorted(t.record(), writes, previous, done, guard)) << c.what;
    }
    const std::uint64_t searches = leaf_searches_on_this_thread() - searches_before;
    t.pc().set_before_swap_hook(nullptr);

    EXPECT_EQ(done, writes.size()) << c.what;
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      const auto& [k, v] = c.writes[i];
      const auto it = model.find(k);
      const std::optional<std::string> was =
          it == model.end() ? std::nullopt : std::optional<std::string>(it->second);
      EXPECT_EQ(previous[i] ? std::optional<std::string>(previous[i]->to_string()) : std::nullopt,
                was)
          << c.what << ": " << k;
      if (v) {
        model[k] = *v;
      } else {
        model.erase(k);
      }
    }
    EXPECT_EQ(entries_of(tree), model) << c.what;
    if (c.at_most) {
      EXPECT_LE(searches, c.searches) << c.what;
      EXPECT_LE(swaps, c.swaps) << c.what;
    } else {
      EXPECT_EQ(searches, c.searches) << c.what;
      EXPECT_EQ(swaps, c.swaps) << c.what;
    }
    expect_leaves_in_bounds(t, c.what);
    // The leaves it left are what the next searches work on as usual.
    for (const auto& [k, v] : model) EXPECT_EQ(get(tree, k), v) << c.what;
  }
}

// A leaf's changes are logged as the deltas single writes log, while the
// page's chain stays short enough; past that the leaf is written whole.
TEST(TreeSortedWrites, ALeafsChangesAreItsDeltasUntilTheChainIsFull) {
  struct Case {
    const char* what;
    int single;   // single writes before: each one more fragment
    int sorted;   // new keys then written as one sorted run
    std::size_t fragments;
  };
  const std::vector<Case> cases = {
      {"a run onto a base alone", 0, 5, 6},
      {"a run that fills the chain", 4, 5, 10},
      {"a run one past it: the whole node", 5, 5, 1},
  };
  for (const Case& c : cases) {
    TestTree t;
    Tree& tree = t.tree();
    for (int i = 0; i < c.single; ++i) insert(tree, numbered(i), "v");
    std::vector<IVec> keys;
    std::vector<std::optional<IVec>> values;
    for (int i = 0; i < c.sorted; ++i) {
      keys.push_back(IVec::from_slice(numbered(100 + i)));
      values.emplace_back(IVec::from_slice(value_for(i, 30)));
    }
    std::vector<KeyWrite> writes;
    for (std::size_t i = 0; i < keys.size(); ++i) writes.push_back(KeyWrite{&keys[i], &values[i]});
    std::vector<std::optional<IVec>> previous(writes.size());
    std::size_t done = 0;
    {
      ebr::Guard guard;
      ASSERT_TRUE(write_sorted(t.record(), writes, previous, done, guard)) << c.what;
    }
    const PageRecord* record = record_of(t.pc(), t.first_leaf());
    EXPECT_EQ(record->fragments.size(), c.fragments) << c.what;
    EXPECT_EQ(node_of(t, t.first_leaf()).size(), static_cast<std::size_t>(c.single + c.sorted))
        << c.what;
    // What the log holds of the page reads back as the node in memory.
    for (std::size_t i = 1; i < record->fragments.size(); ++i) {
      auto read = t.pc().read_fragment(t.first_leaf(), record->fragments[i].lsn,
                                       record->fragments[i].location);
      ASSERT_TRUE(read) << c.what;
      ASSERT_TRUE(read->is_link()) << c.what;
      const Link& link = std::get<Link>(read->value);
      ASSERT_TRUE(std::holds_alternative<LinkSet>(link)) << c.what;
    }
  }
}

// A sorted run can empty a leaf and its neighbours in one go, which single
// writes never do (each search merges a leaf once it is below four keys): the
// next searches then join empty leaves, and scans in both directions cross
// them.
TEST(TreeSortedWrites, LeavesEmptiedTogetherJoinAndScanInBothDirections) {
  struct Case {
    const char* what;
    int stored;            // keys numbered() 0.. stored before, in order
    int from, to;          // the run removes [from, to)
    std::vector<int> put;  // and puts these keys
  };
  const std::vector<Case> cases = {
      {"both leaves of a split emptied", 17, 0, 17, {}},
      {"a leaf and its right neighbour emptied", 40, 0, 20, {}},
      {"two middle leaves emptied", 60, 9, 40, {}},
      {"every leaf of a grown tree emptied", 400, 0, 400, {}},
      {"every leaf emptied but a key put in the middle", 200, 0, 200, {117}},
      {"the last leaves emptied", 120, 60, 120, {}},
  };
  for (const Case& c : cases) {
    TestTree t(TestPageCacheOptions{.segment_size = 1 << 20});
    Tree& tree = t.tree();
    Entries model;
    for (int i = 0; i < c.stored; ++i) {
      insert(tree, numbered(i), value_for(i, 30));
      model[numbered(i)] = value_for(i, 30);
    }
    std::vector<IVec> keys;
    std::vector<std::optional<IVec>> values;
    for (int i = c.from; i < c.to; ++i) {
      keys.push_back(IVec::from_slice(numbered(i)));
      const bool put = std::find(c.put.begin(), c.put.end(), i) != c.put.end();
      values.push_back(put ? std::optional<IVec>(IVec::from_slice("new")) : std::nullopt);
      if (put) {
        model[numbered(i)] = "new";
      } else {
        model.erase(numbered(i));
      }
    }
    std::vector<KeyWrite> writes;
    for (std::size_t i = 0; i < keys.size(); ++i) writes.push_back(KeyWrite{&keys[i], &values[i]});
    std::vector<std::optional<IVec>> previous(writes.size());
    std::size_t done = 0;
    {
      ebr::Guard guard;
      ASSERT_TRUE(write_sorted(t.record(), writes, previous, done, guard)) << c.what;
    }
    std::vector<std::string> forward;
    for (const auto& [k, v] : model) forward.push_back(k);
    const std::vector<std::string> backward(forward.rbegin(), forward.rend());
    // A backward scan first: its descents are the ones that join the emptied
    // leaves.
    EXPECT_EQ(scan_backward(tree), backward) << c.what;
    EXPECT_EQ(scan_forward(tree), forward) << c.what;
    EXPECT_EQ(entries_of(tree), model) << c.what;
    for (int i = c.from; i < c.to; ++i) {
      if (!model.contains(numbered(i))) {
        EXPECT_EQ(get(tree, numbered(i)), std::nullopt) << c.what;
      }
    }
    EXPECT_EQ(scan_backward(tree), backward) << c.what << ", after the joins";
    // The joined leaves take new keys again.
    for (int i = c.from; i < c.to; i += 3) {
      insert(tree, numbered(i), "again");
      model[numbered(i)] = "again";
    }
    EXPECT_EQ(entries_of(tree), model) << c.what << ", refilled";
    expect_leaves_in_bounds(t, c.what);
  }
}

TEST(TreeClear, RemovesEveryKey) {
  TestTree t;
  Tree& tree = t.tree();
  EXPECT_TRUE(tree.clear());
  for (std::uint32_t i = 0; i < 300; ++i) insert(tree, be32(i), "v");
  EXPECT_TRUE(tree.clear());
  EXPECT_TRUE(scan_forward(tree).empty());
  insert(tree, "x", "1");
  insert(tree, "y", "2");
  EXPECT_EQ(scan_forward(tree), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace kovra
