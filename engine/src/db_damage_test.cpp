// Damaged store folders: what the open makes of a flipped byte, a torn tail, a
// leftover unfinished snapshot, a zeroed segment header and a deleted blob. The
// open succeeds, the store holds a clean prefix of what was written (never a
// record from after the damage, never wrong data), and writing goes on.
#include <gtest/gtest.h>

#include <kovra/kovra.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.hpp"
#include "pagecache/segment_header.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

std::string key(int i) {
  return "key" + std::to_string(1000 + i);
}
// 100 bytes that occur nowhere else in the log.
std::string value(int i) {
  std::string v = "value-" + std::to_string(i) + "-";
  while (v.size() < 100) v += static_cast<char>('A' + (i * 7 + v.size()) % 26);
  return v;
}

class Damage : public ::testing::Test {
 protected:
  Config config(std::uint64_t segment_size = 524288) {
    Config cfg;
    cfg.path(dir_.path() / "store").segment_size(segment_size);
    return cfg;
  }
  // Writes keys [from, to) with one flush each, then closes the store.
  void write_keys(int from, int to, std::uint64_t segment_size = 524288) {
    auto db = config(segment_size).open();
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    auto t = db->open_tree("t");
    ASSERT_TRUE(t.has_value());
    for (int i = from; i < to; ++i) {
      ASSERT_TRUE(t->insert(key(i), value(i)).has_value());
      ASSERT_TRUE(db->flush().has_value());
    }
  }
  // The keys of tree "t" after an open that must succeed, each checked against
  // its value.
  std::vector<int> present(std::uint64_t segment_size = 524288) {
    auto db = config(segment_size).open();
    EXPECT_TRUE(db.has_value()) << db.error().to_string();
    if (!db) return {};
    auto t = db->open_tree("t");
    std::vector<int> out;
    auto it = t->iter();
    while (auto item = it.next()) {
      EXPECT_TRUE(item->has_value());
      if (!*item) break;
      const int i = std::stoi((*item)->first.to_string().substr(3)) - 1000;
      EXPECT_EQ((*item)->second.to_string(), value(i));
      out.push_back(i);
    }
    return out;
  }
  static std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
  }
  fs::path db_path() { return dir_.path() / "store" / "db"; }

  TempDir dir_;
};

TEST_F(Damage, FlippedByteEndsTheLogBeforeItForGood) {
  write_keys(0, 40);
  auto bytes = read_file_bytes(db_path());
  const std::string needle = value(25);
  auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(at, bytes.end());
  *(at + 50) ^= 0x01;
  write_file_bytes(db_path(), bytes);
  EXPECT_EQ(present(), range(0, 25));
  // Later writes go on from the end of the valid log; what followed the damage
  // never comes back.
  write_keys(100, 105);
  auto after = range(0, 25);
  for (int i = 100; i < 105; ++i) after.push_back(i);
  EXPECT_EQ(present(), after);
  EXPECT_EQ(present(), after);
}

TEST_F(Damage, TornTailLosesOnlyTheLastMessage) {
  write_keys(0, 30);
  auto bytes = read_file_bytes(db_path());
  const std::string needle = value(29);
  auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(at, bytes.end());
  bytes.resize(static_cast<std::size_t>(at - bytes.begin()) + 40);
  write_file_bytes(db_path(), bytes);
  EXPECT_EQ(present(), range(0, 29));
  write_keys(29, 31);
  EXPECT_EQ(present(), range(0, 31));
}

TEST_F(Damage, GarbageUnfinishedSnapshotIsIgnoredAndRemoved) {
  write_keys(0, 10);
  const fs::path garbage = dir_.path() / "store" / "snap.7FFFFFFFFFFFFFFF.generating";
  write_file_bytes(garbage, std::vector<std::uint8_t>(100, 0x5A));
  EXPECT_EQ(present(), range(0, 10));
  EXPECT_FALSE(fs::exists(garbage));
}

TEST_F(Damage, ZeroedSegmentHeaderLeavesACleanPrefix) {
  constexpr std::uint64_t kSeg = 4096;
  write_keys(0, 300, kSeg);
  auto bytes = read_file_bytes(db_path());
  // The segment holding the newest part of the log.
  std::size_t newest = 0;
  Lsn newest_lsn = -1;
  for (std::size_t off = 0; off + kSegHeaderLen <= bytes.size(); off += kSeg) {
    auto h = read_segment_header(std::span(bytes).subspan(off, kSegHeaderLen));
    if (h && h->ok && h->lsn > newest_lsn) {
      newest_lsn = h->lsn;
      newest = off;
    }
  }
  ASSERT_GT(newest_lsn, 0);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(newest), kSegHeaderLen, 0);
  write_file_bytes(db_path(), bytes);
  auto keys = present(kSeg);
  // Keys were written in order: what is left is a prefix of them.
  ASSERT_LE(keys.size(), 300u);
  EXPECT_EQ(keys, range(0, static_cast<int>(keys.size())));
  write_keys(500, 502, kSeg);
  auto again = present(kSeg);
  EXPECT_EQ(std::count(again.begin(), again.end(), 500), 1);
}

TEST_F(Damage, DeletedBlobIsCorruptionAtThatBlob) {
  {
    auto db = config().open();
    ASSERT_TRUE(db.has_value());
    auto big = db->open_tree("big");
    ASSERT_TRUE(big.has_value());
    ASSERT_TRUE(big->insert("large", std::string(200000, 'L')).has_value());
    auto t = db->open_tree("t");
    ASSERT_TRUE(t->insert(key(1), value(1)).has_value());
    ASSERT_TRUE(db->flush().has_value());
  }
  std::size_t removed = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "store" / "blobs")) {
    fs::remove(entry.path());
    ++removed;
  }
  ASSERT_GE(removed, 1u);
  auto db = config().open();
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  auto r = db->open_tree("big")->get("large");
  ASSERT_FALSE(r.has_value());
  const auto* c = r.error().get_if<Error::Corruption>();
  ASSERT_NE(c, nullptr) << r.error().to_string();
  ASSERT_TRUE(c->at.has_value());
  EXPECT_TRUE(c->at->is_blob());
  // Other trees are untouched.
  auto v = db->open_tree("t")->get(key(1));
  ASSERT_TRUE(v.has_value() && v->has_value());
  EXPECT_EQ((*v)->to_string(), value(1));
}

}  // namespace
}  // namespace kovra
