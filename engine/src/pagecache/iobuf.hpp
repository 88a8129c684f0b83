#pragma once
// IO buffers: where log messages are put together in memory before a pool
// thread writes them to the log file.
//
// Writers claim room in the current IoBuf with one compare-and-swap on its
// header word and copy their message in without a lock. A buffer is open
// (claims come and go), then sealed (no more claims; writers may still be
// copying), then complete (sealed with no writers), then written, then released
// once no thread can still see it. Exactly one thread sees it become complete
// (the one whose compare-and-swap left it sealed with no writers) and hands its
// write to the IO pool. Writes finish in any order; the list of written
// intervals turns them into one stable position: everything at or below it is
// written and synced.
//
// Sharing: IoBufs is shared by every thread of an open store (through
// shared_ptr: IO jobs keep it alive). Every member may be called from any
// thread. An IoBuf is reached through the current pointer under an epoch guard,
// or through a shared_ptr held by a reservation or a write job.
//
// Invariants:
//  - exactly one buffer is current; it is swapped under the intervals mutex, and
//    a replaced one is released through the epoch;
//  - a buffer's file offset and Lsn leave the same remainder modulo the segment
//    size, and it is never written before it is sealed with no writers;
//  - the stable Lsn only grows and never passes a byte that is not written and
//    synced (the list holds written intervals above it, descending);
//  - once the global error is set every waiter is woken and returns it;
//  - a batch's messages follow its manifest, whose reservation is held until
//    the last of them is reserved: nothing of an open batch becomes stable,
//    and a segment header never records a position inside a batch that is
//    not stable whole (recovery would leave such a batch out).

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "env.hpp"
#include "fatal.hpp"
#include "function_ref.hpp"
#include "global_error.hpp"
#include "kovra/error.hpp"
#include "pagecache/blob_io.hpp"
#include "pagecache/constants.hpp"
#include "pagecache/segment.hpp"
#include "serialization.hpp"
#include "threadpool.hpp"

namespace kovra {

// The header word of an IO buffer. It lives only in memory, so its layout is
// ours: the offset field is 26 bits wide, so that a claim filling the largest
// allowed segment (16 MiB = 2^24 bytes) plus its header cannot carry into the
// writer count.
//
//   bits 0 … 25   offset: bytes claimed so far (relative to the buffer's base)
//   bits 26 … 32  writers still copying into claimed room (0 … 127)
//   bit 33        sealed: no more claims
//   bit 34        maxed: the buffer closes its segment
//   bits 35 … 63  salt, carried from buffer to buffer
namespace header_word {
inline constexpr unsigned kWritersShift = 26;
inline constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kWritersShift) - 1;
inline constexpr std::uint64_t kOneWriter = std::uint64_t{1} << kWritersShift;
inline constexpr std::uint64_t kMaxWriters = 127;
inline constexpr std::uint64_t kWritersMask = kMaxWriters << kWritersShift;
inline constexpr std::uint64_t kSealed = std::uint64_t{1} << 33;
inline constexpr std::uint64_t kMaxed = std::uint64_t{1} << 34;
inline constexpr unsigned kSaltShift = 35;

constexpr std::uint64_t offset(std::uint64_t h) {
  return h & kOffsetMask;
}
constexpr std::uint64_t writers(std::uint64_t h) {
  return (h & kWritersMask) >> kWritersShift;
}
constexpr bool is_sealed(std::uint64_t h) {
  return (h & kSealed) != 0;
}
constexpr bool is_maxed(std::uint64_t h) {
  return (h & kMaxed) != 0;
}
constexpr std::uint64_t salt(std::uint64_t h) {
  return h >> kSaltShift;
}

inline std::uint64_t bump_offset(std::uint64_t h, std::uint64_t n) {
  KOVRA_CHECK(offset(h) + n <= kOffsetMask, "claim of {} bytes overflows the buffer offset", n);
  return h + n;
}
inline std::uint64_t add_writer(std::uint64_t h) {
  KOVRA_CHECK(writers(h) < kMaxWriters, "too many writers on one IO buffer");
  return h + kOneWriter;
}
inline std::uint64_t remove_writer(std::uint64_t h) {
  KOVRA_CHECK(writers(h) > 0, "removed a writer from an IO buffer without writers");
  return h - kOneWriter;
}
constexpr std::uint64_t seal(std::uint64_t h, bool maxed) {
  return h | kSealed | (maxed ? kMaxed : 0);
}
// The word of the buffer that replaces one whose word was `h`: salt + 1, the
// other fields cleared.
constexpr std::uint64_t next_word(std::uint64_t h) {
  return (h + (std::uint64_t{1} << kSaltShift)) & ~((std::uint64_t{1} << kSaltShift) - 1);
}
}  // namespace header_word

// What the log needs of the store's configuration.
struct LogOptions {
  std::uint64_t segment_size = 524288;
  bool temporary = false;  // no syncs of the log file
  BlobStore blobs;
};

// A block of segment memory, 8,192-byte aligned, shared by the buffers that
// follow each other inside one segment.
struct IoBlock {
  explicit IoBlock(std::size_t size);
  ~IoBlock();
  IoBlock(const IoBlock&) = delete;
  IoBlock& operator=(const IoBlock&) = delete;
  std::uint8_t* data;
  std::size_t size;
};

// Spare segment blocks of one log, handed out again instead of new memory: a
// fresh block costs a page fault for every page the buffers copy into. A
// block comes back once no buffer holds it (its last write done and no thread
// able to see it). Writes still in flight each hold one, and they come back in
// bursts, so the pool keeps as many as fit in kSpareBytes (at least
// kMinSpares): with fewer, a steady stream of writes frees blocks only to
// allocate and fault in new ones a moment later. The rest are freed.
// Thread-safe.
class IoBlockPool : public std::enable_shared_from_this<IoBlockPool> {
 public:
  static constexpr std::size_t kMinSpares = 2;
  static constexpr std::size_t kSpareBytes = std::size_t{4} << 20;

  explicit IoBlockPool(std::size_t block_size)
      : block_size_(block_size),
        max_spares_(std::max(kMinSpares, kSpareBytes / std::max<std::size_t>(block_size, 1))) {}
  ~IoBlockPool();
  IoBlockPool(const IoBlockPool&) = delete;
  IoBlockPool& operator=(const IoBlockPool&) = delete;

  // A block of the pool's size: a spare one, else a new one. Its contents are
  // whatever the last use left (nothing is written to the file that was not
  // put there first).
  std::shared_ptr<IoBlock> take();
  // Blocks kept for the next takes.
  std::size_t spares() const;

 private:
  void give_back(IoBlock* block);

  const std::size_t block_size_;
  const std::size_t max_spares_;
  mutable std::mutex mu_;
  std::vector<IoBlock*> spares_;
};

// One IO buffer: a stretch of one segment, from `base` in its block to the
// segment's end.
class IoBuf : public std::enable_shared_from_this<IoBuf> {
 public:
  static constexpr LogOffset kNoOffset = ~LogOffset{0};

  alignas(64) std::atomic<std::uint64_t> header{0};
  alignas(64) std::shared_ptr<IoBlock> block;
  std::size_t base = 0;
  LogOffset offset = kNoOffset;    // file offset of base
  Lsn lsn = 0;                     // Lsn of base
  std::size_t capacity = 0;        // bytes from base to the segment's end
  Lsn stored_max_stable_lsn = -1;  // for a segment's first buffer: its header's stable Lsn

  std::uint8_t* data() const { return block->data + base; }
};

class Reservation;

// What is logged: its shape, its encoded size and a writer that fills exactly
// that many bytes.
struct Update {
  UpdateShape shape;
  std::size_t size;
  FunctionRef<void(SliceWriter&)> encode;
};

class IoBufs : public std::enable_shared_from_this<IoBufs> {
 public:
  // The first buffer starts at `next_lsn`, file offset `offset` (same remainder
  // modulo the segment size); everything below next_lsn counts as reserved and
  // stable. At a segment's start the buffer gets a segment header recording
  // next_lsn - 1 as the stable position.
  static std::shared_ptr<IoBufs> create(LogOptions options, std::shared_ptr<File> file,
                                        std::shared_ptr<SegmentAccounting> accounting,
                                        std::shared_ptr<GlobalError> global_error, Lsn next_lsn,
                                        LogOffset offset, ThreadPool* pool = nullptr);

  // Claims room for one message of page `pid` and encodes it there (or, over
  // the blob threshold, into a new blob file whose id goes into the log).
  [[nodiscard]] Result<Reservation> reserve(PageId pid, const Update& update);
  // A message of a blob kind that names an existing blob file: a page whose
  // one fragment is a blob moves without copying it. Aborting it never deletes
  // the blob.
  [[nodiscard]] Result<Reservation> reserve_blob_pointer(PageId pid, BlobPointer blob);

  // Seals the current buffer if it holds claims; returns the claimed bytes.
  [[nodiscard]] Result<std::uint64_t> roll_iobuf();
  // Waits until everything up to `lsn` is written and synced (sealing what it
  // must); returns how far the stable position moved.
  [[nodiscard]] Result<std::uint64_t> make_stable(Lsn lsn);
  // The same, but also content when `lsn` lies in any written interval.
  [[nodiscard]] Result<std::uint64_t> make_durable(Lsn lsn);
  // make_stable up to everything reserved so far.
  [[nodiscard]] Result<std::uint64_t> flush();

  // Batches. A batch is written by one thread while no other writes (the
  // caller holds the exclusive side of the concurrency gate): open_batch
  // reserves its manifest, in a buffer of its own (the current one is sealed
  // first when it holds claims, so that no message written before the batch
  // waits for the batch to be written), the batch's messages are reserved
  // after it, and close_batch writes the batch's reach (the last byte
  // reserved) into the manifest and completes it. Until then the manifest's
  // buffer cannot be written, so nothing of the batch becomes stable.
  [[nodiscard]] Result<Reservation> open_batch();
  [[nodiscard]] Result<void> close_batch(Reservation manifest);
  // The Lsn of the open batch's manifest, none without an open batch.
  std::optional<Lsn> open_batch_start() const;
  // The stable Lsn, or the last byte before the first batch that is not
  // stable whole when the stable Lsn lies inside it: the position up to which
  // a recovery replays everything that is stable. Segment headers record it.
  Lsn replayable_stable();

  Lsn stable() const { return stable_lsn_.load(); }
  Lsn max_reserved_lsn() const { return max_reserved_lsn_.load(); }
  Lsn max_header_stable_lsn() const { return max_header_stable_lsn_->load(); }
  std::optional<Error> global_error() const { return global_error_->get(); }
  // Stores `error` as the global error (the first one wins) and wakes everyone
  // waiting for stability.
  void set_global_error(const Error& error);

  const LogOptions& options() const { return options_; }
  const std::shared_ptr<File>& file() const { return file_; }
  const std::shared_ptr<SegmentAccounting>& accounting() const { return accounting_; }

  // Waits until no write or truncation job of this log is queued or running,
  // so that none of them still holds the log file (closing releases the file's
  // lock only once the last holder lets go of it).
  void wait_for_jobs() const;

  // Internals shared with Reservation.
  void remove_writer_and_maybe_write(const std::shared_ptr<IoBuf>& buf, Result<void>& out);

 private:
  IoBufs(LogOptions options, std::shared_ptr<File> file,
         std::shared_ptr<SegmentAccounting> accounting, std::shared_ptr<GlobalError> global_error,
         ThreadPool* pool);

  [[nodiscard]] Result<Reservation> reserve_message(PageId pid, MessageKind kind,
                                                    std::size_t payload_size,
                                                    const std::vector<std::uint8_t>* blob_data,
                                                    FunctionRef<void(SliceWriter&)> encode,
                                                    std::optional<BlobPointer> rewrite_of);
  // How the write of a buffer that its seal made complete is carried out: by
  // an IO pool thread, or by the sealing thread itself (a flush that waits for
  // that very write anyway; the flushes that arrive meanwhile wait for it too
  // and share its sync).
  enum class Writer : std::uint8_t { Pool, Caller };
  [[nodiscard]] Result<void> seal_and_write(IoBuf* buf, std::uint64_t header, bool from_reserve,
                                            Writer writer = Writer::Pool);
  [[nodiscard]] Result<void> write_to_log(const std::shared_ptr<IoBuf>& buf);
  [[nodiscard]] Result<void> submit_write(std::shared_ptr<IoBuf> buf);
  void mark_interval(Lsn lsn, std::uint64_t len);
  [[nodiscard]] Result<std::uint64_t> wait_stable(Lsn lsn, bool durable);
  bool holds_claims(const IoBuf& buf, std::uint64_t header) const;
  void wake_waiters();
  // Drops the listed batches that are stable whole; batches_mu_ held.
  void forget_stable_batches(Lsn stable);

  LogOptions options_;
  std::shared_ptr<File> file_;
  std::shared_ptr<SegmentAccounting> accounting_;
  std::shared_ptr<GlobalError> global_error_;
  ThreadPool* pool_;
  std::shared_ptr<JobCount> jobs_;  // shared with the segment accountant
  std::shared_ptr<IoBlockPool> blocks_;

  std::atomic<IoBuf*> current_{nullptr};
  std::shared_ptr<IoBuf> current_owner_;  // under intervals_mu_

  std::mutex intervals_mu_;
  std::condition_variable interval_signal_;
  std::vector<std::pair<Lsn, Lsn>> intervals_;  // descending, inclusive
  Lsn contiguous_ = -1;                         // written without gaps up to here

  std::atomic<Lsn> stable_lsn_{-1};
  std::atomic<Lsn> max_reserved_lsn_{-1};
  std::shared_ptr<std::atomic<Lsn>> max_header_stable_lsn_;

  // Batches not yet stable whole, in log order: the manifest's Lsn and the
  // batch's reach (kOpenReach while it is written).
  struct BatchSpan {
    Lsn start;
    Lsn reach;
  };
  static constexpr Lsn kOpenReach = INT64_MAX;
  static constexpr Lsn kNoBatch = INT64_MAX;
  std::mutex batches_mu_;
  std::deque<BatchSpan> batches_;
  std::atomic<Lsn> open_batch_{kNoBatch};
};

}  // namespace kovra
