#include "pagecache/recovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "env.hpp"
#include "event_env.hpp"
#include "fault_env.hpp"
#include "log_builder.hpp"
#include "pagecache/segment.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

constexpr std::uint64_t kSeg = 512;

Location inl(Lsn lsn, std::uint64_t size) {
  return Location{lsn, DiskPointer::new_inline(static_cast<LogOffset>(lsn)), size};
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "blobs"); }

  void open(LogBuilder& b) {
    b.write_to(dir_ / "db");
    reopen_file();
  }
  void reopen_file() {
    auto f = env_->open(dir_ / "db", OpenOptions::read_write_create());
    ASSERT_TRUE(f.has_value());
    file_ = std::move(*f);
  }
  RecoverySource source() {
    return RecoverySource{env_.get(), dir_.path(),
                          LogSource{env_.get(), file_.get(), kSeg, dir_ / "blobs"}, false};
  }
  std::vector<std::uint8_t> db_bytes() {
    std::ifstream in(dir_ / "db", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> names(const std::filesystem::path& p) {
    auto n = env_->list_dir(p);
    return n.value_or(std::vector<std::string>{});
  }
  SegmentAccountant accountant() {
    return SegmentAccountant(
        kSeg, std::make_shared<SegmentCleaner>(), [](LogOffset) -> Result<void> { return {}; },
        [](BlobPointer) {});
  }

  TempDir dir_;
  std::shared_ptr<FaultEnv> env_ = std::make_shared<FaultEnv>();
  std::unique_ptr<File> file_;
};

TEST_F(Recovery, EmptyLogKeepsTheEmptySnapshotAndWritesNothing) {
  LogBuilder b(kSeg);
  open(b);
  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  EXPECT_EQ(*snap, Snapshot{});
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"blobs", "db"}));
  EXPECT_TRUE(db_bytes().empty());
  SegmentAccountant acc = accountant();
  auto pos = start_segments(source(), *snap, acc);
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(*pos, (WritePosition{0, 0, true}));
}

TEST_F(Recovery, ReplayBuildsPageStatesInLogOrder) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  const Lsn meta = b.message(MessageKind::InlineMeta, 0, 10);
  const Lsn counter = b.message(MessageKind::Counter, 1, 1);
  const Lsn node = b.message(MessageKind::InlineNode, 2, 10);
  const Lsn link = b.message(MessageKind::InlineLink, 2, 5);
  const Lsn freed = b.message(MessageKind::InlineNode, 3, 10);
  const Lsn free = b.message(MessageKind::Free, 3, 0);
  // A delta for a page far beyond the list is ignored and leaves no gap behind.
  b.message(MessageKind::InlineLink, 9, 5);
  const Lsn end = b.next_lsn();
  open(b);
  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  Snapshot want;
  want.stable_lsn = end;
  want.active_segment = 0;
  want.pages = {PagePresent{inl(meta, 18), {}}, PagePresent{inl(counter, 9), {}},
                PagePresent{inl(node, 18), {inl(link, 13)}},
                PageFree{free, DiskPointer::new_inline(LogOffset(free))}};
  EXPECT_EQ(*snap, want);
  (void)freed;
  // The advanced replay wrote its snapshot; the bytes after the last message
  // are zero up to one byte before the segment's end.
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"blobs", "db", snapshot_file_name(end)}));
  auto again = read_snapshot(*env_, dir_.path());
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ(**again, want);

  // Reopened without writes: the same snapshot and no new file.
  auto second = recover_snapshot(source());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, want);
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"blobs", "db", snapshot_file_name(end)}));

  SegmentAccountant acc = accountant();
  auto pos = start_segments(source(), *second, acc);
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(*pos, (WritePosition{end, LogOffset(end), false}));
}

TEST_F(Recovery, CutOffLastMessageIsErasedAndWritingContinuesAfterTheLastGoodOne) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  b.message(MessageKind::InlineNode, 0, 10);
  const Lsn good_end = b.next_lsn();
  b.message(MessageKind::InlineNode, 1, 100);
  // The second message was cut off half-way.
  auto& bytes = b.bytes();
  bytes.resize(static_cast<std::size_t>(good_end) + 50);
  open(b);
  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  EXPECT_EQ(snap->stable_lsn, good_end);
  EXPECT_EQ(snap->active_segment, 0u);
  EXPECT_EQ(snap->pages.size(), 1u);
  auto after = db_bytes();
  ASSERT_EQ(after.size(), kSeg - 1);
  EXPECT_TRUE(std::all_of(after.begin() + good_end, after.end(), [](auto c) { return c == 0; }));
}

// Whatever follows the last good message up to one byte before the segment's
// end reads as zeros after the open, whether the file ends inside the segment,
// holds stale bytes there, or already holds zeros.
TEST_F(Recovery, BytesAfterTheLastGoodMessageEndAsZeros) {
  struct Case {
    const char* name;
    std::size_t file_len;  // 0: the segment's whole length
    std::uint8_t after;    // the bytes after the last good message
    std::size_t want_len;
  };
  const Case cases[] = {
      {"file ends in the segment", 300, 0xEE, kSeg - 1},
      {"stale bytes to the segment's end", 0, 0xEE, kSeg},
      {"zeros to the segment's end", 0, 0x00, kSeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_ / "blobs");
    LogBuilder b(kSeg);
    b.segment(0, 0);
    b.message(MessageKind::InlineNode, 0, 10);
    const Lsn good_end = b.next_lsn();
    auto& bytes = b.bytes();
    bytes.resize(static_cast<std::size_t>(good_end));
    bytes.resize(c.file_len == 0 ? kSeg : c.file_len, c.after);
    open(b);
    auto snap = recover_snapshot(source());
    ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
    EXPECT_EQ(snap->stable_lsn, good_end);
    const auto after = db_bytes();
    ASSERT_EQ(after.size(), c.want_len);
    EXPECT_TRUE(std::all_of(after.begin() + good_end, after.begin() + (kSeg - 1),
                            [](auto v) { return v == 0; }));
  }
}

TEST_F(Recovery, NoRoomLeftStartsTheNextWriteInANewSegment) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  // 20 + 470 = 490: fewer than 32 bytes remain.
  b.message(MessageKind::InlineNode, 0, 470 - 11);
  ASSERT_GT(b.next_lsn() + 32, Lsn(kSeg));
  open(b);
  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  EXPECT_EQ(snap->stable_lsn, Lsn(kSeg));
  EXPECT_EQ(snap->active_segment, std::nullopt);
  SegmentAccountant acc = accountant();
  auto pos = start_segments(source(), *snap, acc);
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(*pos, (WritePosition{Lsn(kSeg), kSeg, true}));
}

// A snapshot is taken as the truth about the log it covers, so it takes its
// name only once that log is on disk, even when the writer before stopped at a
// full segment and no zeros follow its last message. A reopen that finds the
// log ending where its snapshot says syncs only the zeros it writes itself.
TEST_F(Recovery, TheLogASnapshotCoversIsSyncedBeforeItsNameAndAReopenSyncsOnlyItsOwnZeros) {
  struct Case {
    const char* name;
    std::size_t body;           // the one message's payload
    std::uint8_t after;         // the bytes after it up to the segment's end
    std::uint8_t after_reopen;  // the same bytes, rewritten before the reopen
    bool reopen_syncs;
  };
  const Case cases[] = {
      {"zeros follow the last message", 10, 0x00, 0x00, false},
      {"stale bytes follow the last message", 10, 0xEE, 0x00, false},
      {"stale bytes come back before the reopen", 10, 0x00, 0xEE, true},
      // 20 + 470 = 490: fewer than 32 bytes remain.
      {"the last message fills the segment", 470 - 11, 0x00, 0x00, false},
  };
  // Syncs of the snapshot's own file and of the folder come in between.
  const std::vector<std::string> kLogSyncsAndRenames = {"sync db", "rename "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_ / "blobs");
    auto env = std::make_shared<EventEnv>();
    env_ = env;
    LogBuilder b(kSeg);
    b.segment(0, 0);
    b.message(MessageKind::InlineNode, 0, c.body);
    const Lsn good_end = b.next_lsn();
    auto& bytes = b.bytes();
    bytes.resize(static_cast<std::size_t>(good_end));
    bytes.resize(kSeg, c.after);
    open(b);
    auto snap = recover_snapshot(source());
    ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
    const std::string name = snapshot_file_name(*snap->stable_lsn);
    EXPECT_EQ(env->events_starting(kLogSyncsAndRenames),
              (std::vector<std::string>{
                  "sync db", "rename " + snapshot_temp_name(*snap->stable_lsn) + " " + name}));

    auto reopened = db_bytes();
    std::fill(reopened.begin() + good_end, reopened.begin() + (kSeg - 1), c.after_reopen);
    {
      std::ofstream out(dir_ / "db", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(reopened.data()),
                static_cast<std::streamsize>(reopened.size()));
    }
    reopen_file();
    env->clear();
    auto again = recover_snapshot(source());
    ASSERT_TRUE(again.has_value()) << again.error().to_string();
    EXPECT_EQ(*again, *snap);
    EXPECT_EQ(env->events_starting(kLogSyncsAndRenames),
              c.reopen_syncs ? std::vector<std::string>{"sync db"} : std::vector<std::string>{});
    const auto after = db_bytes();
    EXPECT_TRUE(std::all_of(after.begin() + good_end, after.begin() + (kSeg - 1),
                            [](auto v) { return v == 0; }));
  }
}

// A batch whose manifest names a position past the log's end was cut off, and
// none of it is replayed: the log ends at its manifest. The search for that end
// steps over the manifest and walks on, so its walks of these segments are not
// the replay's, which stop there.
TEST_F(Recovery, ABatchReachingPastTheLogsEndIsLeftOutThoughTheSearchWalkedOnPastIt) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  const Lsn before = b.message(MessageKind::InlineNode, 0, 10);
  const Lsn manifest = b.next_lsn();
  std::vector<std::uint8_t> reach(8);
  const std::uint64_t past_the_end = kSeg + 400;
  for (std::size_t i = 0; i < 8; ++i) reach[i] = static_cast<std::uint8_t>(past_the_end >> (8 * i));
  b.message(MessageKind::BatchManifest, 0, reach);
  b.message(MessageKind::InlineNode, 1, 10);
  b.cap();
  b.segment(kSeg, kSeg, 0);
  b.message(MessageKind::InlineNode, 2, 10);
  const Lsn log_end = b.next_lsn();
  b.bytes().resize(static_cast<std::size_t>(log_end));
  open(b);
  auto scan = scan_segment_headers(0, source().log);
  ASSERT_TRUE(scan.has_value());
  auto end = find_log_end(scan->highest_stable, scan->ordering, source().log);
  ASSERT_TRUE(end.has_value());
  ASSERT_EQ(*end, log_end - 1);

  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  Snapshot want;
  want.stable_lsn = manifest;
  want.active_segment = 0;
  want.pages = {PagePresent{inl(before, 18), {}}};
  EXPECT_EQ(*snap, want);
  const auto after = db_bytes();
  EXPECT_TRUE(std::all_of(after.begin() + manifest, after.end(), [](auto v) { return v == 0; }));
}

TEST_F(Recovery, SegmentAfterAGapIsErased) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  b.message(MessageKind::InlineNode, 0, 10);
  b.cap();
  // Lsn 512 is missing: the segment at 1024 lies after a gap.
  b.segment(kSeg, 2 * kSeg, 0);
  b.message(MessageKind::InlineNode, 1, 10);
  open(b);
  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  EXPECT_EQ(snap->pages.size(), 1u);
  auto after = db_bytes();
  EXPECT_TRUE(std::all_of(after.begin() + kSeg, after.end(), [](auto c) { return c == 0; }));
}

TEST_F(Recovery, OrphanBlobsAtOrAboveTheStablePositionAreDeleted) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  b.message(MessageKind::InlineNode, 0, 10);
  const Lsn end = b.next_lsn();
  open(b);
  for (const std::string& name :
       std::vector<std::string>{std::to_string(end - 1), std::to_string(end),
                                "+" + std::to_string(end + 5), "notes.txt", "12x"}) {
    std::ofstream(dir_ / "blobs" / name) << "x";
  }
  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  auto left = names(dir_ / "blobs");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"12x", std::to_string(end - 1), "notes.txt"}));
}

TEST_F(Recovery, FailingOpenWritesNothing) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  // Page 3 is replaced but pages 0 to 2 never appear: no snapshot can hold that.
  b.message(MessageKind::InlineNode, 3, 10);
  b.bytes().resize(200, 0xEE);  // a torn tail that a repair would zero
  open(b);
  std::ofstream(dir_ / "blobs" / "100") << "x";
  const auto before = db_bytes();
  auto snap = recover_snapshot(source());
  ASSERT_FALSE(snap.has_value());
  EXPECT_EQ(snap.error(), Error::corruption());
  EXPECT_EQ(db_bytes(), before);
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"blobs", "db"}));
  EXPECT_EQ(names(dir_ / "blobs"), (std::vector<std::string>{"100"}));
}

TEST_F(Recovery, SystemErrorFailsTheOpen) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  b.message(MessageKind::InlineNode, 0, 10);
  open(b);
  env_->inject(Fault(FileOp::Read).with_errno(EMFILE));
  auto snap = recover_snapshot(source());
  ASSERT_FALSE(snap.has_value());
  EXPECT_TRUE(snap.error().is<Error::Io>());
}

TEST_F(Recovery, StartSegmentsFreesAndZeroesSegmentsWithoutLivePages) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  const Lsn a = b.message(MessageKind::InlineNode, 0, 10);
  b.cap();
  b.segment(kSeg, kSeg, 0);
  b.message(MessageKind::InlineNode, 1, 10);
  b.cap();
  b.segment(2 * kSeg, 2 * kSeg, kSeg);
  const Lsn c = b.message(MessageKind::InlineNode, 1, 10);
  open(b);
  auto snap = recover_snapshot(source());
  ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
  EXPECT_EQ(snap->pages,
            (std::vector<PageState>{PagePresent{inl(a, 18), {}}, PagePresent{inl(c, 18), {}}}));
  SegmentAccountant acc = accountant();
  auto pos = start_segments(source(), *snap, acc);
  ASSERT_TRUE(pos.has_value());
  // The middle segment holds no live page any more.
  EXPECT_EQ(acc.free(), (std::set<LogOffset>{kSeg}));
  EXPECT_EQ(acc.ordering(), (std::map<Lsn, LogOffset>{{0, 0}, {Lsn(2 * kSeg), 2 * kSeg}}));
  auto after = db_bytes();
  EXPECT_TRUE(
      std::all_of(after.begin() + kSeg, after.begin() + 2 * kSeg, [](auto x) { return x == 0; }));
  EXPECT_EQ(*pos, (WritePosition{c + 18, LogOffset(c + 18), false}));
}

// Three segments, the middle one holding no live page once recovered; the
// first recovery writes the snapshot and erases the middle segment.
class UnusedSegments : public Recovery {
 protected:
  void SetUp() override {
    Recovery::SetUp();
    b_.segment(0, 0);
    b_.message(MessageKind::InlineNode, 0, 10);
    b_.cap();
    b_.segment(kSeg, kSeg, 0);
    b_.message(MessageKind::InlineNode, 1, 10);
    b_.cap();
    b_.segment(2 * kSeg, 2 * kSeg, kSeg);
    b_.message(MessageKind::InlineNode, 1, 10);
    open(b_);
    auto snap = recover_snapshot(source());
    ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
    snapshot_ = *snap;
    SegmentAccountant acc = accountant();
    ASSERT_TRUE(start_segments(source(), snapshot_, acc).has_value());
    clean_ = db_bytes();
  }
  // A recovery and start_segments with the unused segments looked at first.
  void reopen(UnusedSegmentCheck& unused) {
    RecoverySource src = source();
    src.unused = &unused;
    auto snap = recover_snapshot(src);
    ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
    snapshot_ = *snap;
    SegmentAccountant acc = accountant();
    ASSERT_TRUE(start_segments(src, snapshot_, acc).has_value());
    free_ = acc.free();
  }

  LogBuilder b_{kSeg};
  Snapshot snapshot_;
  std::vector<std::uint8_t> clean_;
  std::set<LogOffset> free_;
};

TEST_F(UnusedSegments, ReopenErasesStaleBytesThatTheLookAheadSaw) {
  struct Case {
    const char* name;
    std::vector<std::size_t> stale;  // positions inside the middle segment
  };
  const Case cases[] = {
      {"already zero", {}},
      {"header byte", {0}},
      {"middle byte", {kSeg / 2}},
      {"last byte", {kSeg - 1}},
  };
  const Snapshot first = snapshot_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t at : c.stale) {
      const std::uint8_t x = 0xA5;
      ASSERT_TRUE(write_all_at(*file_, std::span(&x, 1), kSeg + at).has_value());
    }
    UnusedSegmentCheck unused;
    reopen(unused);
    EXPECT_EQ(snapshot_, first);
    EXPECT_EQ(free_, (std::set<LogOffset>{kSeg}));
    // The store ends byte for byte as the first recovery left it.
    EXPECT_EQ(db_bytes(), clean_);
    EXPECT_EQ(unused.read_as_zeros(kSeg), c.stale.empty());
    // Segments in use are not looked at.
    EXPECT_FALSE(unused.read_as_zeros(0));
    EXPECT_FALSE(unused.read_as_zeros(2 * kSeg));
  }
}

TEST_F(UnusedSegments, SegmentReusedAfterTheSnapshotKeepsItsMessages) {
  // The log went on into the middle segment, which the snapshot saw unused.
  b_.cap();
  b_.segment(kSeg, 3 * kSeg, 2 * kSeg);
  const Lsn reused = b_.message(MessageKind::InlineNode, 2, 10);
  b_.write_to(dir_ / "db");
  reopen_file();
  const auto before = db_bytes();
  UnusedSegmentCheck unused;
  reopen(unused);
  ASSERT_EQ(snapshot_.pages.size(), 3u);
  EXPECT_EQ(snapshot_.pages[2],
            (PageState{PagePresent{Location{reused, DiskPointer::new_inline(kSeg + 20), 18}, {}}}));
  EXPECT_FALSE(unused.read_as_zeros(kSeg));
  EXPECT_TRUE(free_.empty());
  const auto after = db_bytes();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin() + kSeg, before.begin() + kSeg + 38, after.begin() + kSeg));
}

// An open that finds no snapshot looks at the unused segments once the log is
// replayed: the segment at kSeg is not part of the log, and the file ends as
// a recovery that does not look leaves it.
TEST_F(Recovery, FirstOpenLooksAtUnusedSegmentsAfterTheReplay) {
  struct Case {
    const char* name;
    std::vector<std::size_t> stale;  // positions inside the segment at kSeg
  };
  const Case cases[] = {
      {"never written", {}},
      {"a stale byte", {100}},
  };
  auto image = [](const Case& c) {
    // The log runs from offset 2 * kSeg to 3 * kSeg, then on at offset 0.
    LogBuilder b(kSeg);
    b.segment(2 * kSeg, 0);
    b.message(MessageKind::InlineNode, 0, 10);
    b.cap();
    b.segment(3 * kSeg, kSeg, 0);
    b.message(MessageKind::InlineNode, 1, 10);
    b.cap();
    b.segment(0, 2 * kSeg, kSeg);
    b.message(MessageKind::InlineNode, 2, 10);
    for (std::size_t at : c.stale) b.bytes()[kSeg + at] = 0xA5;
    return b;
  };
  auto recover = [&](UnusedSegmentCheck* unused) {
    for (const std::string& name : names(dir_.path())) {
      if (name.starts_with("snap")) {
        ASSERT_TRUE(env_->remove_file(dir_ / name).has_value());
      }
    }
    RecoverySource src = source();
    src.unused = unused;
    auto snap = recover_snapshot(src);
    ASSERT_TRUE(snap.has_value()) << snap.error().to_string();
    EXPECT_EQ(snap->pages.size(), 3u);
    SegmentAccountant acc = accountant();
    ASSERT_TRUE(start_segments(src, *snap, acc).has_value());
    EXPECT_EQ(acc.free(), (std::set<LogOffset>{kSeg}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogBuilder b = image(c);
    open(b);
    recover(nullptr);
    const auto plain = db_bytes();
    open(b);
    UnusedSegmentCheck unused;
    recover(&unused);
    EXPECT_EQ(db_bytes(), plain);
    EXPECT_EQ(unused.read_as_zeros(kSeg), c.stale.empty());
    EXPECT_FALSE(unused.read_as_zeros(0));
    EXPECT_FALSE(unused.read_as_zeros(2 * kSeg));
  }
}

TEST(RecoveryCheck, GapsAndFragmentCountsComeBeforeMisplacedLocations) {
  const PageState good = PagePresent{inl(30, 10), {}};
  // Lsn 40 lies 40 bytes into its segment, offset 50 does not.
  const Location misplaced{40, DiskPointer::new_inline(50), 10};
  const PageState at_wrong_place = PagePresent{misplaced, {}};
  // A second base Lsn for segment 0.
  const Location other_base{Lsn(kSeg) + 60, DiskPointer::new_inline(60), 10};
  PagePresent too_many{inl(20, 10), {}};
  for (int i = 0; i < 255; ++i) too_many.frags.push_back(inl(100 + i, 1));
  struct Case {
    const char* name;
    std::optional<LogOffset> active;
    std::vector<PageState> pages;
    std::optional<Error> want;
  };
  const Case cases[] = {
      {"sound", 0, {good, PageFree{70, DiskPointer::new_inline(70)}}, std::nullopt},
      {"misplaced", 0, {good, at_wrong_place}, Error::corruption(misplaced.ptr)},
      {"second base",
       std::nullopt,
       {good, PagePresent{inl(80, 10), {other_base}}},
       Error::corruption(other_base.ptr)},
      {"first of two misplaced",
       0,
       {at_wrong_place, PagePresent{other_base, {}}},
       Error::corruption(misplaced.ptr)},
      {"gap after a misplaced one", 0, {at_wrong_place, good, PageUninitialized{}},
       Error::corruption()},
      {"too many fragments after a misplaced one", 0, {at_wrong_place, too_many},
       Error::corruption()},
      {"active segment beyond the file", 5 * kSeg, {good}, Error::corruption(
                                                               DiskPointer::new_inline(5 * kSeg))},
      {"active segment beyond the file and a gap", 5 * kSeg, {PageUninitialized{}, good},
       Error::corruption()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot s;
    s.stable_lsn = 100;
    s.active_segment = c.active;
    s.pages = c.pages;
    auto r = check_accountable(s, 2 * kSeg, kSeg);
    if (!c.want) {
      EXPECT_TRUE(r.has_value()) << r.error().to_string();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.want);
    }
  }
}

TEST(RecoveryReplay, LinksAppendOnlyWhenNewer) {
  Snapshot s;
  ASSERT_TRUE(replay_item(s, {LogKind::Replace, 0, 100, DiskPointer::new_inline(100), 10}, 1000));
  ASSERT_TRUE(replay_item(s, {LogKind::Link, 0, 90, DiskPointer::new_inline(90), 5}, 1000));
  ASSERT_TRUE(replay_item(s, {LogKind::Link, 0, 120, DiskPointer::new_inline(120), 5}, 1000));
  ASSERT_TRUE(replay_item(s, {LogKind::Link, 0, 110, DiskPointer::new_inline(110), 5}, 1000));
  EXPECT_EQ(s.pages, (std::vector<PageState>{PagePresent{inl(100, 10), {inl(120, 5)}}}));
  // A link that extended the list by several entries takes all of them back.
  ASSERT_TRUE(replay_item(s, {LogKind::Link, 7, 130, DiskPointer::new_inline(130), 5}, 1000));
  EXPECT_EQ(s.pages.size(), 1u);
  EXPECT_FALSE(replay_item(s, {LogKind::Replace, 0, 1000, DiskPointer::new_inline(0), 5}, 1000));
  EXPECT_FALSE(replay_item(s, {LogKind::Skip, 0, 140, DiskPointer::new_inline(140), 5}, 1000));
}

}  // namespace
}  // namespace kovra
