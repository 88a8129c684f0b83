/*
 * Exercises the log through a TestLog: messages are written or reserved, flushed, then read back
 * at their positions with read_message or read_back. The first group covers positions, segment
 * ends, cancelled messages and blob files on one thread. The threaded group checks that concurrent
 * reservations all land and that the stable position waits for unfinished buffers. The last group
 * injects file faults and checks which errors reach callers and which faults the log recovers
 * from.
 */
#include "pagecache/logger.hpp"

#include <atomic>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ebr.hpp"
#include "test_log.hpp"

namespace kovra {
namespace {

// Offsets and Lsns below are computed from this, so it has to equal the segment size that TestLog
// gives its log.
constexpr std::uint64_t S = 4096;

// Header of a message of page 2 with a payload of `len` bytes in segment 0/1.
std::size_t header_len_for(std::size_t len) {
  // The header's size depends on the values encoded in it, so it is measured from a real header
  // instead of being a constant.
  return header_size(MessageHeader{.len = len, .segment_number = 0, .pid = 2});
}

TEST(LogTest, FlushReturnsHowFarTheStablePositionMovedAndZeroWhenNothingIsNew) {
  TestLog t;
  auto empty = t.log->flush();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, 0u);
  auto bytes = pattern(100, 1);
  t.write(2, bytes);
  auto moved = t.log->flush();
  ASSERT_TRUE(moved.has_value());
  // The segment header and the message, from Lsn 0.
  EXPECT_EQ(*moved, kSegHeaderLen + header_len_for(100) + 100);
  // The stable position names the last stable byte, not the one after it: bytes 0 to moved - 1 are
  // stable.
  EXPECT_EQ(t.log->stable(), static_cast<Lsn>(*moved) - 1);
  EXPECT_EQ(t.log->flush().value_or(99), 0u);
}

TEST(LogTest, ReadsBackEveryMessageAtItsPosition) {
  TestLog t;
  struct Written {
    Lsn lsn;
    DiskPointer pointer;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Written> written;
  // Sizes that fill several segments, with one update over the blob threshold.
  for (std::size_t i = 0; i < 60; ++i) {
    // The sizes step through 0, 37, 74 and so on, wrapping at 600, so an empty payload is covered
    // at i = 0 and i = 17 gives 629 % 600 = 29.
    std::size_t size = i == 30 ? 2000 : (i * 37) % 600;
    auto bytes = pattern(size, static_cast<std::uint8_t>(i));
    auto [lsn, pointer] = t.write(2 + i, bytes);
    written.push_back({lsn, pointer, std::move(bytes)});
  }
  ASSERT_TRUE(t.log->flush().has_value());
  EXPECT_TRUE(written[30].pointer.is_blob());
  // The last message lies beyond two full segments, so the loop below reads across segment
  // changes.
  EXPECT_GT(written.back().lsn, static_cast<Lsn>(2 * S));
  for (const Written& w : written) {
    // A segment may sit anywhere in the file, so offset and Lsn have to agree only on the position
    // inside the segment.
    EXPECT_EQ(w.pointer.lid() % S, static_cast<std::uint64_t>(w.lsn) % S);
    EXPECT_EQ(t.read_back(w.pointer, w.lsn), w.bytes) << "at lsn " << w.lsn;
  }
}

TEST(LogTest, AnAbortedReservationLeavesAValidCanceledMessage) {
  TestLog t;
  auto bytes = pattern(50, 3);
  RawUpdate raw{bytes};
  auto r = t.log->reserve(5, raw.update());
  ASSERT_TRUE(r.has_value());
  // abort hands back the Lsn and pointer, which are needed to find the cancelled message in the
  // file afterwards.
  auto done = r->abort();
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(t.log->flush().has_value());
  auto read = read_message(*t.file, t.options, done->second.lid(), done->first);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(std::holds_alternative<ReadCanceled>(*read));
  // The cancelled message still reports its full length, header plus 50 bytes, so the space it
  // claimed stays accounted for.
  EXPECT_EQ(std::get<ReadCanceled>(*read).inline_len, header_len_for(50) + 50);
}

TEST(LogTest, ADroppedReservationIsCanceled) {
  TestLog t;
  auto bytes = pattern(10, 4);
  // Both are declared outside the block because the reservation that supplies them is destroyed at
  // the block's end, and that destruction is what cancels the message.
  Lsn lsn;
  DiskPointer pointer = DiskPointer::new_inline(0);
  {
    RawUpdate raw{bytes};
    auto r = t.log->reserve(5, raw.update());
    ASSERT_TRUE(r.has_value());
    lsn = r->lsn();
    pointer = r->pointer();
  }
  ASSERT_TRUE(t.log->flush().has_value());
  auto read = read_message(*t.file, t.options, pointer.lid(), lsn);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(std::holds_alternative<ReadCanceled>(*read));
}

// Writes messages into segment 0 until exactly `left` bytes remain in it.
void fill_segment_zero(TestLog& t, std::size_t left) {
  std::size_t used = kSegHeaderLen;
  // Each 900-byte payload takes 909 bytes with its header, so the four together use 3636. The
  // condition adds 909 only for a write that returned a valid Lsn.
  for (int i = 0; i < 4; ++i) used += t.write(10 + i, pattern(900, 1)).first >= 0 ? 909 : 0;
  // For left = 100 this is 4096 - 3636 - 100 - 9, or 351, less the segment header.
  const std::size_t last = S - used - left - 9;  // a 2-byte length: 241 ... 2287
  // The subtraction above assumed a 9-byte header; with another size the segment would not end up
  // with exactly `left` bytes free.
  ASSERT_EQ(header_len_for(last), 9u);
  t.write(20, pattern(last, 2));
}

TEST(LogTest, AClaimThatDoesNotFitClosesTheSegmentWithACap) {
  TestLog t;
  // Leave 100 bytes in segment 0, then ask for more than that.
  fill_segment_zero(t, 100);
  // The payload alone is 200 bytes and only 100 are left, so the claim has to move to the next
  // segment.
  auto [lsn, pointer] = t.write(3, pattern(200, 2));
  EXPECT_EQ(lsn, static_cast<Lsn>(S + kSegHeaderLen));
  ASSERT_TRUE(t.log->flush().has_value());
  // The cap starts at the first unused byte, which is where the refused claim would have begun.
  auto cap = read_message(*t.file, t.options, S - 100, static_cast<Lsn>(S - 100));
  ASSERT_TRUE(cap.has_value());
  ASSERT_TRUE(std::holds_alternative<ReadCap>(*cap));
  EXPECT_EQ(std::get<ReadCap>(*cap).segment_number, 0u);
  EXPECT_EQ(t.read_back(pointer, lsn), pattern(200, 2));
}

TEST(LogTest, ASegmentClosedWithFewerThan32BytesLeftEndsInZeros) {
  TestLog t;
  fill_segment_zero(t, 20);
  t.write(3, pattern(10, 2));
  ASSERT_TRUE(t.log->flush().has_value());
  // Twenty bytes are too few for a message position, so not even a cap is placed there and the
  // tail has to read as zeros.
  EXPECT_EQ(t.file_bytes(S - 20, 20), std::vector<std::uint8_t>(20, 0));
}

TEST(LogTest, AMessageFromAnEarlierUseOfTheSegmentReadsAsCorrupted) {
  TestLog t;
  auto [lsn, pointer] = t.write(2, pattern(30, 1));
  ASSERT_TRUE(t.log->flush().has_value());
  // The offset is right but the expected Lsn is one segment later. The header says segment 0 while
  // the Lsn asks for segment 1, and the payload's matching check value does not save it.
  auto stale = read_message(*t.file, t.options, pointer.lid(), lsn + static_cast<Lsn>(S));
  ASSERT_TRUE(stale.has_value());
  EXPECT_TRUE(std::holds_alternative<ReadCorrupted>(*stale));
}

TEST(LogTest, AMessageWhoseLengthRunsPastItsSegmentReadsAsCorrupted) {
  TestLog t;
  ASSERT_TRUE(t.log->flush().has_value());
  // A header claiming 5000 payload bytes 20 bytes into a 4096-byte segment.
  std::vector<std::uint8_t> msg(16, 0);
  SliceWriter w(msg);
  // No check value is set. None is needed, because 5000 exceeds the 4076 bytes left from offset 20
  // and the length is tested before the check value.
  write_header(w, MessageHeader{.kind = MessageKind::InlineNode, .len = 5000, .pid = 2});
  ASSERT_TRUE(write_all_at(*t.file, std::span(msg).first(w.written()), 20).has_value());
  auto r = read_message(*t.file, t.options, 20, 20);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<ReadCorrupted>(*r));
}

TEST(LogTest, AnOffsetThatIsNoMessagePositionIsCorruption) {
  TestLog t;
  ASSERT_TRUE(t.log->flush().has_value());
  // One offset falls inside the segment header and the other inside the last 32 bytes, which
  // covers both ends of the range test in read_message.
  for (LogOffset offset : {LogOffset{5}, S - 10}) {
    auto r = read_message(*t.file, t.options, offset, static_cast<Lsn>(offset));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::corruption(DiskPointer::new_inline(offset)));
  }
}

TEST(LogTest, BlobMessagesReadTheirFileAndADeletedFileIsDangling) {
  TestLog t;
  auto big = pattern(3000, 9);
  auto [lsn, pointer] = t.write(2, big);
  ASSERT_TRUE(pointer.is_blob());
  // A new blob file is named by the Lsn of the message that created it.
  EXPECT_EQ(*pointer.blob(), lsn);
  ASSERT_TRUE(t.log->flush().has_value());
  EXPECT_EQ(t.read_back(pointer, lsn), big);
  // Only the blob file goes; the message in the log stays intact, so the read can still report
  // which id is missing.
  remove_blob(t.options.blobs, lsn);
  auto r = read_message(*t.file, t.options, pointer.lid(), lsn);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(std::holds_alternative<ReadDanglingBlob>(*r));
  EXPECT_EQ(std::get<ReadDanglingBlob>(*r).id, lsn);
}

TEST(LogTest, AbortingABlobMessageRemovesItsFileButAMovedBlobPointerKeepsIt) {
  TestLog t;
  auto big = pattern(3000, 9);
  RawUpdate raw{big};
  auto r = t.log->reserve(2, raw.update());
  ASSERT_TRUE(r.has_value());
  const BlobPointer id = *r->pointer().blob();
  // The blob file exists as soon as the reservation does, before the message is completed.
  EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "blobs" / std::to_string(id)));
  auto moved = t.log->reserve_blob_pointer(2, id);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->pointer().blob(), std::optional<BlobPointer>(id));
  // The moved pointer is aborted first, while the creating reservation is still open, so the
  // file's survival can be told apart from its removal by the second abort.
  ASSERT_TRUE(moved->abort().has_value());
  EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "blobs" / std::to_string(id)));
  ASSERT_TRUE(r->abort().has_value());
  EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "blobs" / std::to_string(id)));
}

// ---- threads ----

TEST(LogConcurrent, ReservationsFromManyThreadsAreAllReadBack) {
  TestLog t;
  struct Written {
    Lsn lsn;
    DiskPointer pointer;
    std::vector<std::uint8_t> bytes;
    bool aborted;
  };
  std::mutex mu;
  std::vector<Written> written;
  std::vector<std::thread> threads;
  for (int th = 0; th < 6; ++th) {
    threads.emplace_back([&, th] {
      // Seeding with the thread number gives each thread the same sequence of sizes and aborts on
      // every run; only the interleaving varies.
      std::mt19937 rng(th);
      for (int i = 0; i < 150; ++i) {
        auto bytes = pattern(rng() % 700, static_cast<std::uint8_t>(th * 17 + i));
        RawUpdate raw{bytes};
        auto r = t.log->reserve(2 + th, raw.update());
        ASSERT_TRUE(r.has_value());
        // Live fragments keep their segments from being reused under the test.
        ASSERT_TRUE(
            t.accounting->mark_link(100 + th, {r->pointer(), r->lsn(), r->log_len()}).has_value());
        // About one message in ten is cancelled, so complete and cancelled messages end up mixed
        // in the same buffers.
        bool abort = rng() % 10 == 0;
        auto done = abort ? r->abort() : r->complete();
        ASSERT_TRUE(done.has_value());
        // Each thread flushes six times, at i = 0, 25 and so on to 125, while other threads may
        // hold open reservations.
        if (i % 25 == 0) {
          ASSERT_TRUE(t.log->flush().has_value());
        }
        std::lock_guard lock(mu);
        written.push_back({done->first, done->second, std::move(bytes), abort});
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(t.log->flush().has_value());
  // With every reservation finished and a last flush done, nothing reserved may remain beyond the
  // stable position.
  EXPECT_GE(t.log->stable(), t.log->iobufs()->max_reserved_lsn());
  for (const Written& w : written) {
    auto r = read_message(*t.file, t.options, w.pointer.lid(), w.lsn);
    ASSERT_TRUE(r.has_value());
    if (w.aborted) {
      EXPECT_TRUE(std::holds_alternative<ReadCanceled>(*r));
    } else {
      EXPECT_EQ(t.read_back(w.pointer, w.lsn), w.bytes);
    }
  }
}

TEST(LogConcurrent, TheStablePositionOnlyMovesOverCompleteBuffers) {
  TestLog t;
  auto a_bytes = pattern(40, 1);
  auto b_bytes = pattern(40, 2);
  RawUpdate a_raw{a_bytes};
  RawUpdate b_raw{b_bytes};
  auto a = t.log->reserve(2, a_raw.update());
  ASSERT_TRUE(a.has_value());
  ASSERT_GT(t.log->roll_iobuf().value_or(0), 0u);  // first buffer sealed, A still copying
  auto b = t.log->reserve(3, b_raw.update());
  ASSERT_TRUE(b.has_value());
  ASSERT_GT(t.log->roll_iobuf().value_or(0), 0u);  // second buffer sealed, B still copying
  // B's buffer is written first; the first one is not, so nothing is stable yet.
  ASSERT_TRUE(b->complete().has_value());
  std::atomic<bool> flushed{false};
  // The flush has to run on its own thread: it waits for A's buffer, which this thread completes
  // only further down.
  std::thread flusher([&] {
    EXPECT_TRUE(t.log->flush().has_value());
    flushed = true;
  });
  // -1 means that not even Lsn 0 is stable, although B's message is complete.
  EXPECT_EQ(t.log->stable(), -1);
  EXPECT_FALSE(flushed.load());
  // The sealed buffer is written by its last writer's completion.
  ASSERT_TRUE(a->complete().has_value());
  flusher.join();
  // The Lsn of B's last byte is its start plus its length minus one; reaching it shows that both
  // buffers became stable.
  EXPECT_GE(t.log->stable(), b->lsn() + static_cast<Lsn>(b->log_len()) - 1);
  EXPECT_EQ(t.read_back(a->pointer(), a->lsn()), a_bytes);
  EXPECT_EQ(t.read_back(b->pointer(), b->lsn()), b_bytes);
}

// ---- failures of the file system ----

struct FaultCase {
  // The name becomes the test's suffix, and `kind` is the error every failing call has to report
  // once `fault` is injected.
  const char* name;
  Fault fault;
  IoErrorKind kind;
};

class LogFaultConcurrent : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LogFaultConcurrent, FlushReturnsTheErrorAndLaterWritesGetIt) {
  TestLog t;
  t.env->inject(GetParam().fault);
  // Several threads wait for stability at once: every one must get the error.
  std::vector<std::thread> threads;
  std::atomic<int> errors{0};
  for (int th = 0; th < 4; ++th) {
    threads.emplace_back([&, th] {
      auto bytes = pattern(100, static_cast<std::uint8_t>(th));
      RawUpdate raw{bytes};
      auto r = t.log->reserve(2 + th, raw.update());
      // Another thread's flush may have failed already, in which case this reservation is refused;
      // that is an accepted outcome here.
      if (r) {
        (void)r->complete();
      }
      auto f = t.log->flush();
      if (!f) {
        ++errors;
        ASSERT_TRUE(f.error().is<Error::Io>());
        EXPECT_EQ(f.error().get_if<Error::Io>()->error.kind(), GetParam().kind);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GE(errors.load(), 1);
  auto later_bytes = pattern(10, 7);
  RawUpdate later{later_bytes};
  auto r = t.log->reserve(9, later.update());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().get_if<Error::Io>()->error.kind(), GetParam().kind);
  auto f = t.log->flush();
  ASSERT_FALSE(f.has_value());
  // The later flush has to repeat the very error the refused reservation got, since both report
  // the stored global error.
  EXPECT_EQ(f.error(), r.error());
}

INSTANTIATE_TEST_SUITE_P(
    FileFaults, LogFaultConcurrent,
    ::testing::Values(
        FaultCase{"NoSpace", Fault(FileOp::Write).in("db").with_errno(ENOSPC),
                  IoErrorKind::StorageFull},
        FaultCase{"WriteEio", Fault(FileOp::Write).in("db").with_errno(EIO), IoErrorKind::Other},
        FaultCase{"SyncEio", Fault(FileOp::SyncData).in("db").with_errno(EIO), IoErrorKind::Other},
        FaultCase{"WriteAcceptsNothing", Fault(FileOp::Write).in("db").short_write(0),
                  IoErrorKind::WriteZero}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogFaultsConcurrent, AShortWriteIsCompletedByTheWriteLoop) {
  TestLog t;
  // The first write to the log file takes only 7 bytes, once; the rest must follow from where it
  // stopped.
  t.env->inject(Fault(FileOp::Write).in("db").short_write(7).times(1));
  auto bytes = pattern(300, 5);
  auto [lsn, pointer] = t.write(2, bytes);
  ASSERT_TRUE(t.log->flush().has_value());
  EXPECT_EQ(t.read_back(pointer, lsn), bytes);
}

TEST(LogFaultsConcurrent, AFailedBlobWriteFailsTheReservationAndLeavesNoFile) {
  TestLog t;
  // The fault is limited to the blob folder and fires once, so writes to the log file itself go
  // through.
  t.env->inject(Fault(FileOp::Write).under("blobs").with_errno(ENOSPC).times(1));
  auto big = pattern(3000, 9);
  RawUpdate raw{big};
  auto r = t.log->reserve(2, raw.update());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().get_if<Error::Io>()->error.kind(), IoErrorKind::StorageFull);
  // A partly written blob must not be left behind, since no completed message would ever name it.
  EXPECT_TRUE(std::filesystem::is_empty(t.dir.path() / "blobs"));
  // The log itself is fine: the cancelled message is written and later ones work.
  auto [lsn, pointer] = t.write(3, pattern(20, 1));
  ASSERT_TRUE(t.log->flush().has_value());
  EXPECT_EQ(t.read_back(pointer, lsn), pattern(20, 1));
}

}  // namespace
}  // namespace kovra
