// Write batches through the public interface: what a batch writes, what it
// refuses, a failure that takes its writes back, readers on other threads,
// and above all what a reopen finds of a batch cut anywhere in the log.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <kovra/kovra.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fault_env.hpp"
#include "file_bytes.hpp"
#include "pagecache/header.hpp"
#include "pagecache/segment_header.hpp"
#include "serialization.hpp"
#include "store_contents.hpp"
#include "temp_dir.hpp"
#include "tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// Small segments, so that a batch of a few kilobytes crosses one, and a
// blob threshold of under a kilobyte.
constexpr std::uint64_t kSeg = 4096;

Config config_at(const fs::path& path, std::uint64_t segment_size = kSeg) {
  Config cfg;
  cfg.path(path).segment_size(segment_size).flush_every_ms(std::nullopt);
  return cfg;
}

Tree tree(const Db& db, const std::string& name) {
  auto t = db.open_tree(name);
  EXPECT_TRUE(t.has_value());
  return *t;
}

std::string get(const Tree& t, const std::string& key) {
  auto v = t.get(key);
  EXPECT_TRUE(v.has_value());
  return v.has_value() && v->has_value() ? (*v)->to_string() : std::string("<none>");
}

// One message as the log holds it.
struct Logged {
  LogOffset offset = 0;
  Lsn lsn = 0;
  MessageKind kind = MessageKind::Corrupted;
  std::size_t len = 0;  // header and payload
  std::vector<std::uint8_t> payload;
};

// The valid messages of every segment of a log file, in Lsn order (the
// caps that close segments left out).
std::vector<Logged> logged_messages(const std::vector<std::uint8_t>& db, std::uint64_t seg) {
  std::map<Lsn, LogOffset> segments;
  for (LogOffset off = 0; off + kSegHeaderLen <= db.size(); off += seg) {
    auto h = read_segment_header(std::span(db).subspan(off, kSegHeaderLen));
    if (h && h->ok) segments[h->lsn] = off;
  }
  std::vector<Logged> out;
  for (const auto& [base, off] : segments) {
    std::size_t pos = kSegHeaderLen;
    while (pos + kMaxMsgHeaderLen <= seg && off + pos < db.size()) {
      const auto window = std::span(db).subspan(off + pos, std::min<std::size_t>(128, db.size() - off - pos));
      MessageHeader h;
      std::size_t header_len = 0;
      if (!decode_header(window, h, header_len)) break;
      if (h.kind == MessageKind::Corrupted || h.kind == MessageKind::Cap) break;
      if (pos + header_len + h.len > seg || off + pos + header_len + h.len > db.size()) break;
      const auto payload = std::span(db).subspan(off + pos + header_len, h.len);
      if (message_check_value(window.first(header_len), payload) != h.crc32) break;
      if (h.segment_number != static_cast<std::uint64_t>(base) / seg) break;
      out.push_back(Logged{off + pos, base + static_cast<Lsn>(pos), h.kind, header_len + h.len,
                           std::vector<std::uint8_t>(payload.begin(), payload.end())});
      pos += header_len + h.len;
    }
  }
  return out;
}

Lsn manifest_reach(const Logged& m) {
  SliceReader r(m.payload);
  return static_cast<Lsn>(*r.u64());
}

std::string value_of(const std::string& what, int i, std::size_t size) {
  std::string v = what + "-" + std::to_string(i) + "-";
  while (v.size() < size) v += static_cast<char>('a' + (i * 7 + v.size()) % 26);
  return v;
}

std::string key_of(int i) {
  return "k" + std::to_string(100 + i);
}

TEST(Batch, AppliesEveryWriteOfEveryTreeAndKeepsItAcrossAReopen) {
  TempDir dir;
  const Config cfg = config_at(dir / "store");
  {
    auto db = cfg.open();
    ASSERT_TRUE(db.has_value());
    Tree a = tree(*db, "a");
    Tree b = tree(*db, "b");
    ASSERT_TRUE(a.insert("kept", "1").has_value());
    ASSERT_TRUE(a.insert("changed", "old").has_value());
    ASSERT_TRUE(b.insert("removed", "old").has_value());

    Batch batch;
    batch.insert(a, "changed", "new");
    batch.remove(b, "removed");
    batch.insert(b, "added", "x");
    batch.insert(a, "twice", "first");
    batch.insert(a, "twice", "second");  // the later write of a key wins
    batch.remove(a, "never there");
    EXPECT_EQ(batch.size(), 6u);
    ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
    const StoreContents want{{"a", {{"changed", "new"}, {"kept", "1"}, {"twice", "second"}}},
                        {"b", {{"added", "x"}}}};
    EXPECT_EQ(store_contents(*db, {"a", "b"}), want);
    ASSERT_TRUE(db->flush().has_value());
  }
  auto db = cfg.open();
  ASSERT_TRUE(db.has_value());
  const StoreContents want{{"a", {{"changed", "new"}, {"kept", "1"}, {"twice", "second"}}},
                      {"b", {{"added", "x"}}}};
  EXPECT_EQ(store_contents(*db, {"a", "b"}), want);
  // An empty batch writes nothing and succeeds.
  EXPECT_TRUE(db->apply_batch(Batch()).has_value());
}

// What a cache over a tree relies on holds for a batch as for plain writes:
// each tree's write count moves once for every key of it that the batch
// changes, not for a write of the value already stored nor a removal of an
// absent key, and it moves for a batch that fails (its writes tried and
// taken back).
TEST(Batch, MovesEachTreesWriteCountByTheKeysItChanges) {
  TempDir dir;
  auto env = std::make_shared<FaultEnv>();
  Config cfg = config_at(dir / "store");
  cfg.env(env);
  auto db = cfg.open();
  ASSERT_TRUE(db.has_value());
  Tree a = tree(*db, "a");
  Tree b = tree(*db, "b");
  Tree untouched = tree(*db, "c");
  ASSERT_TRUE(a.insert("same", "1").has_value());
  ASSERT_TRUE(a.insert("changed", "old").has_value());
  ASSERT_TRUE(b.insert("removed", "old").has_value());
  ASSERT_TRUE(untouched.insert("k", "v").has_value());
  const std::string big(2000, 'B');  // above the blob threshold: a blob file

  struct Case {
    const char* what;
    std::function<void(Batch&)> fill;
    std::uint64_t moves_a;
    std::uint64_t moves_b;
    bool fails = false;
  };
  const std::vector<Case> cases = {
      {"one new key (logged as a plain write)", [&](Batch& x) { x.insert(a, "new", "1"); }, 1, 0},
      {"a change, a removal, an addition",
       [&](Batch& x) {
         x.insert(a, "changed", "new");
         x.remove(b, "removed");
         x.insert(b, "added", "x");
       },
       1, 2},
      {"the values already stored and absent keys removed",
       [&](Batch& x) {
         x.insert(a, "same", "1");
         x.insert(a, "changed", "new");
         x.remove(b, "never there");
         x.remove(a, "removed");
       },
       0, 0},
      {"changes among writes that change nothing",
       [&](Batch& x) {
         x.insert(a, "same", "1");
         x.insert(a, "same2", "2");
         x.remove(b, "added");
         x.remove(b, "never there");
       },
       1, 1},
  };
  for (const Case& c : cases) {
    Batch batch;
    c.fill(batch);
    const std::uint64_t before_a = a.write_count();
    const std::uint64_t before_b = b.write_count();
    const std::uint64_t before_c = untouched.write_count();
    ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value()) << c.what;
    EXPECT_EQ(a.write_count() - before_a, c.moves_a) << c.what;
    EXPECT_EQ(b.write_count() - before_b, c.moves_b) << c.what;
    EXPECT_EQ(untouched.write_count(), before_c) << c.what;
  }

  // A failed batch leaves the trees as they were, but it did change them
  // meanwhile: the counts of both moved.
  env->inject(Fault(FileOp::Open).under("blobs").with_errno(ENOSPC).times(1));
  Batch failing;
  failing.insert(a, "changed", "newer");
  failing.insert(b, "big", big);
  const std::uint64_t before_a = a.write_count();
  const std::uint64_t before_b = b.write_count();
  const StoreContents contents = store_contents(*db, {"a", "b"});
  ASSERT_FALSE(db->apply_batch(std::move(failing)).has_value());
  EXPECT_EQ(store_contents(*db, {"a", "b"}), contents);
  EXPECT_NE(a.write_count(), before_a);
  EXPECT_NE(b.write_count(), before_b);
}

TEST(Batch, NamingATreeOfAnotherStoreIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  auto one = config_at(dir / "one").open();
  auto other = config_at(dir / "other").open();
  ASSERT_TRUE(one.has_value() && other.has_value());
  Tree mine = tree(*one, "t");
  Tree theirs = tree(*other, "t");
  Batch batch;
  batch.insert(mine, "k", "v");
  batch.insert(theirs, "k", "v");
  auto r = one->apply_batch(std::move(batch));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::Unsupported>());
  EXPECT_EQ(get(mine, "k"), "<none>");
  EXPECT_EQ(get(theirs, "k"), "<none>");
}

// A batch of one write is that write: the log holds the same bytes as after a
// plain insert (no manifest).
TEST(Batch, OfOneWriteLogsExactlyWhatThePlainWriteLogs) {
  TempDir dir;
  for (const char* name : {"plain", "batch"}) {
    auto db = config_at(dir / name).open();
    ASSERT_TRUE(db.has_value());
    Tree t = tree(*db, "t");
    if (std::string(name) == "plain") {
      ASSERT_TRUE(t.insert("k", "v").has_value());
    } else {
      Batch batch;
      batch.insert(t, "k", "v");
      ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
    }
    ASSERT_TRUE(db->flush().has_value());
  }
  EXPECT_EQ(read_file_bytes(dir / "plain" / "db"), read_file_bytes(dir / "batch" / "db"));
}

TEST(Batch, AWriteThatFailsTakesBackTheOnesBeforeIt) {
  TempDir dir;
  auto env = std::make_shared<FaultEnv>();
  Config cfg = config_at(dir / "store");
  cfg.env(env);
  const std::string big(2000, 'B');  // above the blob threshold: a blob file
  {
    auto db = cfg.open();
    ASSERT_TRUE(db.has_value());
    Tree a = tree(*db, "a");
    Tree b = tree(*db, "b");
    ASSERT_TRUE(a.insert("k1", "old").has_value());
    ASSERT_TRUE(db->flush().has_value());

    env->inject(Fault(FileOp::Open).under("blobs").with_errno(ENOSPC).times(1));
    Batch batch;
    batch.insert(a, "k1", "new");
    batch.insert(b, "k2", "new");
    batch.remove(a, "k1");
    batch.insert(b, "big", big);
    batch.insert(a, "k3", "never written");
    auto r = db->apply_batch(std::move(batch));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<Error::Io>()) << r.error().to_string();
    const StoreContents before{{"a", {{"k1", "old"}}}, {"b", {}}};
    EXPECT_EQ(store_contents(*db, {"a", "b"}), before);

    // The store writes on: the same batch again goes in whole.
    Batch again;
    again.insert(a, "k1", "new");
    again.insert(b, "big", big);
    ASSERT_TRUE(db->apply_batch(std::move(again)).has_value());
    ASSERT_TRUE(db->flush().has_value());
  }
  auto db = config_at(dir / "store").open();
  ASSERT_TRUE(db.has_value());
  const StoreContents after{{"a", {{"k1", "new"}}}, {"b", {{"big", big}}}};
  EXPECT_EQ(store_contents(*db, {"a", "b"}), after);
}

// A cache so small that every write names pages to page out: pages the batch
// writes stay in memory until it is in the log, and pages written just
// before it (not yet flushed) are read back from the log meanwhile.
TEST(Batch, AppliesWhileTheCacheKeepsPagingOut) {
  TempDir dir;
  Config cfg = config_at(dir / "store");
  cfg.cache_capacity(256);
  StoreContents want;
  {
    auto db = cfg.open();
    ASSERT_TRUE(db.has_value());
    Tree a = tree(*db, "a");
    Tree b = tree(*db, "b");
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE((i % 2 ? a : b).insert(key_of(i), value_of("v", i, 40)).has_value());
      want[i % 2 ? "a" : "b"][key_of(i)] = value_of("v", i, 40);
      if (i == 250) {
        ASSERT_TRUE(db->flush().has_value());
      }
    }
    Batch batch;
    for (int i = 0; i < 300; i += 3) {
      batch.insert(i % 2 ? a : b, key_of(i), value_of("w", i, 40));
      want[i % 2 ? "a" : "b"][key_of(i)] = value_of("w", i, 40);
    }
    ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
    EXPECT_EQ(store_contents(*db, {"a", "b"}), want);
    ASSERT_TRUE(db->flush().has_value());
  }
  auto db = cfg.open();
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(store_contents(*db, {"a", "b"}), want);
}

// The writes of one key in a batch leave what making them in order leaves:
// the last one wins, in each tree on its own.
TEST(Batch, TheLastWriteOfAKeyWins) {
  struct Case {
    const char* what;
    std::function<void(Batch&, const Tree&, const Tree&)> fill;
    StoreContents want;
  };
  const std::vector<Case> cases = {
      {"two puts",
       [](Batch& x, const Tree& a, const Tree&) {
         x.insert(a, "k", "1");
         x.insert(a, "k", "2");
       },
       {{"a", {{"k", "2"}, {"kept", "old"}}}, {"b", {{"kept", "old"}}}}},
      {"a put and then a removal",
       [](Batch& x, const Tree& a, const Tree&) {
         x.insert(a, "k", "1");
         x.remove(a, "k");
       },
       {{"a", {{"kept", "old"}}}, {"b", {{"kept", "old"}}}}},
      {"a removal of a stored key and then a put",
       [](Batch& x, const Tree& a, const Tree&) {
         x.remove(a, "kept");
         x.insert(a, "kept", "again");
       },
       {{"a", {{"kept", "again"}}}, {"b", {{"kept", "old"}}}}},
      {"the same key in two trees, among other keys",
       [](Batch& x, const Tree& a, const Tree& b) {
         x.insert(b, "k", "b1");
         x.insert(a, "k", "a1");
         x.insert(a, "j", "a");
         x.insert(b, "k", "b2");
         x.remove(b, "kept");
         x.insert(a, "k", "a2");
         x.insert(a, "l", "a");
         x.insert(b, "k", "b3");
       },
       {{"a", {{"j", "a"}, {"k", "a2"}, {"kept", "old"}, {"l", "a"}}}, {"b", {{"k", "b3"}}}}},
      {"three puts, the last one the stored value",
       [](Batch& x, const Tree& a, const Tree&) {
         x.insert(a, "kept", "1");
         x.insert(a, "kept", "2");
         x.insert(a, "kept", "old");
       },
       {{"a", {{"kept", "old"}}}, {"b", {{"kept", "old"}}}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    {
      auto db = config_at(dir / "store").open();
      ASSERT_TRUE(db.has_value());
      Tree a = tree(*db, "a");
      Tree b = tree(*db, "b");
      ASSERT_TRUE(a.insert("kept", "old").has_value());
      ASSERT_TRUE(b.insert("kept", "old").has_value());
      Batch batch;
      c.fill(batch, a, b);
      ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value()) << c.what;
      EXPECT_EQ(store_contents(*db, {"a", "b"}), c.want) << c.what;
      ASSERT_TRUE(db->flush().has_value());
    }
    auto db = config_at(dir / "store").open();
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(store_contents(*db, {"a", "b"}), c.want) << c.what << ", reopened";
  }
}

// Random batches over two trees against a model: puts of short and long
// values, removals of stored and absent keys, and the same key more than
// once; the store is reopened every few batches. 300 batches, 2,000 with
// KOVRA_LONG_TESTS set.
TEST(Batch, AgreesWithAModelOverRandomBatchesAndReopens) {
  const int batches = std::getenv("KOVRA_LONG_TESTS") != nullptr ? 2000 : 300;
  TempDir dir;
  Config cfg = config_at(dir / "store", 32768);
  std::mt19937 rng(61);
  StoreContents model{{"a", {}}, {"b", {}}};
  std::optional<Db> db = *cfg.open();
  for (int n = 0; n < batches; ++n) {
    {
      // The store closes only once no tree handle of it is left: the
      // handles live in this block.
      Batch batch;
      Tree a = tree(*db, "a");
      Tree b = tree(*db, "b");
      const int writes = 2 + static_cast<int>(rng() % 80);
      // A narrow key range makes duplicates and runs in one leaf; a wide one
      // spreads the batch over many leaves.
      const int span = rng() % 2 ? 40 : 2000;
      for (int w = 0; w < writes; ++w) {
        const bool in_a = rng() % 3 != 0;
        const std::string name = in_a ? "a" : "b";
        const std::string key = fmt::format("sale-{:05}", rng() % span);
        if (rng() % 4 == 0) {
          batch.remove(in_a ? a : b, key);
          model[name].erase(key);
        } else {
          const std::string v = value_of(key, n, rng() % 3 ? 10 : 60);
          batch.insert(in_a ? a : b, key, v);
          model[name][key] = v;
        }
      }
      ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value()) << "batch " << n;
    }
    if (n % 25 == 0) {
      ASSERT_EQ(store_contents(*db, {"a", "b"}), model) << "batch " << n;
    }
    if (n % 100 == 99) {
      ASSERT_TRUE(db->flush().has_value());
      db.reset();
      auto reopened = cfg.open();
      ASSERT_TRUE(reopened.has_value()) << reopened.error().to_string();
      db = std::move(*reopened);
      ASSERT_EQ(store_contents(*db, {"a", "b"}), model) << "reopened after batch " << n;
    }
  }
  EXPECT_EQ(store_contents(*db, {"a", "b"}), model);
}

// The keys of a tree read backward, last first. A scan that meets an error
// fails the calling test and is cut short.
std::vector<std::string> keys_backward(const Tree& t) {
  std::vector<std::string> keys;
  Iter it = t.iter();
  while (auto item = it.next_back()) {
    EXPECT_TRUE(*item) << item->error().to_string();
    if (!*item) break;
    keys.push_back((*item)->first.to_string());
  }
  return keys;
}

// Batches that remove whole runs of keys, as a rewrite of a store's blocks
// does, empty a leaf and its neighbours at once; the next descents join those
// leaves, a backward scan's among them. Random runs of removals and puts
// against a model, read backward first after each batch, and across
// reopens. 200 batches, 1,500 with KOVRA_LONG_TESTS set.
TEST(Batch, RunsOfRemovalsThatEmptyLeavesAgreeWithAModelInBothDirections) {
  const int batches = std::getenv("KOVRA_LONG_TESTS") != nullptr ? 1500 : 200;
  constexpr int kKeys = 600;
  TempDir dir;
  Config cfg = config_at(dir / "store", 32768);
  std::mt19937 rng(64);
  std::map<std::string, std::string> model;
  std::optional<Db> db = *cfg.open();
  {
    Batch fill;
    Tree a = tree(*db, "a");
    for (int i = 0; i < kKeys; ++i) {
      fill.insert(a, key_of(i), value_of(key_of(i), 0, 30));
      model[key_of(i)] = value_of(key_of(i), 0, 30);
    }
    ASSERT_TRUE(db->apply_batch(std::move(fill)).has_value());
  }
  for (int n = 1; n <= batches; ++n) {
    {
      Batch batch;
      Tree a = tree(*db, "a");
      const int from = static_cast<int>(rng() % kKeys);
      const int to = std::min(kKeys, from + 10 + static_cast<int>(rng() % 110));
      for (int i = from; i < to; ++i) {
        batch.remove(a, key_of(i));
        model.erase(key_of(i));
      }
      // Puts in a run of their own, which may overlap the removals (a later
      // write of a key wins).
      const int put_from = static_cast<int>(rng() % kKeys);
      const int put_to = std::min(kKeys, put_from + static_cast<int>(rng() % 80));
      for (int i = put_from; i < put_to; ++i) {
        if (rng() % 2 == 0) continue;
        const std::string v = value_of(key_of(i), n, rng() % 3 ? 10 : 60);
        batch.insert(a, key_of(i), v);
        model[key_of(i)] = v;
      }
      ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value()) << "batch " << n;
      std::vector<std::string> backward;
      for (auto it = model.rbegin(); it != model.rend(); ++it) backward.push_back(it->first);
      ASSERT_EQ(keys_backward(a), backward) << "batch " << n;
      ASSERT_EQ(store_contents(*db, {"a"}), (StoreContents{{"a", model}})) << "batch " << n;
    }
    if (n % 50 == 0) {
      ASSERT_TRUE(db->flush().has_value());
      db.reset();
      auto reopened = cfg.open();
      ASSERT_TRUE(reopened.has_value()) << reopened.error().to_string();
      db = std::move(*reopened);
      ASSERT_EQ(store_contents(*db, {"a"}), (StoreContents{{"a", model}}))
          << "reopened after batch " << n;
    }
  }
}

// A batch searches once for each leaf it changes, not once for each key, and
// logs each changed key as the delta a single write logs.
TEST(Batch, SearchesOnceForEachLeafAndLogsADeltaForEachKey) {
  TempDir dir;
  auto db = config_at(dir / "store", 1 << 20).open();
  ASSERT_TRUE(db.has_value());
  Tree a = tree(*db, "a");
  Tree b = tree(*db, "b");
  ASSERT_TRUE(db->flush().has_value());
  const std::size_t logged_before =
      logged_messages(read_file_bytes(dir / "store" / "db"), 1 << 20).size();

  // Five new keys in each tree's one leaf, in no order, one of them twice.
  Batch batch;
  for (int i : {3, 1, 4, 0, 2}) {
    batch.insert(a, key_of(i), value_of("a", i, 30));
    batch.insert(b, key_of(i), value_of("b", i, 30));
  }
  batch.insert(a, key_of(4), "again");
  const std::uint64_t searches = leaf_searches_on_this_thread();
  ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
  EXPECT_EQ(leaf_searches_on_this_thread() - searches, 2u);
  ASSERT_TRUE(db->flush().has_value());

  const std::vector<Logged> logged = logged_messages(read_file_bytes(dir / "store" / "db"), 1 << 20);
  ASSERT_EQ(logged.size(), logged_before + 11);
  EXPECT_EQ(logged[logged_before].kind, MessageKind::BatchManifest);
  for (std::size_t i = logged_before + 1; i < logged.size(); ++i) {
    EXPECT_EQ(logged[i].kind, MessageKind::InlineLink) << i;
  }
  EXPECT_EQ(get(a, key_of(4)), "again");

  // Every third key of a tree of 800 grown in order (leaves of 8 or 9
  // keys): about 90 searches, one per leaf, where single writes make 267.
  for (int i = 0; i < 800; ++i) ASSERT_TRUE(a.insert(key_of(1000 + i), "v").has_value());
  Batch spread;
  for (int i = 0; i < 800; i += 3) spread.insert(a, key_of(1000 + i), "w");
  const std::uint64_t spread_searches = leaf_searches_on_this_thread();
  ASSERT_TRUE(db->apply_batch(std::move(spread)).has_value());
  const std::uint64_t made = leaf_searches_on_this_thread() - spread_searches;
  EXPECT_GE(made, 800u / (kLeafSplitAbove + 1));
  EXPECT_LE(made, 800u / 8 + 2);
  EXPECT_EQ(get(a, key_of(1000 + 798)), "w");
  EXPECT_EQ(get(a, key_of(1000 + 797)), "v");
}

// A write that fails takes back the writes made before it, also those of
// its own leaf and of earlier leaves of the same tree.
TEST(Batch, AFailureInsideALeafsRunLeavesEveryLeafAsItWas) {
  struct Case {
    const char* what;
    std::vector<int> writes;  // keys of tree a written, in this order
    int failing;              // the one whose value goes to a blob file that fails
  };
  const std::vector<Case> cases = {
      {"the first key of a leaf's run", {5, 6, 7}, 5},
      {"the middle of a leaf's run", {5, 6, 7}, 6},
      {"a later leaf after earlier ones changed", {1, 30, 60, 61, 90}, 61},
      {"the last key, put in first", {90, 1, 30, 60}, 90},
  };
  const std::string big(2000, 'B');  // above the blob threshold: a blob file
  for (const Case& c : cases) {
    TempDir dir;
    auto env = std::make_shared<FaultEnv>();
    Config cfg = config_at(dir / "store");
    cfg.env(env);
    StoreContents before{{"a", {}}, {"b", {}}};
    {
      auto db = cfg.open();
      ASSERT_TRUE(db.has_value());
      Tree a = tree(*db, "a");
      Tree b = tree(*db, "b");
      for (int i = 0; i < 100; i += 2) {
        ASSERT_TRUE(a.insert(key_of(i), "old").has_value());
        before["a"][key_of(i)] = "old";
      }
      ASSERT_TRUE(b.insert("k", "old").has_value());
      before["b"]["k"] = "old";
      ASSERT_TRUE(db->flush().has_value());

      env->inject(Fault(FileOp::Open).under("blobs").with_errno(ENOSPC).times(1));
      Batch batch;
      batch.insert(b, "k", "new");
      for (int i : c.writes) {
        if (i == c.failing) {
          batch.insert(a, key_of(i), big);
        } else if (i % 2 == 0) {
          batch.remove(a, key_of(i));
        } else {
          batch.insert(a, key_of(i), "new");
        }
      }
      auto r = db->apply_batch(std::move(batch));
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_TRUE(r.error().is<Error::Io>()) << c.what;
      EXPECT_EQ(store_contents(*db, {"a", "b"}), before) << c.what;
      ASSERT_TRUE(db->flush().has_value());
    }
    auto db = config_at(dir / "store").open();
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(store_contents(*db, {"a", "b"}), before) << c.what << ", reopened";
  }
}

// A batch over many leaves of one tree is still seen whole or not at all:
// each batch sets every key to its number, and a reader that reads the keys
// in key order (the order a batch changes their leaves) never sees a later
// key older than an earlier one.
TEST(BatchConcurrent, ReadersSeeABatchOverManyLeavesWholeOrNotAtAll) {
  TempDir dir;
  auto db = config_at(dir / "store", 32768).open();
  ASSERT_TRUE(db.has_value());
  Tree a = tree(*db, "a");
  constexpr int kKeys = 120;  // some fifteen leaves
  constexpr int kBatches = 60;
  for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(a.insert(key_of(i), "0").has_value());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        int last = 0;
        for (int i = 0; i < kKeys; i += 7) {
          const int v = std::stoi(get(a, key_of(i)));
          if (v < last) torn.fetch_add(1);
          last = v;
        }
        reads.fetch_add(1);
      }
    });
  }
  for (int n = 1; n <= kBatches; ++n) {
    Batch batch;
    for (int i = kKeys; i-- > 0;) batch.insert(a, key_of(i), std::to_string(n));
    ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
  }
  const int seen = reads.load();
  while (reads.load() < seen + 2) std::this_thread::yield();
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(get(a, key_of(kKeys - 1)), std::to_string(kBatches));
}

TEST(BatchConcurrent, ReadersOnOtherThreadsSeeAllOfABatchOrNone) {
  TempDir dir;
  auto db = config_at(dir / "store", 32768).open();
  ASSERT_TRUE(db.has_value());
  Tree a = tree(*db, "a");
  Tree b = tree(*db, "b");
  constexpr int kBatches = 100;
  // Each batch sets x (in a), y (in b) and z (in a) to its number, in that
  // order. A reader that reads them in the same order sees x <= y <= z: a
  // batch seen through x is whole when y and z are read.
  for (auto [t, k] : {std::pair{&a, "x"}, std::pair{&b, "y"}, std::pair{&a, "z"}}) {
    ASSERT_TRUE(t->insert(k, "0").has_value());
  }
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        const int x = std::stoi(get(a, "x"));
        const int y = std::stoi(get(b, "y"));
        const int z = std::stoi(get(a, "z"));
        if (!(x <= y && y <= z)) torn.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }
  // A flusher of its own: flushes never stop inside a batch, nor wait for one.
  threads.emplace_back([&] {
    while (!done.load()) EXPECT_TRUE(db->flush().has_value());
  });
  for (int n = 1; n <= kBatches; ++n) {
    Batch batch;
    const std::string v = std::to_string(n);
    batch.insert(a, "x", v);
    batch.insert(b, "y", v);
    batch.insert(a, "z", v);
    ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
  }
  // At least one read after the last batch.
  const int seen = reads.load();
  while (reads.load() < seen + 2) std::this_thread::yield();
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(get(a, "z"), std::to_string(kBatches));
}

// A store whose log ends with one batch written over a segment boundary, with
// two values in blob files: the whole folder as it was left, the contents
// before the batch and after it, and the batch's messages in the log.
class BatchRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    pristine_ = dir_ / "pristine";
    const Config cfg = config_at(pristine_);
    auto db = cfg.open();
    ASSERT_TRUE(db.has_value());
    Tree a = tree(*db, "a");
    Tree b = tree(*db, "b");
    for (int i = 0; i < 20; ++i) {
      const std::string v = value_of("before", i, 30);
      ASSERT_TRUE((i % 2 ? a : b).insert(key_of(i), v).has_value());
      before_[i % 2 ? "a" : "b"][key_of(i)] = v;
    }
    before_["a"];
    before_["b"];
    ASSERT_TRUE(db->flush().has_value());

    after_ = before_;
    Batch batch;
    // Enough writes that the batch's messages cross a segment, although a
    // leaf that takes many of them is logged as one whole node.
    for (int i = 0; i < 70; ++i) {
      const std::string name = i % 3 ? "a" : "b";
      Tree& t = name == "a" ? a : b;
      if (i % 7 == 3) {
        batch.remove(t, key_of(i % 20));
        after_[name].erase(key_of(i % 20));
        continue;
      }
      // Two values go to blob files.
      const std::string v = value_of("batch", i, i == 11 || i == 29 ? 1500 : 90);
      batch.insert(t, key_of(i), v);
      after_[name][key_of(i)] = v;
    }
    ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
    ASSERT_TRUE(db->flush().has_value());
    EXPECT_EQ(store_contents(*db, {"a", "b"}), after_);

    const auto log = logged_messages(read_file_bytes(pristine_ / "db"), kSeg);
    auto m = std::find_if(log.begin(), log.end(),
                          [](const Logged& l) { return l.kind == MessageKind::BatchManifest; });
    ASSERT_NE(m, log.end());
    manifest_ = *m;
    for (auto it = m + 1; it != log.end(); ++it) batch_.push_back(*it);
    ASSERT_FALSE(batch_.empty());
    // The batch is the end of the log, and its manifest names its last byte.
    EXPECT_EQ(manifest_reach(manifest_),
              batch_.back().lsn + static_cast<Lsn>(batch_.back().len) - 1);
    // It crosses a segment boundary and holds blob messages.
    ASSERT_NE(batch_.front().lsn / static_cast<Lsn>(kSeg),
              batch_.back().lsn / static_cast<Lsn>(kSeg));
    ASSERT_TRUE(std::any_of(batch_.begin(), batch_.end(), [](const Logged& l) {
      return l.kind == MessageKind::BlobLink || l.kind == MessageKind::BlobNode;
    }));
  }

  // The folder as the batch left it, with `damage` done to its log; the
  // contents an open finds there, and the blob files it leaves.
  struct Reopened {
    StoreContents contents;
    std::vector<Lsn> blobs;
  };
  Reopened reopen_damaged(const std::function<void(std::vector<std::uint8_t>&)>& damage,
                          bool write_on = false) {
    const fs::path work = dir_ / "work";
    fs::remove_all(work);
    fs::copy(pristine_, work, fs::copy_options::recursive);
    std::vector<std::uint8_t> db_bytes = read_file_bytes(work / "db");
    damage(db_bytes);
    write_file_bytes(work / "db", db_bytes);
    Reopened out;
    {
      auto db = config_at(work).open();
      EXPECT_TRUE(db.has_value()) << db.error().to_string();
      if (!db) return out;
      out.contents = store_contents(*db, {"a", "b"});
      // Writing goes on after the open, and survives another.
      if (write_on) {
        Tree a = tree(*db, "a");
        EXPECT_TRUE(a.insert("later", "write").has_value());
        EXPECT_TRUE(db->flush().has_value());
      }
    }
    for (const auto& entry : fs::directory_iterator(work / "blobs")) {
      out.blobs.push_back(std::stoll(entry.path().filename().string()));
    }
    if (write_on) {
      auto db = config_at(work).open();
      EXPECT_TRUE(db.has_value());
      if (db) {
        EXPECT_EQ(get(tree(*db, "a"), "later"), "write");
      }
    }
    return out;
  }

  // The messages from `from` (an index into batch_) on, as never written.
  void zero_from(std::vector<std::uint8_t>& db, std::size_t from, std::size_t keep = 0) const {
    for (std::size_t i = from; i < batch_.size(); ++i) {
      const std::size_t skip = i == from ? keep : 0;
      std::fill_n(db.begin() + static_cast<std::ptrdiff_t>(batch_[i].offset + skip),
                  batch_[i].len - skip, 0);
    }
  }

  TempDir dir_;
  fs::path pristine_;
  StoreContents before_;
  StoreContents after_;
  Logged manifest_;
  std::vector<Logged> batch_;
};

// Every cut between two of the batch's messages, and for a quarter of its
// messages (every one with KOVRA_BATCH_EVERY_CUT set) a torn one and one
// missing among written ones, each on a fresh copy of the store.
TEST_F(BatchRecovery, ABatchCutAnywhereIsRestoredWholeOrNotAtAll) {
  const bool every_cut = std::getenv("KOVRA_BATCH_EVERY_CUT") != nullptr;
  const Reopened whole = reopen_damaged([](std::vector<std::uint8_t>&) {}, true);
  EXPECT_EQ(whole.contents, after_);

  struct Cut {
    std::string what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool write_on = false;
  };
  std::vector<Cut> cuts;
  cuts.push_back({"the manifest torn", [&](std::vector<std::uint8_t>& db) {
                    std::fill_n(db.begin() + static_cast<std::ptrdiff_t>(manifest_.offset + 12),
                                manifest_.len - 12, 0);
                    zero_from(db, 0);
                  }});
  for (std::size_t k = 0; k < batch_.size(); ++k) {
    const std::string at = " (message " + std::to_string(k) + " of " +
                           std::to_string(batch_.size()) + ", lsn " +
                           std::to_string(batch_[k].lsn) + ")";
    // A crash between two messages: the rest never reached the disk.
    cuts.push_back({"the log ends before it" + at, [&, k](auto& db) { zero_from(db, k); },
                    every_cut || k % 8 == 0});
    const bool across = k > 0 && batch_[k].lsn / static_cast<Lsn>(kSeg) !=
                                     batch_[k - 1].lsn / static_cast<Lsn>(kSeg);
    const bool blob = batch_[k].kind == MessageKind::BlobLink || batch_[k].kind == MessageKind::BlobNode;
    if (!every_cut && k % 4 != 1 && !across && !blob) continue;
    // The last message written only in part.
    cuts.push_back(
        {"it is torn" + at, [&, k](auto& db) { zero_from(db, k, batch_[k].len / 2); }});
    // A message missing while those after it were written.
    cuts.push_back({"it alone is missing" + at, [&, k](auto& db) {
                      std::fill_n(db.begin() + static_cast<std::ptrdiff_t>(batch_[k].offset),
                                  batch_[k].len, 0);
                    }});
  }
  // The segment the batch goes on in was never written at all. It is the
  // last of the file.
  const LogOffset second = batch_.back().offset / kSeg * kSeg;
  ASSERT_LE(fs::file_size(pristine_ / "db"), second + kSeg);
  cuts.push_back({"its second segment lost", [&, second](auto& db) {
                    std::fill_n(db.begin() + static_cast<std::ptrdiff_t>(second), kSeg, 0);
                  }});
  cuts.push_back({"the file ends where its second segment begins",
                  [&, second](auto& db) { db.resize(second); }});

  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    const Reopened r = reopen_damaged(cut.damage, cut.write_on);
    EXPECT_EQ(r.contents, before_);
    // The blob files of the messages left out are gone.
    EXPECT_TRUE(std::none_of(r.blobs.begin(), r.blobs.end(),
                             [&](Lsn id) { return id >= manifest_.lsn; }));
  }
}

}  // namespace
}  // namespace kovra
