#include "pagecache/recovery.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "env.hpp"
#include "fatal.hpp"
#include "oneshot.hpp"
#include "open_writes.hpp"
#include "pagecache/segment.hpp"
#include "threadpool.hpp"

namespace kovra {

namespace {

// Page ids beyond this do not fit the page table; a message naming one is damage.
constexpr PageId kMaxPageId = PageId{1} << 37;

Lsn round_down(Lsn lsn, std::uint64_t segment_size) {
  const auto seg = static_cast<Lsn>(segment_size);
  return lsn / seg * seg;
}

Lsn round_up(Lsn lsn, std::uint64_t segment_size) {
  const auto seg = static_cast<Lsn>(segment_size);
  return (lsn + seg - 1) / seg * seg;
}

// Segment index, base and position inside a segment, once per recovered
// location: by shift and mask when the segment size is a power of two (the
// default), else by division, with the same results.
class SegmentMath {
 public:
  explicit SegmentMath(std::uint64_t segment_size)
      : size_(segment_size),
        shift_(std::has_single_bit(segment_size) ? std::countr_zero(segment_size) : -1) {}

  std::uint64_t index(LogOffset offset) const {
    return shift_ >= 0 ? offset >> shift_ : offset / size_;
  }
  std::uint64_t within(std::uint64_t v) const { return shift_ >= 0 ? v & (size_ - 1) : v % size_; }
  // round_down: towards zero, also for a (damaged) negative position.
  Lsn base(Lsn lsn) const {
    if (shift_ >= 0 && lsn >= 0) {
      return static_cast<Lsn>(static_cast<std::uint64_t>(lsn) >> shift_ << shift_);
    }
    const auto seg = static_cast<Lsn>(size_);
    return lsn / seg * seg;
  }

 private:
  std::uint64_t size_;
  int shift_;
};

std::uint64_t segment_count(std::uint64_t file_len, std::uint64_t segment_size) {
  return file_len / segment_size + (file_len % segment_size != 0 ? 1 : 0);
}

// True when every byte of `bytes` is zero; looked at a word at a time.
bool all_zero(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 64; p += 64, n -= 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) return false;
  }
  for (; n > 0; ++p, --n) {
    if (*p != 0) return false;
  }
  return true;
}

// Stretches of the file are looked at for zeros this many bytes at a time.
constexpr std::size_t kZeroChunk = 64 * 1024;

// Whether all `buf.size()` bytes at `offset` are there and read as zeros. Only
// the bytes the read returns are looked at: `buf` need not be cleared.
Result<bool> reads_as_zeros(File& file, std::span<std::uint8_t> buf, LogOffset offset) {
  auto got = read_up_to(file, buf, offset);
  if (!got) return std::unexpected(Error(got.error()));
  return *got == buf.size() && all_zero(buf);
}

// Makes `len` bytes at `offset` zero. A stretch that already reads as zeros is
// not written again (an open would otherwise rewrite and dirty every free
// segment each time); the file's bytes end the same either way, and a caller
// that syncs after it still syncs.
Result<void> write_zeros(File& file, LogOffset offset, std::uint64_t len) {
  static const std::uint8_t kZeros[kZeroChunk] = {};
  const auto buf = std::make_unique_for_overwrite<std::uint8_t[]>(kZeroChunk);
  for (std::uint64_t done = 0; done < len;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len - done, kZeroChunk));
    auto zeros = reads_as_zeros(file, std::span(buf.get(), n), offset + done);
    if (!zeros) return std::unexpected(zeros.error());
    if (!*zeros) {
      if (auto w = write_all_at(file, std::span(kZeros, n), offset + done); !w) {
        return std::unexpected(Error(w.error()));
      }
    }
    done += n;
  }
  return {};
}

Result<void> sync_unless_temporary(const RecoverySource& source) {
  if (source.temporary) return {};
  if (auto s = source.log.file->sync_data(); !s) return std::unexpected(Error(s.error()));
  return {};
}

// Whether recovery may still write: it stops at the first repair that found no
// space, when the open allows that (open_writes.hpp).
bool may_write(const RecoverySource& source) {
  return source.writes == nullptr || source.writes->allowed();
}

// The outcome of one repair write, as the open takes it.
Result<void> settle(const RecoverySource& source, Result<void> outcome) {
  if (source.writes == nullptr) return outcome;
  return source.writes->settle(std::move(outcome));
}

// A blob file name that reads as a decimal signed 64-bit number.
std::optional<Lsn> blob_name_number(std::string_view name) {
  if (!name.empty() && name.front() == '+') {
    name.remove_prefix(1);
    if (!name.empty() && name.front() == '-') return std::nullopt;
  }
  Lsn value = 0;
  const char* end = name.data() + name.size();
  auto [ptr, ec] = std::from_chars(name.data(), end, value);
  if (name.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Gaps and fragment counts that no snapshot can hold: the replay met a log that
// describes some page only in part.
Result<void> check_pages(const Snapshot& snapshot) {
  for (const PageState& state : snapshot.pages) {
    if (std::holds_alternative<PageUninitialized>(state)) {
      return std::unexpected(Error::corruption());
    }
    if (const auto* p = std::get_if<PagePresent>(&state);
        p != nullptr && p->frags.size() > kMaxSnapshotFrags) {
      return std::unexpected(Error::corruption());
    }
  }
  return {};
}

template <class F>
void for_each_location(const Snapshot& snapshot, F&& f) {
  for (PageId pid = 0; pid < snapshot.pages.size(); ++pid) {
    const PageState& state = snapshot.pages[pid];
    if (const auto* p = std::get_if<PagePresent>(&state)) {
      f(pid, p->base.lsn, p->base.ptr, p->base.size);
      for (const Location& l : p->frags) f(pid, l.lsn, l.ptr, l.size);
    } else if (const auto* fr = std::get_if<PageFree>(&state)) {
      f(pid, fr->lsn, fr->ptr, kMaxMsgHeaderLen);
    }
  }
}

// The replay's page list reaches the highest page id the log names. The last
// segments, which the search for the log's end has just walked, hold the pages
// written last, and a growing store gives its new pages the highest ids: the
// list takes that room at once. Left to grow as the replay meets higher ids, it
// moves to new memory at every doubling, on the thread that every message of
// the replay waits on (some 40% of replay_item's time on a first open of
// 100,000 records). Only a hint: the list still grows past it.
void reserve_pages(Snapshot& snapshot, const LogEndWalks& walked) {
  const std::optional<PageId> top = walked.highest_page();
  // Ids the replay refuses as damage take no room.
  if (top && *top < kMaxPageId) snapshot.pages.reserve(static_cast<std::size_t>(*top) + 1);
}

}  // namespace

UnusedSegmentCheck::~UnusedSegmentCheck() { wait(); }

void UnusedSegmentCheck::wait() {
  if (!job_) return;
  if (!job_->wait_optional()) fatal("threadpool should not crash");
  job_.reset();
}

void UnusedSegmentCheck::start(File& file, const Snapshot& snapshot, std::uint64_t segment_size) {
  KOVRA_CHECK(!job_ && offsets_.empty(), "an unused segment check started twice");
  if (!snapshot.stable_lsn || *snapshot.stable_lsn < 0) return;
  // A segment past the file's end reads as nothing, not as zeros; and the
  // stable position, a log position, runs ever further past the file's end as
  // the store is used.
  auto file_len = file.len();
  if (!file_len) return;
  const SegmentMath math(segment_size);
  const std::uint64_t below =
      std::min(math.index(static_cast<std::uint64_t>(*snapshot.stable_lsn)),
               segment_count(*file_len, segment_size));
  std::vector<std::uint8_t> used(static_cast<std::size_t>(below), 0);
  auto mark = [&](LogOffset offset) {
    const std::uint64_t index = math.index(offset);
    if (index < below) used[static_cast<std::size_t>(index)] = 1;
  };
  if (snapshot.active_segment) mark(*snapshot.active_segment);
  for_each_location(snapshot, [&](PageId, Lsn, const DiskPointer& ptr, std::uint64_t) {
    mark(ptr.lid());
  });
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (used[i] == 0) offsets_.push_back(i * segment_size);
  }
  if (offsets_.empty()) return;
  zero_.assign(offsets_.size(), 0);
  job_ = ThreadPool::global().spawn([file = &file, offsets = std::span(offsets_),
                                     zero = std::span(zero_), segment_size]() {
    const auto buf = std::make_unique_for_overwrite<std::uint8_t[]>(kZeroChunk);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      // A failed read counts as not zero: the segment is then erased as before.
      bool zeros = true;
      for (std::uint64_t done = 0; zeros && done < segment_size;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(segment_size - done, kZeroChunk));
        zeros = reads_as_zeros(*file, std::span(buf.get(), n), offsets[i] + done).value_or(false);
        done += n;
      }
      zero[i] = zeros ? 1 : 0;
    }
  });
}

bool UnusedSegmentCheck::read_as_zeros(LogOffset offset) {
  wait();
  auto it = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
  return it != offsets_.end() && *it == offset &&
         zero_[static_cast<std::size_t>(it - offsets_.begin())] != 0;
}

Result<void> replay_item(Snapshot& snapshot, const LogItem& item, Lsn max_lsn) {
  if (item.lsn >= max_lsn || item.pid >= kMaxPageId) return std::unexpected(Error::corruption());
  auto& pages = snapshot.pages;
  const std::size_t before = pages.size();
  if (pages.size() < item.pid + 1) pages.resize(item.pid + 1, PageUninitialized{});
  PageState& state = pages[item.pid];
  const Location location{item.lsn, item.ptr, item.len};
  switch (item.kind) {
    case LogKind::Replace:
      state = PagePresent{location, {}};
      return {};
    case LogKind::Link:
      if (auto* p = std::get_if<PagePresent>(&state)) {
        const Lsn last = p->frags.empty() ? p->base.lsn : p->frags.back().lsn;
        if (last < item.lsn) {
          // A page takes a few deltas before it is rewritten whole: room for
          // them at once rather than growing one by one.
          if (p->frags.empty()) p->frags.reserve(8);
          p->frags.push_back(location);
        }
      } else if (pages.size() > before) {
        // A delta for a page the log never based: ignored, and the list goes back
        // to its earlier length, gaps and all.
        pages.resize(before);
      }
      return {};
    case LogKind::Free:
      state = PageFree{item.lsn, item.ptr};
      return {};
    case LogKind::Skip:
    case LogKind::Corrupted:
      break;
  }
  return std::unexpected(Error::corruption());
}

Result<void> check_accountable(const Snapshot& snapshot, std::uint64_t file_len,
                               std::uint64_t segment_size) {
  if (auto r = check_pages(snapshot); !r) return r;
  const std::uint64_t n = segment_count(file_len, segment_size);
  // The base Lsn each segment is first seen with, by segment index: a flat
  // table for the segments of the file and the one right after it, a map for
  // whatever damage points beyond.
  constexpr Lsn kUnseen = INT64_MIN;
  std::vector<Lsn> near(static_cast<std::size_t>(n) + 1, kUnseen);
  std::map<std::uint64_t, Lsn> far;
  auto base_of = [&](std::uint64_t index, Lsn base) -> Lsn {
    if (index <= n) {
      Lsn& b = near[static_cast<std::size_t>(index)];
      if (b == kUnseen) b = base;
      return b;
    }
    return far.emplace(index, base).first->second;
  };
  if (snapshot.active_segment) {
    const LogOffset a = *snapshot.active_segment;
    if (a % segment_size != 0 || a / segment_size > n) {
      return std::unexpected(Error::corruption(DiskPointer::new_inline(a)));
    }
    near[static_cast<std::size_t>(a / segment_size)] =
        round_down(snapshot.stable_lsn.value_or(0), segment_size);
  }
  bool ok = true;
  std::optional<DiskPointer> bad;
  const SegmentMath math(segment_size);
  for_each_location(snapshot, [&](PageId, Lsn lsn, const DiskPointer& ptr, std::uint64_t) {
    if (!ok) return;
    const std::uint64_t index = math.index(ptr.lid());
    const Lsn base = math.base(lsn);
    const Lsn seen = base_of(index, base);
    if (lsn < 0 || seen != base ||
        math.within(ptr.lid()) != math.within(static_cast<std::uint64_t>(lsn))) {
      ok = false;
      bad = ptr;
    }
  });
  if (!ok) return std::unexpected(Error::corruption(bad));
  return {};
}

Result<Snapshot> recover_snapshot(const RecoverySource& source) {
  Env& env = *source.env;
  const std::uint64_t seg = source.log.segment_size;

  auto read = read_snapshot(env, source.folder);
  if (!read) return std::unexpected(read.error());
  Snapshot snapshot = std::move(*read).value_or(Snapshot{});
  if (source.unused) source.unused->start(*source.log.file, snapshot, seg);
  const std::optional<Lsn> old = snapshot.stable_lsn;
  const Lsn min = round_down(old.value_or(0), seg);

  auto scan = scan_segment_headers(min, source.log);
  if (!scan) return std::unexpected(scan.error());
  LogEndWalks walked;
  auto end = find_log_end(scan->highest_stable, scan->ordering, source.log, &walked);
  if (!end) return std::unexpected(end.error());
  reserve_pages(snapshot, walked);
  LogIter iter = replay_iter(min, scan->ordering, *end, source.log, std::move(walked));
  while (true) {
    auto item = iter.next();
    if (!item) return std::unexpected(item.error());
    if (!*item) break;
    if ((*item)->lsn < old.value_or(-1)) continue;
    if (auto r = replay_item(snapshot, **item, *end); !r) return std::unexpected(r.error());
  }

  // Where the log's tip is, and what must be erased behind the last good message.
  struct Zero {
    LogOffset offset;
    std::uint64_t len;
  };
  std::optional<Zero> tail;
  const std::optional<Lsn> c = iter.cur_lsn();
  const bool nothing_recorded = !snapshot.active_segment && snapshot.pages.empty();
  if (!c || (*c <= old.value_or(0) && !old)) {
    if (!old && !nothing_recorded) return std::unexpected(Error::corruption());
  } else {
    const Lsn s = static_cast<Lsn>(seg);
    const Lsn progress = *c % s;
    const std::optional<LogOffset> o = iter.segment_offset();
    if (progress < static_cast<Lsn>(kSegHeaderLen) && !(progress == 0 && !o)) {
      return std::unexpected(Error::corruption());
    }
    Lsn stable;
    std::optional<LogOffset> active;
    if (progress + static_cast<Lsn>(kMaxMsgHeaderLen) >= s) {
      // No room for another message: the next write starts a new segment.
      stable = round_down(*c, seg) + s;
    } else if (o) {
      // Erase whatever a cut-off write left after the last good message, so that
      // the writes that continue here are not followed by stale bytes.
      tail =
          Zero{*o + static_cast<LogOffset>(progress), static_cast<std::uint64_t>(s - progress - 1)};
      stable = *c;
      active = *o;
    } else {
      stable = *c;
    }
    if (stable < old.value_or(0)) return std::unexpected(Error::corruption());
    snapshot.stable_lsn = stable;
    snapshot.active_segment = active;
  }
  if (snapshot.stable_lsn.value_or(-1) < old.value_or(-1)) {
    return std::unexpected(Error::corruption());
  }
  const bool advanced = snapshot.stable_lsn && (!old || *snapshot.stable_lsn > *old);
  // Without a snapshot to start from, which segments no page uses is known only
  // now that the log is replayed: they are looked at while the steps below
  // (the snapshot's write and its syncs among them) go on.
  if (source.unused && !old) source.unused->start(*source.log.file, snapshot, seg);

  // Every check before the first write: a failing open changes nothing.
  auto file_len = source.log.file->len();
  if (!file_len) return std::unexpected(Error(file_len.error()));
  if (auto r = check_accountable(snapshot, *file_len, seg); !r) return std::unexpected(r.error());

  // What this open must have on disk before it goes on:
  // - a new snapshot's rename waits for the log it covers, which a writer that
  //   stopped without its last sync may have left only in the system's cache,
  //   with the tail's zeros past it. That sync runs on the IO pool while the
  //   snapshot is written: its unfinished file is never read back, and it takes
  //   its final name only once both are on disk.
  // - with no new snapshot the log ends where the last one says, and the open
  //   that wrote that one synced the log up to there first. Only zeros written
  //   here past it are synced now. Zeros an earlier open wrote there and never
  //   synced reach the disk with this store's first sync, before anything
  //   written after them can be acknowledged.
  bool wrote_zeros = false;
  if (tail && may_write(source)) {
    // The replay read the whole segment and holds it: a stretch that it saw end
    // to end as zeros is not read again (write_zeros would write nothing).
    const std::span<const std::uint8_t> held = iter.segment_bytes();
    const std::uint64_t from = tail->offset - *iter.segment_offset();
    const bool seen_zero = from + tail->len <= held.size() &&
                           all_zero(held.subspan(static_cast<std::size_t>(from),
                                                 static_cast<std::size_t>(tail->len)));
    if (!seen_zero) {
      if (auto r = settle(source, write_zeros(*source.log.file, tail->offset, tail->len)); !r) {
        return std::unexpected(r.error());
      }
      wrote_zeros = may_write(source);
    }
  }
  std::optional<OneShot<Result<void>>> log_sync;
  if (advanced && !source.temporary && may_write(source)) {
    log_sync = ThreadPool::global().spawn([file = source.log.file]() -> Result<void> {
      if (auto s = file->sync_data(); !s) return std::unexpected(Error(s.error()));
      return {};
    });
  } else if (wrote_zeros) {
    if (auto r = settle(source, sync_unless_temporary(source)); !r) {
      return std::unexpected(r.error());
    }
  }
  auto log_durable = [&]() -> Result<void> {
    if (!log_sync) return {};
    std::optional<Result<void>> synced = log_sync->wait_optional();
    log_sync.reset();
    if (!synced) fatal("threadpool should not crash");
    return *synced;
  };
  if (advanced && may_write(source)) {
    auto written = write_snapshot(env, source.folder, snapshot, log_durable);
    // A write that failed before the rename still waits for the sync, whose
    // error comes first: it is the step before.
    if (auto r = settle(source, log_durable()); !r) return std::unexpected(r.error());
    if (auto r = settle(source, std::move(written)); !r) return std::unexpected(r.error());
  } else if (!advanced && may_write(source)) {
    remove_stale_snapshots(env, source.folder);
  }
  // Segments beyond the valid log: after a gap, a torn segment or the last good
  // message. Left alone, a later scan could take them back into the log.
  for (const auto& [lsn, offset] : iter.remaining()) {
    if (!may_write(source)) break;
    if (auto r = settle(source, write_zeros(*source.log.file, offset, seg)); !r) {
      return std::unexpected(r.error());
    }
    if (!may_write(source)) break;
    if (auto r = settle(source, sync_unless_temporary(source)); !r) {
      return std::unexpected(r.error());
    }
  }
  // Blob files of messages that the recovered log does not hold.
  if (snapshot.stable_lsn && may_write(source)) {
    auto names = env.list_dir(source.log.blobs_dir);
    if (!names) return std::unexpected(Error(names.error()));
    for (const std::string& name : *names) {
      const auto id = blob_name_number(name);
      if (!id || *id < *snapshot.stable_lsn) continue;
      if (!may_write(source)) break;
      Result<void> removed;
      if (auto r = env.remove_file(source.log.blobs_dir / name); !r) {
        removed = std::unexpected(Error(r.error()));
      }
      if (auto r = settle(source, std::move(removed)); !r) return std::unexpected(r.error());
    }
  }
  return snapshot;
}

Result<WritePosition> start_segments(const RecoverySource& source, const Snapshot& snapshot,
                                     SegmentAccountant& accountant, bool checked) {
  const std::uint64_t seg = source.log.segment_size;
  auto file_len = source.log.file->len();
  if (!file_len) return std::unexpected(Error(file_len.error()));
  if (!checked) {
    if (auto r = check_accountable(snapshot, *file_len, seg); !r) {
      return std::unexpected(r.error());
    }
  }

  const std::uint64_t n = segment_count(*file_len, seg);
  accountant.ensure_segments(n);
  std::optional<std::size_t> active_index;
  if (snapshot.active_segment) {
    active_index = *snapshot.active_segment / seg;
    accountant.ensure_segments(*active_index + 1);
    accountant.activate(*active_index, round_down(snapshot.stable_lsn.value_or(0), seg));
  }
  const SegmentMath math(seg);
  for_each_location(snapshot, [&](PageId pid, Lsn lsn, const DiskPointer& ptr, std::uint64_t size) {
    accountant.insert_pid(math.index(ptr.lid()), math.base(lsn), pid, size);
  });

  const auto& records = accountant.segments();
  accountant.set_tip(records.size() * seg);
  std::vector<LogOffset> to_free;
  std::vector<std::pair<std::size_t, Lsn>> to_check;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (segment_state(records[i]) == SegmentState::Free) {
      to_free.push_back(i * seg);
    } else if (active_index && i != *active_index) {
      to_check.emplace_back(i, segment_lsn(records[i]));
    }
  }
  // A store that opens read-only gives no segment back: freeing one cuts or
  // zeroes the file, and cleaning one rewrites its pages. The next open with
  // space finds the same segments unused and does it.
  if (may_write(source)) {
    for (LogOffset base : to_free) {
      if (auto r = accountant.free_segment(base); !r) return std::unexpected(r.error());
    }
    // The cut of the file's end comes first: zeroing a segment that the cut
    // then removes would only grow the file again.
    if (auto r = settle(source, accountant.wait_for_truncations()); !r) {
      return std::unexpected(r.error());
    }
    for (LogOffset base : to_free) {
      if (!may_write(source)) break;
      if (base >= accountant.tip()) continue;
      if (source.unused && source.unused->read_as_zeros(base)) continue;
      if (auto r = settle(source, write_zeros(*source.log.file, base, seg)); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  if (may_write(source)) {
    for (const auto& [index, lsn] : to_check) {
      if (auto r = accountant.possibly_clean_or_free(index, lsn); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  accountant.rebuild_ordering();
  if (!accountant.free().empty()) {
    KOVRA_CHECK(*accountant.free().rbegin() < accountant.tip(),
                "expected recovered tip {} to be above max item in recovered free list {}",
                accountant.tip(), *accountant.free().rbegin());
  }

  WritePosition pos;
  if (snapshot.stable_lsn && snapshot.active_segment) {
    pos.lsn = *snapshot.stable_lsn;
    pos.offset = *snapshot.active_segment + static_cast<std::uint64_t>(pos.lsn) % seg;
    pos.new_segment = false;
  } else {
    pos.lsn = snapshot.stable_lsn ? round_up(*snapshot.stable_lsn, seg) : 0;
    auto offset = accountant.next(pos.lsn);
    if (!offset) return std::unexpected(offset.error());
    pos.offset = *offset;
    pos.new_segment = true;
  }
  KOVRA_CHECK(pos.lsn >= static_cast<Lsn>(pos.offset),
              "recovered next lsn {} is below its file offset {}", pos.lsn, pos.offset);
  return pos;
}

}  // namespace kovra
