/*
 * Carries log messages from a claim in memory to a synced position in the log file.
 * reserve_message claims room in the current buffer, and seal_and_write closes that buffer and
 * installs its successor. Whichever thread leaves a sealed buffer without writers starts
 * write_to_log, which writes, syncs and calls mark_interval to advance the stable Lsn. wait_stable
 * drives the same path from the other end, sealing what its target needs and then sleeping until
 * the position arrives. Batches fit in by holding back their manifest's reservation, and the first
 * error stored in global_error_ ends reserving and waiting alike.
 */
#include "pagecache/iobuf.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "ebr.hpp"
#include "pagecache/header.hpp"
#include "pagecache/pagetable.hpp"
#include "pagecache/payload.hpp"
#include "pagecache/reservation.hpp"
#include "pagecache/segment_header.hpp"

namespace kovra {
namespace hw = header_word;
namespace {

constexpr std::size_t kBlockAlignment = 8192;

// Spins a little, then yields: contention on a header word lasts as long as a
// few copies into the buffer.
class Backoff {
 public:
  void pause() {
    // Calls 1 to 15 return at once, so the caller retries immediately; from the 16th on each call
    // gives up the time slice.
    if (++count_ < 16) return;
    std::this_thread::yield();
  }

 private:
  // Not reset between retries: one Backoff serves a whole reserve_message call, so waits for
  // different causes add up.
  unsigned count_ = 0;
};

}  // namespace

IoBlock::IoBlock(std::size_t size_in) : size(size_in) {
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
  // 10,000 bytes become 16,384, while 524,288 stays as it is. The size member keeps the unrounded
  // value.
  std::size_t rounded = (size + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
  data = static_cast<std::uint8_t*>(std::aligned_alloc(kBlockAlignment, rounded));
  // Not zeroed: every byte that is written to the file was put there first
  // (segment header, whole messages, the cap or the zeros of a segment's end).
  if (data == nullptr) fatal("failed to allocate critical IO buffer");
}

IoBlock::~IoBlock() {
  std::free(data);
}

// Needs no lock: every block handed out holds a reference to the pool through its deleter, so by
// now all of them have come back.
IoBlockPool::~IoBlockPool() {
  for (IoBlock* block : spares_) delete block;
}

std::shared_ptr<IoBlock> IoBlockPool::take() {
  IoBlock* block = nullptr;
  {
    std::lock_guard lock(mu_);
    if (!spares_.empty()) {
      block = spares_.back();
      spares_.pop_back();
    }
  }
  // Allocated outside the lock, so that other threads can take and return blocks meanwhile.
  if (block == nullptr) block = new IoBlock(block_size_);
  // The deleter keeps the pool alive for as long as one of its blocks is out.
  return std::shared_ptr<IoBlock>(block,
                                  [pool = shared_from_this()](IoBlock* b) { pool->give_back(b); });
}

std::size_t IoBlockPool::spares() const {
  std::lock_guard lock(mu_);
  return spares_.size();
}

// Runs as the deleter of the shared_ptr that take returned, on whichever thread drops the last
// reference. With 524,288-byte blocks the pool keeps 4 MiB / 512 KiB = 8 spares; a ninth is freed,
// after the lock is released.
void IoBlockPool::give_back(IoBlock* block) {
  {
    std::lock_guard lock(mu_);
    if (spares_.size() < max_spares_) {
      spares_.push_back(block);
      return;
    }
  }
  delete block;
}

// The later initializers read the members options_ and accounting_, not the parameters, which have
// been moved from by then. This relies on those two members being declared before jobs_ and
// blocks_.
IoBufs::IoBufs(LogOptions options, std::shared_ptr<File> file,
               std::shared_ptr<SegmentAccounting> accounting,
               std::shared_ptr<GlobalError> global_error, ThreadPool* pool)
    : options_(std::move(options)),
      file_(std::move(file)),
      accounting_(std::move(accounting)),
      global_error_(std::move(global_error)),
      pool_(pool != nullptr ? pool : &ThreadPool::global()),
      jobs_(accounting_->jobs()),
      blocks_(std::make_shared<IoBlockPool>(options_.segment_size)),
      max_header_stable_lsn_(std::make_shared<std::atomic<Lsn>>(-1)) {}

std::shared_ptr<IoBufs> IoBufs::create(LogOptions options, std::shared_ptr<File> file,
                                       std::shared_ptr<SegmentAccounting> accounting,
                                       std::shared_ptr<GlobalError> global_error, Lsn next_lsn,
                                       LogOffset offset, ThreadPool* pool) {
  // Copied out before options is moved into the new object below.
  const std::uint64_t seg = options.segment_size;
  KOVRA_CHECK(next_lsn >= 0 && static_cast<std::uint64_t>(next_lsn) % seg == offset % seg,
              "log starts at lsn {} but file offset {}", next_lsn, offset);
  std::shared_ptr<IoBufs> self(new IoBufs(std::move(options), std::move(file),
                                          std::move(accounting), std::move(global_error), pool));
  auto buf = std::make_shared<IoBuf>();
  buf->block = self->blocks_->take();
  // With 524,288-byte segments, offset 524,388 gives base 100 and capacity 524,188: the log
  // resumes in the middle of a segment, and the 100 bytes before it are neither filled nor written
  // by this buffer.
  buf->base = offset % seg;
  buf->offset = offset;
  buf->lsn = next_lsn;
  buf->capacity = seg - buf->base;
  if (buf->base == 0) {
    KOVRA_CHECK(buf->capacity >= kSegHeaderLen, "segment smaller than its header");
    write_segment_header(std::span(buf->data(), kSegHeaderLen), next_lsn, next_lsn - 1);
    buf->stored_max_stable_lsn = next_lsn - 1;
    // The header counts as claimed room, so the first message lands behind it. In a buffer that
    // starts mid-segment the word stays 0.
    buf->header.store(kSegHeaderLen);
  }
  // Everything before next_lsn counts as written. For an empty log (next_lsn 0) the three
  // positions are -1, one below the first byte.
  self->contiguous_ = next_lsn - 1;
  self->stable_lsn_.store(next_lsn - 1);
  self->max_reserved_lsn_.store(next_lsn - 1);
  self->current_.store(buf.get());
  self->current_owner_ = std::move(buf);
  return self;
}

void IoBufs::wake_waiters() {
  // Taking the mutex orders the change before any waiter's next check.
  { std::lock_guard lock(intervals_mu_); }
  interval_signal_.notify_all();
}

void IoBufs::set_global_error(const Error& error) {
  // The error is stored before the wake-up, so a woken waiter finds it on its next check.
  global_error_->set(error);
  wake_waiters();
}

// Callers ask this before sealing without from_reserve: sealing a buffer that has no claims would
// replace it for nothing, and one without a segment header would reach write_to_log with an empty
// interval, which is a fatal check there.
bool IoBufs::holds_claims(const IoBuf& buf, std::uint64_t header) const {
  // A segment's first buffer starts with the segment header, which is not a claim.
  std::uint64_t unclaimed = buf.base == 0 ? kSegHeaderLen : 0;
  return hw::offset(header) > unclaimed;
}

// ---- reserving ----

Result<Reservation> IoBufs::reserve(PageId pid, const Update& update) {
  const bool blob = over_blob_threshold(update.size, options_.segment_size);
  const MessageKind kind = message_kind_for(pid, update.shape, blob);
  if (!blob) {
    return reserve_message(pid, kind, update.size, nullptr, update.encode, std::nullopt);
  }
  // A blob's content is encoded in full before any log room is claimed; the log message itself
  // carries only the blob's id.
  std::vector<std::uint8_t> data(update.size);
  SliceWriter w(data);
  update.encode(w);
  KOVRA_CHECK(w.remaining() == 0, "update encoded {} bytes, not the {} it announced", w.written(),
              update.size);
  // The encoder is empty because the id is the message's own Lsn, which exists only after the
  // claim; reserve_message writes it.
  return reserve_message(
      pid, kind, kBlobIdPayloadLen, &data, [](SliceWriter&) {}, std::nullopt);
}

Result<Reservation> IoBufs::reserve_blob_pointer(PageId pid, BlobPointer blob) {
  const MessageKind kind = message_kind_for(pid, UpdateShape::Replace, true);
  return reserve_message(
      pid, kind, kBlobIdPayloadLen, nullptr, [blob](SliceWriter& w) { write_blob_id(w, blob); },
      blob);
}

Result<Reservation> IoBufs::reserve_message(PageId pid, MessageKind kind, std::size_t payload_size,
                                            const std::vector<std::uint8_t>* blob_data,
                                            FunctionRef<void(SliceWriter&)> encode,
                                            std::optional<BlobPointer> rewrite_of) {
  // Pinned before current_ is loaded: a replaced buffer is released through the epoch, so the raw
  // pointer stays valid for the header swap and for shared_from_this below.
  ebr::Guard guard;
  Backoff backoff;
  for (;;) {
    if (auto e = global_error_->get()) return std::unexpected(*e);
    IoBuf* buf = current_.load();
    std::uint64_t h = buf->header.load();
    // Another thread has sealed this buffer and is installing the next one. If it cannot get a
    // place for that one, it sets the global error and the check above ends this loop.
    if (hw::is_sealed(h)) {
      backoff.pause();
      continue;
    }
    // Rebuilt on every pass, because the segment number comes from the buffer, and the buffer may
    // have been replaced since the last one.
    MessageHeader mh{.crc32 = 0,
                     .kind = kind,
                     .len = payload_size,
                     .segment_number = static_cast<SegmentNumber>(buf->lsn) / options_.segment_size,
                     .pid = pid};
    const std::size_t header_len = header_size(mh);
    const std::size_t total = header_len + payload_size;
    const std::uint64_t off = hw::offset(h);
    // Either the message does not fit or too little of the segment is left. With capacity 1,000,
    // 900 bytes claimed and a total of 120, the first test holds (1,020 > 1,000) and the segment
    // is closed. The subtraction is reached only when the first test fails, so it cannot wrap.
    if (buf->capacity < off + total || buf->capacity - off < kMaxMsgHeaderLen) {
      if (auto r = seal_and_write(buf, h, true); !r) return std::unexpected(r.error());
      continue;
    }
    // The writer field is full at 127; one more would fail the check in add_writer, so wait until
    // a reservation ends.
    if (hw::writers(h) == hw::kMaxWriters) {
      backoff.pause();
      continue;
    }
    // Room and writer count change in one swap, so no sealer can see the bytes claimed without
    // also seeing a writer at work on them. From offset 100 with no writers, a total of 50 gives
    // offset 150 and one writer, and the message owns bytes 100 to 149.
    std::uint64_t claimed = hw::add_writer(hw::bump_offset(h, total));
    if (!buf->header.compare_exchange_weak(h, claimed)) {
      backoff.pause();
      continue;
    }

    const Lsn lsn = buf->lsn + static_cast<Lsn>(off);
    // Claims may get here out of order, so the value is only ever raised. If the claim ending at
    // 199 stores first, the one ending at 149 finds prev already higher and stops.
    Lsn prev = max_reserved_lsn_.load();
    const Lsn last = lsn + static_cast<Lsn>(total) - 1;
    while (prev < last && !max_reserved_lsn_.compare_exchange_weak(prev, last)) {
    }

    std::span<std::uint8_t> message(buf->data() + off, total);
    SliceWriter w(message);
    write_header(w, mh);
    const LogOffset file_offset = buf->offset + off;
    const bool new_blob = blob_data != nullptr;
    DiskPointer pointer =
        new_blob ? DiskPointer::new_blob(file_offset, lsn) : DiskPointer::new_inline(file_offset);
    if (rewrite_of) pointer = DiskPointer::new_blob(file_offset, *rewrite_of);
    // Built before the payload is written, so that a failed blob write has a reservation to abort:
    // the room is already claimed, and later messages may follow it.
    Reservation reservation(shared_from_this(), buf->shared_from_this(), message, header_len, lsn,
                            pointer, rewrite_of.has_value());
    if (new_blob) {
      // The blob is named by the Lsn of its message. Its file is written first, and only then does
      // the log message get the id.
      if (auto r = write_blob(options_.blobs, kind, lsn, *blob_data); !r) {
        // The message becomes Canceled, and whatever part of the file was made goes.
        (void)reservation.abort();
        return std::unexpected(r.error());
      }
      write_blob_id(w, lsn);
    } else {
      encode(w);
    }
    // A short encoding would leave bytes from the block's previous use inside the message, since
    // blocks are not zeroed.
    KOVRA_CHECK(w.remaining() == 0, "message encoded {} bytes, not the {} it claimed", w.written(),
                total);
    return reservation;
  }
}

// ---- sealing and writing ----

Result<void> IoBufs::seal_and_write(IoBuf* buf, std::uint64_t h, bool from_reserve, Writer writer) {
  const std::uint64_t seg = options_.segment_size;
  // Finding the buffer already sealed, or losing the swap below, counts as success with nothing
  // done. Callers that still need progress load the current buffer again and retry.
  if (hw::is_sealed(h) || hw::offset(h) > buf->capacity) return {};
  const std::uint64_t off = hw::offset(h);
  // Also closes the segment when fewer than kMaxMsgHeaderLen bytes remain, even if the caller only
  // wanted to flush, so no successor starts in a tail that small.
  const bool maxed = from_reserve || buf->capacity - off < kMaxMsgHeaderLen;
  const std::uint64_t sealed = hw::seal(h, maxed);
  if (!buf->header.compare_exchange_strong(h, sealed)) return {};  // someone changed it first

  KOVRA_CHECK(off <= buf->capacity + kSegHeaderLen, "res_len of {} higher than buffer capacity {}",
              off, buf->capacity);
  KOVRA_CHECK(buf->offset != IoBuf::kNoOffset,
              "sealing an IO buffer that has no place in the file");

  auto next = std::make_shared<IoBuf>();
  if (maxed) {
    // The start of the following segment: with 524,288-byte segments, lsn 524,388 gives (1 + 1) *
    // 524,288 = 1,048,576. A buffer at lsn 0 moves on to 524,288.
    const Lsn next_lsn = (buf->lsn / static_cast<Lsn>(seg) + 1) * static_cast<Lsn>(seg);
    Result<LogOffset> place =
        accounting_->with_lock([&](SegmentAccountant& acc) { return acc.next(next_lsn); });
    if (!place) {
      // The sealed buffer stays current: later writers meet the global error.
      set_global_error(place.error());
      return std::unexpected(place.error());
    }
    next->block = blocks_->take();
    next->base = 0;
    next->offset = *place;
    next->lsn = next_lsn;
    next->capacity = seg;
    KOVRA_CHECK(next->capacity >= kSegHeaderLen, "segment smaller than its header");
    // Segments are deactivated and reused from the positions that headers
    // record: never one inside a batch that a recovery would still leave out.
    const Lsn stable = replayable_stable();
    write_segment_header(std::span(next->data(), kSegHeaderLen), next_lsn, stable);
    next->stored_max_stable_lsn = stable;
    // next_word clears the offset and writer fields, so the addition sets the offset to exactly
    // the header's length.
    next->header.store(hw::next_word(sealed) + kSegHeaderLen);
  } else {
    // The successor continues in the same block right behind the claimed bytes. After 50 claimed
    // bytes at base 100 it has base 150 and 50 bytes less capacity. File offset and Lsn advance
    // equally, which keeps their remainders equal.
    next->block = buf->block;
    next->base = buf->base + off;
    next->offset = buf->offset + off;
    next->lsn = buf->lsn + static_cast<Lsn>(off);
    next->capacity = buf->capacity - off;
    // No segment header here, hence no position to report: -1 never raises max_header_stable_lsn_
    // in write_to_log.
    next->stored_max_stable_lsn = -1;
    next->header.store(hw::next_word(sealed));
  }

  std::shared_ptr<IoBuf> old;
  {
    std::lock_guard lock(intervals_mu_);
    // The successor is complete at this point, as writers can claim room in it as soon as current_
    // points to it.
    old = std::exchange(current_owner_, next);
    current_.store(next.get());
  }
  interval_signal_.notify_all();
  std::shared_ptr<IoBuf> keep = old;  // the write below still needs it
  // Threads that loaded the old pointer under a guard may still use it; the owning reference is
  // dropped only after they have unpinned.
  ebr::defer([old = std::move(old)] {});

  // A sealed buffer gains no writers, so if there were none at the seal, this thread is the one
  // that starts the write. Otherwise the last remove_writer_and_maybe_write does.
  if (hw::writers(sealed) == 0) {
    if (auto e = global_error_->get()) return std::unexpected(*e);
    if (writer == Writer::Pool) return submit_write(std::move(keep));
    // On the caller's own thread no pool job reports the failure, so it is made global here.
    if (auto r = write_to_log(keep); !r) {
      set_global_error(r.error());
      return std::unexpected(r.error());
    }
  }
  return {};
}

Result<void> IoBufs::submit_write(std::shared_ptr<IoBuf> buf) {
  // The job keeps the buffers alive; its error becomes the global error and
  // wakes every waiter, so that no flush waits for a write that failed.
  pool_->spawn_counted(jobs_, [self = shared_from_this(), buf = std::move(buf)] {
    if (auto r = self->write_to_log(buf); !r) self->set_global_error(r.error());
  });
  // Success means only that the job was queued; a failed write shows up through the global error.
  return {};
}

void IoBufs::wait_for_jobs() const {
  jobs_->wait_idle();
}

void IoBufs::remove_writer_and_maybe_write(const std::shared_ptr<IoBuf>& buf, Result<void>& out) {
  std::uint64_t h = buf->header.load();
  // A successful swap leaves h as the word before the decrement, which the test below relies on.
  while (!buf->header.compare_exchange_weak(h, hw::remove_writer(h))) {
  }
  // One writer before the decrement means none now, so this was the last one on a sealed buffer.
  // In an open buffer a count of zero starts nothing, since more claims may follow. When no write
  // is started here, out is left untouched.
  if (hw::is_sealed(h) && hw::writers(h) == 1) {
    if (auto e = global_error_->get()) {
      out = std::unexpected(*e);
      return;
    }
    out = submit_write(buf);
  }
}

Result<void> IoBufs::write_to_log(const std::shared_ptr<IoBuf>& buf) {
  const std::uint64_t seg = options_.segment_size;
  const std::uint64_t h = buf->header.load();
  KOVRA_CHECK(buf->offset % seg == static_cast<std::uint64_t>(buf->lsn) % seg,
              "IO buffer at file offset {} holds lsn {}", buf->offset, buf->lsn);
  KOVRA_CHECK(buf->offset != IoBuf::kNoOffset, "created reservation for uninitialized slot");
  KOVRA_CHECK(hw::is_sealed(h), "writing an IO buffer that is not sealed");

  const std::uint64_t claimed = hw::offset(h);
  const std::uint64_t left = buf->capacity - claimed;
  const bool maxed = hw::is_maxed(h);
  // The tail of a closed segment still holds whatever the block's last use left, so it is covered
  // by a cap message when there is room for one, and zeroed otherwise.
  if (maxed && left >= kMaxMsgHeaderLen) {
    write_cap(std::span(buf->data() + claimed, left), static_cast<SegmentNumber>(buf->lsn) / seg);
  } else if (maxed) {
    std::memset(buf->data() + claimed, 0, left);
  }
  // A buffer that does not close its segment writes only its claimed bytes: the rest of the block
  // belongs to its successor, which other threads may be filling right now.
  const std::uint64_t bytes = maxed ? buf->capacity : claimed;
  if (auto r = write_all_at(*file_, std::span<const std::uint8_t>(buf->data(), bytes), buf->offset);
      !r) {
    return std::unexpected(Error(r.error()));
  }
  // The sync must come before mark_interval, which can move the stable Lsn over these bytes.
  if (!options_.temporary) {
    if (auto r = file_->sync_data(); !r) return std::unexpected(Error(r.error()));
  }

  // A closing buffer covers everything up to the segment's end, cap or zeros included, so that the
  // next segment's interval joins without a gap. At lsn 524,388 that is 1,048,576 - 524,388 =
  // 524,188 bytes.
  const std::uint64_t len = maxed ? (static_cast<std::uint64_t>(buf->lsn) / seg + 1) * seg -
                                        static_cast<std::uint64_t>(buf->lsn)
                                  : claimed;
  KOVRA_CHECK(len != 0, "mark_interval called with an empty length at {}", buf->lsn);
  mark_interval(buf->lsn, len);

  // Raised only once no thread pinned before this write can still act on the
  // older value.
  ebr::defer([target = max_header_stable_lsn_, value = buf->stored_max_stable_lsn] {
    Lsn prev = target->load();
    while (prev < value && !target->compare_exchange_weak(prev, value)) {
    }
  });

  // The deferred update above may not have run yet; this write's own value then reaches the
  // accountant with a later write.
  const Lsn header_stable = max_header_stable_lsn_->load();
  return accounting_->with_lock(
      [&](SegmentAccountant& acc) { return acc.stabilize(header_stable); });
}

void IoBufs::mark_interval(Lsn lsn, std::uint64_t len) {
  const Lsn last = lsn + static_cast<Lsn>(len) - 1;
  {
    std::lock_guard lock(intervals_mu_);
    // The list is descending, so back() is the lowest interval and the likeliest neighbour. With
    // [300, 399] listed, a write of 100 bytes at 200 turns it into [200, 399]. Other neighbours
    // stay separate entries and are joined by the loop below.
    if (!intervals_.empty() && intervals_.back().first == last + 1) {
      intervals_.back().first = lsn;
    } else if (!intervals_.empty() && intervals_.back().second == lsn - 1) {
      intervals_.back().second = last;
    } else {
      intervals_.emplace_back(lsn, last);
    }
    if (intervals_.size() > 1) {
      std::sort(intervals_.begin(), intervals_.end(), std::greater<>());
    }
    // Takes intervals from the low end while they continue the prefix. With contiguous_ at 199,
    // [200, 399] moves it to 399; with contiguous_ at 149 the loop stops, because 150 to 199 are
    // not written yet.
    while (!intervals_.empty()) {
      auto [low, high] = intervals_.back();
      KOVRA_CHECK(low > contiguous_ && low <= high,
                  "written interval [{}, {}] overlaps the written prefix ending at {}", low, high,
                  contiguous_);
      if (low != contiguous_ + 1) break;
      contiguous_ = high;
      intervals_.pop_back();
    }
    stable_lsn_.store(contiguous_);
  }
  interval_signal_.notify_all();
}

// ---- stability ----

Result<std::uint64_t> IoBufs::roll_iobuf() {
  ebr::Guard guard;
  IoBuf* buf = current_.load();
  std::uint64_t h = buf->header.load();
  if (hw::is_sealed(h) || !holds_claims(*buf, h)) return 0;
  if (auto r = seal_and_write(buf, h, false); !r) return std::unexpected(r.error());
  // seal_and_write took h by value, so this is the count read before the seal. The write itself
  // may still be running.
  return hw::offset(h);
}

Result<std::uint64_t> IoBufs::make_stable(Lsn lsn) {
  return wait_stable(lsn, false);
}

Result<std::uint64_t> IoBufs::make_durable(Lsn lsn) {
  // The open batch's buffers cannot be written before it closes: a page of
  // it is kept in memory until then (the page cache does not page it out).
  KOVRA_CHECK(lsn < open_batch_.load(), "a message of the open batch at {} was read back", lsn);
  return wait_stable(lsn, true);
}

Result<std::uint64_t> IoBufs::flush() {
  // The target includes messages whose reservations are still held, so this waits for them to end
  // as well.
  return make_stable(max_reserved_lsn_.load());
}

// ---- batches ----

Result<Reservation> IoBufs::open_batch() {
  KOVRA_CHECK(open_batch_.load() == kNoBatch, "a batch opened while another is open");
  {
    ebr::Guard guard;
    IoBuf* buf = current_.load();
    std::uint64_t h = buf->header.load();
    if (!hw::is_sealed(h) && holds_claims(*buf, h)) {
      if (auto r = seal_and_write(buf, h, false); !r) return std::unexpected(r.error());
    }
  }
  // The zero only fills the payload; close_batch overwrites it with the real reach. The returned
  // reservation keeps a writer on the buffer, which is what holds back its write.
  auto manifest = reserve_message(
      kManifestPageId, MessageKind::BatchManifest, kBlobIdPayloadLen, nullptr,
      [](SliceWriter& w) { w.put_u64(0); }, std::nullopt);
  if (!manifest) return manifest;
  {
    std::lock_guard lock(batches_mu_);
    // With the open reach no stable Lsn can count the batch as whole, so forget_stable_batches
    // keeps it listed.
    batches_.push_back(BatchSpan{manifest->lsn(), kOpenReach});
  }
  open_batch_.store(manifest->lsn());
  return manifest;
}

Result<void> IoBufs::close_batch(Reservation manifest) {
  KOVRA_CHECK(open_batch_.load() == manifest.lsn(), "closing a batch that is not the open one");
  // Nothing else reserves while the batch is written: the last byte reserved
  // is the batch's.
  const Lsn reach = max_reserved_lsn_.load();
  SliceWriter w(manifest.payload());
  w.put_u64(static_cast<std::uint64_t>(reach));
  {
    std::lock_guard lock(batches_mu_);
    KOVRA_CHECK(!batches_.empty() && batches_.back().start == manifest.lsn(),
                "the open batch is not the last one listed");
    // The list learns the reach before the manifest completes as well, so the batch can be dropped
    // as soon as the stable Lsn passes its end.
    batches_.back().reach = reach;
    forget_stable_batches(stable_lsn_.load());
  }
  open_batch_.store(kNoBatch);
  auto completed = manifest.complete();
  if (!completed) return std::unexpected(completed.error());
  return {};
}

std::optional<Lsn> IoBufs::open_batch_start() const {
  const Lsn start = open_batch_.load();
  if (start == kNoBatch) return std::nullopt;
  return start;
}

Lsn IoBufs::replayable_stable() {
  // Loaded before the lock; should the position advance meanwhile, the result is merely lower than
  // it could be.
  const Lsn stable = stable_lsn_.load();
  std::lock_guard lock(batches_mu_);
  forget_stable_batches(stable);
  // For a batch from 500 to 899, a stable Lsn of 700 yields 499. At 899 the batch has been dropped
  // and the result is 899; at 450 the batch has not begun to be stable and the result is 450.
  if (!batches_.empty() && batches_.front().start <= stable) return batches_.front().start - 1;
  return stable;
}

// Batches are listed in log order, so the first one that is not stable whole ends the search.
void IoBufs::forget_stable_batches(Lsn stable) {
  while (!batches_.empty() && batches_.front().reach <= stable) batches_.pop_front();
}

Result<std::uint64_t> IoBufs::wait_stable(Lsn lsn, bool durable) {
  const Lsn first = stable_lsn_.load();
  if (first >= lsn) return 0;
  for (;;) {
    // Checked ahead of the global error, so a position already reached is reported as success even
    // if a later write failed.
    if (stable_lsn_.load() >= lsn) break;
    if (auto e = global_error_->get()) {
      wake_waiters();
      return std::unexpected(*e);
    }
    bool sealed_one = false;
    {
      // The guard covers only this block: a thread that slept while pinned would hold up the
      // release of replaced buffers.
      ebr::Guard guard;
      IoBuf* buf = current_.load();
      std::uint64_t h = buf->header.load();
      // Seals only a buffer that starts at or before the target; one that starts later has nothing
      // this wait needs.
      if (holds_claims(*buf, h) && !hw::is_sealed(h) && buf->lsn <= lsn) {
        if (auto r = seal_and_write(buf, h, false, Writer::Caller); !r) {
          return std::unexpected(r.error());
        }
        // Set even if another thread won the seal: either way the state has changed, so check
        // again before sleeping.
        sealed_one = true;
      }
    }
    if (sealed_one) continue;

    std::unique_lock lock(intervals_mu_);
    if (auto e = global_error_->get()) {
      lock.unlock();
      interval_signal_.notify_all();
      return std::unexpected(*e);
    }
    const Lsn stable = stable_lsn_.load();
    // A durable wait can end while an earlier buffer is still unwritten. With the prefix at 99 and
    // [200, 299] written, a target of 250 returns here, though the stable Lsn is still 99;
    // make_stable would go on waiting for 100 to 199.
    if (durable) {
      if (lsn < contiguous_) return static_cast<std::uint64_t>(stable - first);
      for (auto [low, high] : intervals_) {
        if (low <= lsn && lsn < high) return static_cast<std::uint64_t>(stable - first);
      }
    }
    if (stable >= lsn) break;
    // Every change that can let this wait end (a written interval, a new
    // current buffer, the global error) happens under this mutex and signals.
    IoBuf* seen = current_.load();
    interval_signal_.wait(lock, [&] {
      return stable_lsn_.load() >= lsn || global_error_->is_set() || current_.load() != seen;
    });
  }
  const Lsn moved = stable_lsn_.load() - first;
  KOVRA_CHECK(moved >= 0, "stable lsn went backwards");
  return static_cast<std::uint64_t>(moved);
}

}  // namespace kovra
