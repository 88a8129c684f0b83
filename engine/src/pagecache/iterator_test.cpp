#include "pagecache/iterator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "env.hpp"
#include "fault_env.hpp"
#include "log_builder.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

constexpr std::uint64_t kSeg = 512;

class LogScan : public ::testing::Test {
 protected:
  // Writes the built image as `db` and opens it through the fault env.
  void open(LogBuilder& b) {
    b.write_to(dir_ / "db");
    auto f = env_->open(dir_ / "db", OpenOptions::read_only());
    ASSERT_TRUE(f.has_value());
    file_ = std::move(*f);
    std::filesystem::create_directories(dir_ / "blobs");
  }
  LogSource source() { return LogSource{env_.get(), file_.get(), kSeg, dir_ / "blobs"}; }

  std::vector<LogItem> replay(Lsn min) {
    auto scan = scan_segment_headers(min, source());
    EXPECT_TRUE(scan.has_value());
    auto end = find_log_end(scan->highest_stable, scan->ordering, source());
    EXPECT_TRUE(end.has_value());
    LogIter it = replay_iter(min, scan->ordering, *end, source());
    return drain(it);
  }
  // Every item the iterator has left; after each, its position is that
  // item's end.
  static std::vector<LogItem> drain(LogIter& it) {
    std::vector<LogItem> items;
    while (true) {
      auto item = it.next();
      EXPECT_TRUE(item.has_value());
      if (!item || !*item) break;
      items.push_back(**item);
      EXPECT_EQ(it.cur_lsn(), item->value().lsn + static_cast<Lsn>(item->value().len));
    }
    return items;
  }
  std::vector<Lsn> lsns(const std::vector<LogItem>& items) {
    std::vector<Lsn> out;
    for (const auto& i : items) out.push_back(i.lsn);
    return out;
  }
  Lsn log_end(Lsn min = 0) {
    auto scan = scan_segment_headers(min, source());
    EXPECT_TRUE(scan.has_value());
    auto end = find_log_end(scan->highest_stable, scan->ordering, source());
    EXPECT_TRUE(end.has_value());
    return end.value_or(-2);
  }

  TempDir dir_;
  std::shared_ptr<FaultEnv> env_ = std::make_shared<FaultEnv>();
  std::unique_ptr<File> file_;
};

TEST_F(LogScan, EmptyFileHasNoLog) {
  LogBuilder b(kSeg);
  open(b);
  auto scan = scan_segment_headers(0, source());
  ASSERT_TRUE(scan.has_value());
  EXPECT_TRUE(scan->ordering.empty());
  EXPECT_EQ(log_end(), -1);
  EXPECT_TRUE(replay(0).empty());
}

TEST_F(LogScan, ItemsCarryKindPidPositionAndLength) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  const Lsn a = b.message(MessageKind::InlineNode, 2, 10);
  const Lsn c = b.message(MessageKind::Canceled, 3, 10);
  const Lsn l = b.message(MessageKind::InlineLink, 2, 5);
  const Lsn f = b.message(MessageKind::Free, 4, 0);
  const Lsn end = b.next_lsn();
  open(b);
  auto items = replay(0);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (LogItem{LogKind::Replace, 2, a, DiskPointer::new_inline(20), 18}));
  EXPECT_EQ(items[1], (LogItem{LogKind::Link, 2, l, DiskPointer::new_inline(LogOffset(l)), 13}));
  EXPECT_EQ(items[2], (LogItem{LogKind::Free, 4, f, DiskPointer::new_inline(LogOffset(f)), 8}));
  EXPECT_EQ(c, a + 18);
  EXPECT_EQ(log_end(), end - 1);
}

TEST_F(LogScan, TrailingPieceShorterThanAHeaderIsNotASegment) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  b.message(MessageKind::InlineNode, 2);
  b.bytes().resize(kSeg + 19, 0xAB);
  open(b);
  auto scan = scan_segment_headers(0, source());
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(scan->ordering.size(), 1u);
}

TEST_F(LogScan, CapContinuesInTheNextSegment) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  const Lsn a = b.message(MessageKind::InlineNode, 2);
  b.cap();
  // The next segment of the log lies at a lower file offset.
  LogBuilder& b2 = b;
  b2.segment(2 * kSeg, kSeg, 0);
  const Lsn second = b2.message(MessageKind::InlineNode, 3);
  b2.segment(kSeg, 2 * kSeg, 0);
  const Lsn third = b2.message(MessageKind::InlineNode, 4);
  open(b);
  EXPECT_EQ(second, Lsn(kSeg + 20));
  EXPECT_EQ(lsns(replay(0)), (std::vector<Lsn>{a, second}));
  (void)third;  // the second segment is not capped: the log ends inside it
}

TEST_F(LogScan, ZeroedHeaderAboveStableEndsTheLogBeforeIt) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  const Lsn a = b.message(MessageKind::InlineNode, 2);
  b.cap();
  b.segment(kSeg, kSeg, 0);
  b.message(MessageKind::InlineNode, 3);
  b.cap();
  b.segment(2 * kSeg, 2 * kSeg, 0);
  b.message(MessageKind::InlineNode, 4);
  std::fill_n(b.bytes().begin() + kSeg, kSegHeaderLen, 0);
  open(b);
  auto scan = scan_segment_headers(0, source());
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(scan->ordering.size(), 2u);
  // The cap of the first segment is where the log ends.
  EXPECT_EQ(log_end(), a + 18 - 1);
  EXPECT_EQ(lsns(replay(0)), (std::vector<Lsn>{a}));
}

TEST_F(LogScan, WrongCheckValueEndsTheSearchAndSkipsTheSegmentInReplay) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  const Lsn a = b.message(MessageKind::InlineNode, 2);
  const Lsn bad = b.message(MessageKind::InlineNode, 3);
  b.message(MessageKind::InlineNode, 4);
  b.cap();
  b.segment(kSeg, kSeg, kSeg - 1);
  const Lsn later = b.message(MessageKind::InlineNode, 5);
  b.bytes()[static_cast<std::size_t>(bad) + 12] ^= 0x01;
  open(b);
  // Searching from the first segment, the damaged message ends the valid log.
  EXPECT_EQ(log_end(0), bad - 1);
  // Replayed below a higher stable position, the rest of that segment is
  // skipped and the next segment still replays.
  auto scan = scan_segment_headers(0, source());
  ASSERT_TRUE(scan.has_value());
  LogIter it = replay_iter(0, scan->ordering, later + 100, source());
  std::vector<Lsn> got;
  while (auto item = it.next()) {
    if (!*item) break;
    got.push_back((*item)->lsn);
  }
  EXPECT_EQ(got, (std::vector<Lsn>{a, later}));
}

// A log of many segments, placed out of order in the file, is replayed in
// segment order whatever reads it ahead: a damaged message drops only the rest
// of its own segment, a cap moves on to the next one, and the walk stops at
// the end of the log with the segment it stopped in still held.
TEST_F(LogScan, ManySegmentsReplayInOrderWithDamageAndCaps) {
  constexpr int kSegments = 12;
  const int place[kSegments] = {3, 0, 7, 1, 11, 5, 9, 2, 10, 4, 8, 6};
  LogBuilder b(kSeg);
  std::vector<Lsn> expected;
  Lsn last_end = 0;
  for (int s = 0; s < kSegments; ++s) {
    const Lsn base = static_cast<Lsn>(s) * static_cast<Lsn>(kSeg);
    // The later headers record a stable position in segment 8, so the search
    // for the end starts above the damage.
    b.segment(static_cast<LogOffset>(place[s]) * kSeg, base, s >= 9 ? 8 * kSeg + 30 : -1);
    for (int m = 0; m < 4; ++m) {
      const Lsn at = b.message(MessageKind::InlineNode, static_cast<PageId>(10 * s + m), 5 + m);
      if (s == 5 && m == 1) {
        b.bytes()[static_cast<std::size_t>(place[s]) * kSeg + (at - base) + 12] ^= 0x01;
      }
      if (s != 5 || m == 0) expected.push_back(at);
      last_end = b.next_lsn();
    }
    if (s + 1 < kSegments) b.cap();
  }
  open(b);
  EXPECT_EQ(log_end(0), last_end - 1);
  EXPECT_EQ(lsns(replay(0)), expected);

  auto scan = scan_segment_headers(0, source());
  ASSERT_TRUE(scan.has_value());
  // Stopped by its end inside segment 7: the rest is left, the segment held.
  const Lsn stop = 7 * static_cast<Lsn>(kSeg) + 40;
  LogIter it = replay_iter(0, scan->ordering, stop, source());
  std::vector<Lsn> got;
  while (auto item = it.next()) {
    if (!*item) break;
    got.push_back((*item)->lsn);
  }
  std::vector<Lsn> until_stop;
  for (Lsn l : expected) {
    if (l <= stop) until_stop.push_back(l);
  }
  EXPECT_EQ(got, until_stop);
  EXPECT_EQ(it.segment_offset(), std::optional<LogOffset>(static_cast<LogOffset>(place[7]) * kSeg));
  ASSERT_EQ(it.remaining().size(), 4u);
  EXPECT_EQ(it.remaining().begin()->first, 8 * static_cast<Lsn>(kSeg));
}

// More segments than are ever walked at once, in a file order that is not the
// log order, walked into fresh buffers and into those the search for the end
// gave back: the same messages in log order, and the same place where the walk
// stops.
TEST_F(LogScan, ManySegmentsWalkedAheadYieldTheLogInOrder) {
  constexpr int kSegments = 80;
  LogBuilder b(kSeg);
  std::vector<Lsn> all;
  PageId top = 0;  // in the last segment, which the search for the end walks
  for (int s = 0; s < kSegments; ++s) {
    // Segment s at slot (7 s mod 80): the file order is not the log order.
    b.segment(static_cast<LogOffset>(7 * s % kSegments) * kSeg, static_cast<Lsn>(s) * kSeg, -1);
    for (int m = 0; m < 3 + s % 3; ++m) {
      top = static_cast<PageId>(10 * s + m);
      all.push_back(b.message(MessageKind::InlineNode, top, 9 + m));
    }
    if (s == 13) {
      // Filled to where no message fits after it: the log leaves this segment
      // with no cap.
      const auto left =
          static_cast<std::size_t>(kSeg - static_cast<std::uint64_t>(b.next_lsn()) % kSeg);
      all.push_back(b.message(MessageKind::InlineNode, static_cast<PageId>(10 * s + 9), left - 40));
    }
    if (s + 1 < kSegments) b.cap();
  }
  const Lsn last = b.next_lsn() - 1;
  open(b);
  ASSERT_EQ(log_end(0), last);
  auto scan = scan_segment_headers(0, source());
  ASSERT_TRUE(scan.has_value());

  struct Case {
    const char* name;
    Lsn end;
  };
  const Case cases[] = {
      {"whole log", last},
      {"stops before the last message", all.back() - 1},
      {"stops inside segment 13", 13 * static_cast<Lsn>(kSeg) + 60},
      {"stops inside the first segment", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Lsn> expected;
    for (Lsn l : all) {
      if (l <= c.end) expected.push_back(l);
    }
    LogEndWalks walked;
    ASSERT_TRUE(find_log_end(scan->highest_stable, scan->ordering, source(), &walked));
    EXPECT_EQ(walked.highest_page(), std::optional<PageId>(top));
    LogIter fresh = replay_iter(0, scan->ordering, c.end, source());
    LogIter reused = replay_iter(0, scan->ordering, c.end, source(), std::move(walked));
    const std::vector<LogItem> from_fresh = drain(fresh);
    EXPECT_EQ(lsns(from_fresh), expected);
    EXPECT_EQ(drain(reused), from_fresh);
    EXPECT_EQ(reused.cur_lsn(), fresh.cur_lsn());
    EXPECT_EQ(reused.segment_offset(), fresh.segment_offset());
    EXPECT_EQ(reused.remaining(), fresh.remaining());
    // The held segment is still the file's bytes: no later walk read into it.
    const auto held = reused.segment_bytes();
    ASSERT_TRUE(reused.segment_offset().has_value());
    ASSERT_FALSE(held.empty());
    const auto image = std::span<const std::uint8_t>(b.bytes()).subspan(
        static_cast<std::size_t>(*reused.segment_offset()));
    EXPECT_TRUE(std::ranges::equal(held, image.first(std::min(held.size(), image.size()))));
    EXPECT_TRUE(std::ranges::equal(fresh.segment_bytes(), held));
  }
}

TEST_F(LogScan, MessageOfAnEarlierUseOfTheSegmentIsNotPartOfTheLog) {
  LogBuilder old(kSeg);
  old.segment(0, 0);
  old.message(MessageKind::InlineNode, 2, 10);
  old.message(MessageKind::InlineNode, 3, 10);
  LogBuilder b(kSeg);
  b.segment(0, 4 * kSeg, 4 * kSeg - 1);
  const Lsn a = b.message(MessageKind::InlineNode, 7, 10);
  // Bytes after the new message still hold the old use's second message.
  std::copy(old.bytes().begin() + 38, old.bytes().begin() + 56, b.bytes().begin() + 38);
  open(b);
  EXPECT_EQ(lsns(replay(4 * kSeg)), (std::vector<Lsn>{a}));
  EXPECT_EQ(log_end(4 * kSeg), a + 17);
}

TEST_F(LogScan, DuplicateSegmentPositionIsCorruption) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  b.segment(kSeg, 0);
  open(b);
  auto scan = scan_segment_headers(0, source());
  ASSERT_FALSE(scan.has_value());
  EXPECT_TRUE(scan.error().is<Error::Corruption>());
}

TEST_F(LogScan, SegmentsBelowTheMinimumAreLeftOut) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  b.message(MessageKind::InlineNode, 2);
  b.cap();
  b.segment(kSeg, kSeg, 0);
  const Lsn a = b.message(MessageKind::InlineNode, 3);
  open(b);
  auto scan = scan_segment_headers(kSeg, source());
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(scan->ordering, (SegmentOrdering{{Lsn(kSeg), kSeg}}));
  EXPECT_EQ(lsns(replay(kSeg)), (std::vector<Lsn>{a}));
}

TEST_F(LogScan, BlobMessageIsYieldedEvenWhenItsFileIsGone) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  std::vector<std::uint8_t> id(8, 0);
  id[0] = 20;  // blob id 20: the message's own Lsn
  const Lsn a = b.message(MessageKind::BlobNode, 2, id);
  open(b);
  auto items = replay(0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ptr, DiskPointer::new_blob(20, 20));
  EXPECT_EQ(items[0].lsn, a);
  EXPECT_EQ(items[0].kind, LogKind::Replace);
}

// Every field of every item survives the walk: the kind each message kind
// files as, page ids beyond what the page table takes (the replay rejects
// those, so they must arrive as written), each blob's own id among inline
// messages, and positions and file offsets of segments placed out of log
// order.
TEST_F(LogScan, ItemsKeepEveryFieldOfTheirMessages) {
  auto blob_id = [](std::uint64_t id) {
    std::vector<std::uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(id >> (8 * i));
    return bytes;
  };
  struct Message {
    MessageKind kind;
    PageId pid;
    std::optional<std::uint64_t> blob;  // otherwise `len` filler bytes
    std::size_t len;
    std::optional<LogKind> yields;  // none: stepped over
  };
  constexpr PageId kHuge = PageId{1} << 40;
  const std::vector<Message> first = {
      {MessageKind::InlineNode, 2, std::nullopt, 10, LogKind::Replace},
      {MessageKind::BlobNode, 3, 20, 0, LogKind::Replace},
      {MessageKind::Canceled, 4, std::nullopt, 6, std::nullopt},
      {MessageKind::InlineLink, 2, std::nullopt, 30, LogKind::Link},
      {MessageKind::BlobLink, kHuge + 5, 0x0102030405060708, 0, LogKind::Link},
      {MessageKind::Free, 7, std::nullopt, 0, LogKind::Free},
      {MessageKind::BlobMeta, 0, 77, 0, LogKind::Replace},
  };
  const std::vector<Message> second = {
      {MessageKind::Counter, 1, std::nullopt, 8, LogKind::Replace},
      {MessageKind::BlobNode, 9, 99, 0, LogKind::Replace},
      {MessageKind::InlineMeta, 0, std::nullopt, 12, LogKind::Replace},
      {MessageKind::InlineNode, kHuge, std::nullopt, 3, LogKind::Replace},
  };
  LogBuilder b(kSeg);
  std::vector<LogItem> expected;
  // The log's first segment lies third in the file, its second one first.
  const std::pair<LogOffset, const std::vector<Message>*> segments[] = {{2 * kSeg, &first},
                                                                        {0, &second}};
  for (std::size_t s = 0; s < 2; ++s) {
    const auto [offset, messages] = segments[s];
    const Lsn base = static_cast<Lsn>(s * kSeg);
    b.segment(offset, base);
    for (const Message& m : *messages) {
      const Lsn at =
          m.blob ? b.message(m.kind, m.pid, blob_id(*m.blob)) : b.message(m.kind, m.pid, m.len);
      const LogOffset where = offset + static_cast<LogOffset>(at - base);
      if (m.yields) {
        expected.push_back(LogItem{*m.yields, m.pid, at,
                                   m.blob ? DiskPointer::new_blob(where, static_cast<Lsn>(*m.blob))
                                          : DiskPointer::new_inline(where),
                                   0});
      }
      // A message's length runs to the next one's position.
      for (LogItem& item : expected) {
        if (item.lsn == at) item.len = static_cast<std::uint64_t>(b.next_lsn() - at);
      }
    }
    if (s == 0) b.cap();
  }
  open(b);
  EXPECT_EQ(replay(0), expected);
}

// The replay's walk leaves out what a later base or free of the same page in
// the same segment sets aside, and keeps the rest in order, each blob id with
// its own message; a walk of the log for anything else yields every message.
TEST_F(LogScan, ReplayLeavesOutWhatALaterBaseOrFreeOfItsPageInItsSegmentSetsAside) {
  struct Message {
    MessageKind kind;
    PageId pid;
    std::uint8_t blob;  // 0: 10 filler bytes
    bool replayed;
  };
  const std::vector<std::vector<Message>> segments = {
      {
          {MessageKind::InlineNode, 2, 0, false},  // based again below
          {MessageKind::InlineLink, 2, 0, false},
          {MessageKind::BlobNode, 3, 40, false},  // freed below
          {MessageKind::InlineLink, 5, 0, true},  // never based in this segment
          {MessageKind::BlobLink, 2, 41, false},
          {MessageKind::InlineNode, 2, 0, true},
          {MessageKind::BlobLink, 2, 42, true},  // after the last base
          {MessageKind::Free, 3, 0, true},
          {MessageKind::BlobNode, 6, 43, true},
      },
      {
          // A base in a later segment sets nothing aside in an earlier one.
          {MessageKind::InlineNode, 5, 0, true},
          {MessageKind::InlineLink, 6, 0, true},
      },
  };
  LogBuilder b(kSeg);
  std::vector<Lsn> all;
  std::vector<Lsn> replayed;
  std::vector<std::uint64_t> replayed_blobs;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    b.segment(s * kSeg, static_cast<Lsn>(s * kSeg));
    for (const Message& m : segments[s]) {
      std::vector<std::uint8_t> id(8, 0);
      id[0] = m.blob;
      const Lsn at = m.blob != 0 ? b.message(m.kind, m.pid, id) : b.message(m.kind, m.pid);
      all.push_back(at);
      if (m.replayed) replayed.push_back(at);
      if (m.replayed && m.blob != 0) replayed_blobs.push_back(m.blob);
    }
    if (s + 1 < segments.size()) b.cap();
  }
  open(b);

  const std::vector<LogItem> items = replay(0);
  EXPECT_EQ(lsns(items), replayed);
  std::vector<std::uint64_t> blobs;
  for (const LogItem& item : items) {
    if (item.ptr.is_blob()) blobs.push_back(static_cast<std::uint64_t>(*item.ptr.blob()));
  }
  EXPECT_EQ(blobs, replayed_blobs);

  auto scan = scan_segment_headers(0, source());
  ASSERT_TRUE(scan.has_value());
  LogIter every(source(), scan->ordering, log_end(), /*skip_corrupt=*/true);
  EXPECT_EQ(lsns(drain(every)), all);
}

TEST_F(LogScan, SystemErrorsFailInsteadOfEndingTheLog) {
  LogBuilder b(kSeg);
  b.segment(0, 0);
  // Blob 19088743 (0x1234567): a name no temporary folder contains.
  const std::vector<std::uint8_t> id = {0x67, 0x45, 0x23, 0x01, 0, 0, 0, 0};
  b.message(MessageKind::BlobNode, 2, id);
  open(b);
  {
    std::ofstream(dir_ / "blobs" / "19088743") << "x";
    env_->inject(Fault(FileOp::Open).in("19088743").with_errno(EACCES));
    auto scan = scan_segment_headers(0, source());
    ASSERT_TRUE(scan.has_value());
    auto end = find_log_end(scan->highest_stable, scan->ordering, source());
    ASSERT_FALSE(end.has_value());
    EXPECT_TRUE(end.error().is<Error::Io>());
    env_->clear_faults();
  }
  for (std::uint64_t after : {0, 1, 2}) {
    // The header scan's read, the iterator's header read, its segment read.
    env_->clear_faults();
    env_->inject(Fault(FileOp::Read).after(after).with_errno(EIO));
    auto scan = scan_segment_headers(0, source());
    if (after == 0) {
      ASSERT_FALSE(scan.has_value());
      EXPECT_TRUE(scan.error().is<Error::Io>());
      continue;
    }
    ASSERT_TRUE(scan.has_value());
    auto end = find_log_end(scan->highest_stable, scan->ordering, source());
    ASSERT_FALSE(end.has_value()) << after;
    EXPECT_TRUE(end.error().is<Error::Io>());
  }
}

}  // namespace
}  // namespace kovra
