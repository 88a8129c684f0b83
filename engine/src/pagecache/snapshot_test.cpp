/*
 * Pins down the snapshot codec, its file names and the folder operations built on them. The format
 * tests build Snapshot values in memory, encode them, compare the result with literal bytes or
 * with what decode_snapshot gives back, and also feed the decoder damaged input. The folder tests
 * put files into a temporary directory through a FaultEnv, which counts file operations and can
 * make a chosen one fail, then check what a read returns or which names remain. The recurring
 * positions 524308 and 1048596 serve as an older and a newer snapshot, 0x80014 and 0x100014 in
 * file names.
 */
#include "pagecache/snapshot.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crc32.hpp"
#include "env.hpp"
#include "fault_env.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

// Takes two digits at a time and skips spaces and newlines between pairs, so literals can be
// grouped by field. A pair must not be split: "1 2" gives the two bytes 01 and 02, not 12.
std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\n') {
      ++i;
      continue;
    }
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The log offset is taken from lsn, so lsn must not be negative: inl(120, 45) is a 45-byte message
// at position 120 and offset 120.
Location inl(Lsn lsn, std::uint64_t size) {
  return Location{lsn, DiskPointer::new_inline(static_cast<LogOffset>(lsn)), size};
}

// The worked example of snapshot.md.
Snapshot worked_example() {
  Snapshot s;
  s.stable_lsn = 200;
  // Segment 0 is a real value and differs from none: it is stored as 1, none as 0.
  s.active_segment = 0;
  s.pages.push_back(PagePresent{inl(120, 45), {}});
  s.pages.push_back(PagePresent{inl(20, 10), {}});
  s.pages.push_back(PageFree{165, DiskPointer::new_inline(165)});
  // The one page with a blob pointer and a fragment. Its count byte is 2, and the pointer takes
  // two numbers, one as a varint and one in eight bytes.
  s.pages.push_back(PagePresent{Location{30, DiskPointer::new_blob(30, 30), 19}, {inl(175, 25)}});
  return s;
}

Snapshot worked_example_at(Lsn stable) {
  Snapshot s = worked_example();
  s.stable_lsn = stable;
  return s;
}

// The first eight bytes are 200 + 1 = 0xc9, low byte first, and the ninth is active segment 0 + 1.
// A page starts with 1 + its fragment count, or 0 when freed; then come an eight-byte Lsn, a
// pointer tag (0 inline, 1 blob), the pointer and, unless freed, the size. The trailer holds the
// data length, 9 + 12 + 12 + 11 + 20 + 11 = 75 = 0x4b, in eight bytes and the check value in four.
TEST(SnapshotFormat, WorkedExampleBytes) {
  const auto expected =
      hex("c9 00 00 00 00 00 00 00 01"
          "01 78 00 00 00 00 00 00 00 00 78 2d"
          "01 14 00 00 00 00 00 00 00 00 14 0a"
          "00 a5 00 00 00 00 00 00 00 00 a5"
          "02 1e 00 00 00 00 00 00 00 01 1e 1e 00 00 00 00 00 00 00 13"
          "af 00 00 00 00 00 00 00 00 af 19"
          "4b 00 00 00 00 00 00 00 b9 f4 3f 1e");
  auto bytes = encode_snapshot(worked_example());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, expected);
  // Decodes the literal bytes rather than the encoder's output, so a mistake shared by both
  // directions cannot cancel out.
  auto back = decode_snapshot(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, worked_example());
  EXPECT_EQ(snapshot_file_name(200), "snap.00000000000000C8");
}

// The snapshot decodes back from its encoding as it was.
void expect_round_trip(const Snapshot& s) {
  // A failed ASSERT leaves only this helper, so a caller's loop goes on to its next case.
  auto bytes = encode_snapshot(s);
  ASSERT_TRUE(bytes.has_value());
  auto back = decode_snapshot(*bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

TEST(SnapshotFormat, RoundTripsPositionsAndLargeNumbers) {
  // A Snapshot without positions and one with both at 0 must decode differently, which storing
  // them plus one makes possible. INT64_MAX - 1 and UINT64_MAX - 1 are the largest positions whose
  // plus-one form still fits their own type.
  const Snapshot cases[] = {
      Snapshot{},
      Snapshot{524308, std::nullopt, {}},
      Snapshot{0, 0, {PageFree{0, DiskPointer::new_inline(20)}}},
      Snapshot{INT64_MAX - 1,
               UINT64_MAX - 1,
               {PagePresent{Location{INT64_MAX - 5, DiskPointer::new_blob(UINT64_MAX, INT64_MAX),
                                     UINT64_MAX},
                            {}}}},
  };
  for (const Snapshot& s : cases) expect_round_trip(s);
}

TEST(SnapshotFormat, RoundTripsNumbersOfEveryLength) {
  // The smallest and largest number of each length of the variable-length form,
  // as offsets and sizes: inside the data, with more entries after them, and as
  // the last bytes before the trailer.
  const std::uint64_t values[] = {0,
                                  240,
                                  241,
                                  2287,
                                  2288,
                                  67823,
                                  67824,
                                  (std::uint64_t{1} << 24) - 1,
                                  std::uint64_t{1} << 24,
                                  (std::uint64_t{1} << 32) - 1,
                                  std::uint64_t{1} << 32,
                                  (std::uint64_t{1} << 40) - 1,
                                  std::uint64_t{1} << 40,
                                  (std::uint64_t{1} << 48) - 1,
                                  std::uint64_t{1} << 48,
                                  (std::uint64_t{1} << 56) - 1,
                                  std::uint64_t{1} << 56,
                                  UINT64_MAX};
  // v serves as both offset and size, the two varints of an inline entry. The Lsn can stay small
  // because it takes eight bytes whatever its value.
  auto at = [](std::uint64_t v, Lsn lsn) { return Location{lsn, DiskPointer::new_inline(v), v}; };
  Snapshot all{1000, std::nullopt, {}};
  for (std::uint64_t v : values) {
    all.pages.push_back(PagePresent{at(v, 7), {at(v, 8)}});
    all.pages.push_back(PageFree{9, DiskPointer::new_inline(v)});
  }
  std::vector<Snapshot> cases{all};
  // Here the size v is the last number before the trailer, so a decoder that reads ahead must not
  // take trailer bytes for it. Active segment 240 is stored as 241, which moves it from one byte
  // to two.
  for (std::uint64_t v : values) {
    // The active segment is stored plus one: its largest value is one less.
    const LogOffset active = v == UINT64_MAX ? v - 1 : v;
    cases.push_back(Snapshot{1000, active, {PagePresent{at(v, 7), {}}}});
  }
  for (const Snapshot& s : cases) expect_round_trip(s);
}

// 524308 + 1 is 0x80015, hence 15 00 08 with the low byte first.
TEST(SnapshotFormat, NoActiveSegmentStartsWithStablePlusOneAndZero) {
  auto bytes = encode_snapshot(Snapshot{524308, std::nullopt, {}});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 9),
            hex("15 00 08 00 00 00 00 00 00"));
}

TEST(SnapshotFormat, FragmentCountLimit) {
  Snapshot s{100, std::nullopt, {PagePresent{inl(20, 10), {}}}};
  // Refers into s.pages[0], so the later push_back changes s itself; adding a page to s in between
  // could leave it dangling.
  auto& frags = std::get<PagePresent>(s.pages[0]).frags;
  for (int i = 0; i < 254; ++i) frags.push_back(inl(30 + i, 10));
  auto bytes = encode_snapshot(s);
  ASSERT_TRUE(bytes.has_value());
  // Without an active segment the header is nine bytes, so index 9 is the first page's count byte:
  // 1 + 254 = 255.
  EXPECT_EQ((*bytes)[9], 255);
  auto back = decode_snapshot(*bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<PagePresent>(back->pages[0]).frags.size(), 254u);

  // The 255th fragment would wrap the count byte to 0, the tag of a freed page.
  frags.push_back(inl(400, 10));
  auto refused = encode_snapshot(s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<Error::Corruption>());
}

TEST(SnapshotFormat, GapIsRefused) {
  // The format has no tag left for a gap: 0 is a freed page and 1 to 255 are present ones. The gap
  // comes second, so checking just the first page would miss it.
  Snapshot s{100, std::nullopt, {PagePresent{inl(20, 10), {}}, PageUninitialized{}}};
  auto refused = encode_snapshot(s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<Error::Corruption>());
}

TEST(SnapshotFormat, DamagedFilesAreCorruption) {
  auto good = *encode_snapshot(worked_example());
  // With a matching length and check value the bad data gets past the trailer checks, and decoding
  // the fields has to find the fault. The check value covers the data alone, not the length.
  auto with_crc = [](std::vector<std::uint8_t> data) {
    // Appends a correct trailer to arbitrary data.
    std::vector<std::uint8_t> f = data;
    const std::uint64_t len = data.size();
    for (int i = 0; i < 8; ++i) f.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    const std::uint32_t crc = crc32(data);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return f;
  };
  std::vector<std::vector<std::uint8_t>> cases;
  cases.push_back(std::vector<std::uint8_t>(12, 0));  // too short for any data
  cases.push_back(with_crc({0x00}));                  // one data byte cannot hold the position
  auto flipped = good;
  // Byte 10 is the lowest byte of the first page's Lsn, which turns from 120 into 121. The data
  // stays well formed, so nothing but the check value reveals the change.
  flipped[10] ^= 0x01;  // check value no longer matches
  cases.push_back(flipped);
  auto bad_tag = hex("01 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 07 05 0a");
  cases.push_back(with_crc(bad_tag));                                        // disk pointer tag 7
  cases.push_back(with_crc(hex("01 00 00 00 00 00 00 00 00 01 00 00 00")));  // short Lsn
  // 0xfa is 250, which announces three more bytes where one follows.
  cases.push_back(with_crc(hex("01 00 00 00 00 00 00 00 fa 00")));           // short varint
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = decode_snapshot(cases[i]);
    ASSERT_FALSE(r.has_value()) << "case " << i;
    EXPECT_EQ(r.error(), Error::corruption()) << "case " << i;
  }
}

TEST(SnapshotNames, OnlyExactNamesBelongToTheEngine) {
  struct Case {
    std::string_view name;
    bool finished;
    bool unfinished;
  };
  // Lower-case digits, 15 digits instead of 16, or a suffix other than .generating make a name
  // foreign. write_snapshot deletes the other files it recognises as snapshots, so a looser match
  // could remove a file that is not the engine's.
  const Case cases[] = {
      {"snap.00000000000000C8", true, false},
      {"snap.00000000000000C8.generating", false, true},
      {"snap.00000000000000c8", false, false},
      {"snap.00000000000000C", false, false},
      {"snap.00000000000000C8.bak", false, false},
      {"snap.txt", false, false},
      {"snap.x.bak", false, false},
      {"snap.00000000000000C8.in___motion", false, false},
      {"snap.", false, false},
      {"xsnap.00000000000000C8", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_snapshot_file_name(c.name), c.finished) << c.name;
    EXPECT_EQ(is_snapshot_temp_name(c.name), c.unfinished) << c.name;
  }
  EXPECT_EQ(snapshot_temp_name(524308), "snap.0000000000080014.generating");
}

// Inside this namespace the fixture hides the header's struct of the same name. Each test gets a
// new folder and FaultEnv, so injected faults and call counts do not carry over.
class SnapshotFiles : public ::testing::Test {
 protected:
  // Bypasses the write protocol, so a test can plant damaged, unfinished or foreign files.
  // Truncation makes a repeated put replace the whole content.
  void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto f = env_->open(dir_ / name, OpenOptions{.write = true, .create = true, .truncate = true});
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(write_all_at(**f, bytes, 0).has_value());
  }
  // s must have its stable_lsn set and be encodable, as both results are dereferenced unchecked.
  void put_snapshot(const Snapshot& s) {
    put(snapshot_file_name(*s.stable_lsn), *encode_snapshot(s));
  }
  std::vector<std::string> names() { return *env_->list_dir(dir_.path()); }

  TempDir dir_;
  std::shared_ptr<FaultEnv> env_ = std::make_shared<FaultEnv>();
};

TEST_F(SnapshotFiles, EmptyFolderHasNoSnapshot) {
  auto r = read_snapshot(*env_, dir_.path());
  ASSERT_TRUE(r.has_value());
  // No snapshot is a success holding no value, which a caller can tell from a failed read.
  EXPECT_FALSE(r->has_value());
}

// The unfinished and the .bak name carry higher numbers than 1048596 = 0x100014, so a read that
// matched names loosely would pick one of them.
TEST_F(SnapshotFiles, NewestFinishedSnapshotIsRead) {
  put_snapshot(Snapshot{524308, std::nullopt, {}});
  put_snapshot(Snapshot{1048596, 524288, {}});
  // Neither an unfinished higher snapshot nor foreign files are ever read.
  put("snap.00000000FFFFFFFF.generating", {1, 2, 3});
  put("snap.txt", {1});
  put("snap.FFFFFFFFFFFFFFFF.bak", {1});
  auto r = read_snapshot(*env_, dir_.path());
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->stable_lsn, 1048596);
  EXPECT_EQ((*r)->active_segment, 524288u);
}

// Both names are valid, but the newer file has no room for data. Returning position 524308 instead
// would hide the damage.
TEST_F(SnapshotFiles, DamagedNewestFailsInsteadOfFallingBack) {
  put_snapshot(Snapshot{524308, std::nullopt, {}});
  put(snapshot_file_name(1048596), std::vector<std::uint8_t>(12, 0));
  auto r = read_snapshot(*env_, dir_.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::corruption());
}

// A failed listing must not pass for an empty folder, which would read as a store without a
// snapshot.
TEST_F(SnapshotFiles, UnreadableFolderIsIoError) {
  env_->inject(Fault(FileOp::ListDir).with_errno(EACCES));
  auto r = read_snapshot(*env_, dir_.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::Io>());
}

TEST_F(SnapshotFiles, WriteLeavesOnlyTheNewSnapshotAndForeignFiles) {
  put_snapshot(Snapshot{524308, std::nullopt, {}});
  put("snap.0000000000000010.generating", {9, 9});
  put("snap.txt", {1});
  put("snap.x.bak", {1});
  // A longer leftover of the very name being written must not keep its tail.
  put(snapshot_temp_name(1048596), std::vector<std::uint8_t>(4096, 0xAB));
  const Snapshot s = worked_example_at(1048596);
  ASSERT_TRUE(write_snapshot(*env_, dir_.path(), s).has_value());
  // The comparison includes the order, so the expected names stand in ascending order: 0, then t,
  // then x.
  EXPECT_EQ(names(),
            (std::vector<std::string>{snapshot_file_name(1048596), "snap.txt", "snap.x.bak"}));
  auto r = read_snapshot(*env_, dir_.path());
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ(**r, s);
  EXPECT_GE(env_->calls(FileOp::SyncDir), 1u);
}

// Each round fails one operation. The first four come before the new name exists; SyncDir fails
// after the rename, so the old file may be deleted only once the folder sync has succeeded.
TEST_F(SnapshotFiles, FailedWriteKeepsTheOldSnapshot) {
  const FileOp ops[] = {FileOp::Open, FileOp::Write, FileOp::SyncAll, FileOp::Rename,
                        FileOp::SyncDir};
  for (FileOp op : ops) {
    put_snapshot(Snapshot{524308, std::nullopt, {}});
    env_->clear_faults();
    env_->inject(Fault(op).with_errno(EIO));
    auto w = write_snapshot(*env_, dir_.path(), Snapshot{1048596, std::nullopt, {}});
    ASSERT_FALSE(w.has_value()) << static_cast<int>(op);
    EXPECT_TRUE(w.error().is<Error::Io>());
    env_->clear_faults();
    auto n = names();
    EXPECT_NE(std::find(n.begin(), n.end(), snapshot_file_name(524308)), n.end())
        << static_cast<int>(op);
  }
}

// What must be durable before the new name appears (the log's repaired tail)
// is waited for after the unfinished file is synced: when it fails, the new
// snapshot never takes its name and the old one is still read.
TEST_F(SnapshotFiles, FailureBeforeTheRenameKeepsTheOldSnapshot) {
  put_snapshot(Snapshot{524308, std::nullopt, {}});
  int called = 0;
  auto w = write_snapshot(*env_, dir_.path(), Snapshot{1048596, std::nullopt, {}},
                          [&]() -> Result<void> {
                            ++called;
                            // By the time the callback runs, the unfinished file must already have
                            // been synced.
                            EXPECT_GE(env_->calls(FileOp::SyncAll), 1u);
                            return std::unexpected(Error(IoError::from_os(EIO)));
                          });
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().is<Error::Io>());
  EXPECT_EQ(called, 1);
  // Shows that the callback's error stopped the write before any rename was tried, not after one.
  EXPECT_EQ(env_->calls(FileOp::Rename), 0u);
  auto r = read_snapshot(*env_, dir_.path());
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->stable_lsn, 524308);
}

}  // namespace
}  // namespace kovra
