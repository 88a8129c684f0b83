#pragma once
// Segment accounting: which file offset the next log segment goes to, which
// pages still have live fragments in each segment, and when a segment can be
// cleaned, freed, reused, or cut off the end of the file.
//
// A segment moves Free -> Active (the log rolls into it) -> Inactive (a written
// segment header records a stable position past its end) -> Draining (its live
// bytes fell to half a segment or less, or the file has many free segments) ->
// Free (every page it held has been rewritten since). The SegmentCleaner is the
// queue of pages to rewrite so that draining segments empty out.
//
// Sharing: SegmentAccountant is not thread-safe; it lives inside
// SegmentAccounting, which owns the lock and the lock-free stack of notices that
// arrived while the lock was busy. SegmentCleaner is thread-safe (own mutex).
// Lock order: the accountant's lock may be held while the cleaner's mutex is
// taken, never the other way round.
//
// Invariants:
//  - every segment handed out by next() is below tip, and every offset in the
//    free set is below tip and holds a Free record;
//  - ordering maps the base Lsn of every segment in use (or freed but still
//    named by a later replacement) to its file offset;
//  - live bytes (rss) never go below zero.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kovra/disk_pointer.hpp"
#include "kovra/error.hpp"
#include <condition_variable>
#include "pagecache/constants.hpp"
#include "threadpool.hpp"

namespace kovra {

// Where one page fragment lies and what it costs the segment holding it.
struct FragmentLocation {
  DiskPointer pointer;
  Lsn lsn = 0;
  std::uint64_t log_size = 0;  // bytes the message takes in the log
};

struct FreeSegment {
  std::optional<Lsn> previous_lsn;
};
struct ActiveSegment {
  Lsn lsn = 0;
  std::int64_t rss = 0;
  std::int64_t deferred_replaced_rss = 0;
  // The pages with a fragment here, and those of them rewritten elsewhere
  // since, each in the order they came, a page possibly more than once: sets
  // only at deactivation, so that each write costs an append and not a
  // search of a set.
  std::vector<PageId> deferred_replaced_pids;
  std::vector<PageId> pids;
  Lsn latest_replacement_lsn = 0;
  std::set<Lsn> can_free_upon_deactivation;
  std::set<BlobPointer> deferred_rm_blob;
};
struct InactiveSegment {
  Lsn lsn = 0;
  std::int64_t rss = 0;
  // Ascending, each page once: the active segment's list, sorted in place.
  std::vector<PageId> pids;
  std::uint64_t max_pids = 0;
  std::uint64_t replaced_pids = 0;
  Lsn latest_replacement_lsn = 0;
};
struct DrainingSegment {
  Lsn lsn = 0;
  std::uint64_t max_pids = 0;
  std::uint64_t replaced_pids = 0;
  Lsn latest_replacement_lsn = 0;
};

using Segment = std::variant<FreeSegment, ActiveSegment, InactiveSegment, DrainingSegment>;

enum class SegmentState { Free, Active, Inactive, Draining };
SegmentState segment_state(const Segment& s);
// The base Lsn of a segment in use; asking a Free one is an internal fault.
Lsn segment_lsn(const Segment& s);
// "Active { lsn: 0, rss: 40, ... }": the state and its fields in order.
std::string segment_to_string(const Segment& s);

// The queue of (segment, page) pairs to rewrite so that draining segments empty.
class SegmentCleaner {
 public:
  // Pages of the segment at `offset` to rewrite (ascending, each once); a
  // second entry for the same segment is an internal fault.
  void add_pids(LogOffset offset, std::vector<PageId> pids);
  // One page of the lowest draining segment, with that segment's offset.
  std::optional<std::pair<PageId, LogOffset>> pop();
  void remove(LogOffset offset);
  bool empty() const;

 private:
  mutable std::mutex mu_;
  // Each segment's pages in descending order, so that the lowest comes off
  // the back.
  std::map<LogOffset, std::vector<PageId>> todo_;
};

// Cuts the log file to a new length and syncs it.
using SegmentTruncate = std::function<Result<void>(LogOffset new_len)>;

// One cut of the log file, handed to the IO pool. Whoever reaches it first runs
// it: the pool job, or the accountant when it must wait for the cut before
// handing out the file's end again. So a wait under the accountant's lock never
// depends on a free pool thread (pool threads may themselves be waiting for
// that lock). Thread-safe.
class TruncationJob {
 public:
  TruncationJob(SegmentTruncate truncate, LogOffset len)
      : truncate_(std::move(truncate)), len_(len) {}
  // The pool's side: runs the cut unless the accountant took it over.
  void run_if_unclaimed();
  // The accountant's side: the cut's result, running it here if no one started it.
  [[nodiscard]] Result<void> wait_or_run();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool claimed_ = false;
  std::optional<Result<void>> result_;
  SegmentTruncate truncate_;
  LogOffset len_;
};

class SegmentAccountant {
 public:
  // Cuts the log file to a new length and syncs it; runs on the IO pool.
  using Truncate = SegmentTruncate;
  // Deletes a dead blob file; never fails the caller.
  using RemoveBlob = std::function<void(BlobPointer id)>;

  SegmentAccountant(std::uint64_t segment_size, std::shared_ptr<SegmentCleaner> cleaner,
                    Truncate truncate, RemoveBlob remove_blob);

  // A file offset for the segment whose base is `lsn` (a multiple of the
  // segment size): the lowest free one, else the end of the file.
  [[nodiscard]] Result<LogOffset> next(Lsn lsn);
  // A new fragment of page `pid` was logged.
  void mark_link(PageId pid, const FragmentLocation& fragment);
  // Page `pid` was rewritten at `lsn`; its old fragments are dead.
  [[nodiscard]] Result<void> mark_replace(PageId pid, Lsn lsn,
                                          std::span<const FragmentLocation> old_fragments,
                                          const FragmentLocation& new_fragment);
  // Deactivates every segment that a written header proves complete.
  [[nodiscard]] Result<void> stabilize(Lsn max_header_stable_lsn);
  [[nodiscard]] Result<void> free_segment(LogOffset offset);
  // Drains or frees the segment at `index` when its counts allow it.
  [[nodiscard]] Result<void> possibly_clean_or_free(std::size_t index, Lsn lsn);

  // Rebuilding the accounting at open.
  // Grows the records to at least `count` Free ones.
  void ensure_segments(std::size_t count);
  // Makes the Free record at `index` Active with base `lsn`.
  void activate(std::size_t index, Lsn lsn);
  // Counts a recovered fragment of `pid` in the segment at `index`; the record
  // becomes Active with base `lsn` when it is still Free.
  void insert_pid(std::size_t index, Lsn lsn, PageId pid, std::uint64_t size);
  void set_tip(LogOffset tip) { tip_ = tip; }
  // ordering = base Lsn -> offset of every record that is not Free.
  void rebuild_ordering();
  // Waits for every truncation started so far; the first error is returned.
  [[nodiscard]] Result<void> wait_for_truncations();

  std::uint64_t segment_size() const { return segment_size_; }
  const std::vector<Segment>& segments() const { return segments_; }
  const std::set<LogOffset>& free() const { return free_; }
  LogOffset tip() const { return tip_; }
  Lsn max_stabilized_lsn() const { return max_stabilized_lsn_; }
  const std::map<Lsn, LogOffset>& ordering() const { return ordering_; }
  SegmentCleaner& cleaner() { return *cleaner_; }
  std::shared_ptr<SegmentCleaner> shared_cleaner() const { return cleaner_; }
  // The store's count of IO jobs (truncations here, buffer writes in the IO
  // buffers): closing waits for it before the log file goes.
  const std::shared_ptr<JobCount>& jobs() const { return jobs_; }

 private:
  std::size_t index_of(LogOffset offset) const;
  Segment& segment_at(std::size_t index);
  void start_draining(std::size_t index, Lsn lsn);
  [[nodiscard]] Result<void> deactivate(Lsn lsn);
  void remove_blob_for(std::size_t new_index, BlobPointer id);

  std::uint64_t segment_size_;
  std::shared_ptr<SegmentCleaner> cleaner_;
  Truncate truncate_;
  RemoveBlob remove_blob_;
  std::vector<Segment> segments_;
  std::set<LogOffset> free_;
  LogOffset tip_ = 0;
  Lsn max_stabilized_lsn_ = -1;
  std::map<Lsn, LogOffset> ordering_;
  std::map<LogOffset, std::shared_ptr<TruncationJob>> pending_truncations_;
  std::shared_ptr<JobCount> jobs_ = std::make_shared<JobCount>();
  // Pages already in an active segment's pids (and, apart, in its
  // deferred_replaced_pids), by (segment Lsn, page id), in slots picked by the
  // page id: a page written again and again in the same segment is noted once
  // (or nearly: the list may repeat a page whose slot was taken meanwhile) and
  // skips the set's search. A slot only ever names a pair that was inserted,
  // neither collection loses a page while its segment is active, and a
  // segment's Lsn names it only while it is, so a hit is always right.
  struct SeenPid {
    Lsn lsn = -1;
    PageId pid = 0;
  };
  static constexpr std::size_t kSeenPidSlots = 4096;
  // True when (lsn, pid) was already noted in `seen`; notes it otherwise.
  static bool seen_before(std::vector<SeenPid>& seen, Lsn lsn, PageId pid);
  std::vector<SeenPid> seen_pids_ = std::vector<SeenPid>(kSeenPidSlots);
  std::vector<SeenPid> seen_replaced_pids_ = std::vector<SeenPid>(kSeenPidSlots);
};

// A notice from the page cache that waited for the accountant's lock.
struct SegmentNotice {
  enum class Op { Link, Replace } op;
  PageId pid;
  Lsn lsn;
  std::vector<FragmentLocation> old_fragments;
  FragmentLocation new_fragment;
};

// The accountant behind its lock, with the lock-free stack of notices that
// found the lock busy. Thread-safe.
class SegmentAccounting {
 public:
  explicit SegmentAccounting(SegmentAccountant accountant);
  ~SegmentAccounting();
  SegmentAccounting(const SegmentAccounting&) = delete;
  SegmentAccounting& operator=(const SegmentAccounting&) = delete;

  // Page-cache notices: applied at once when the lock is free, else queued for
  // whichever thread holds the lock next (it applies them before releasing).
  // A queued notice's error reaches that thread instead.
  [[nodiscard]] Result<void> mark_link(PageId pid, const FragmentLocation& fragment);
  [[nodiscard]] Result<void> mark_replace(PageId pid, Lsn lsn,
                                          std::span<const FragmentLocation> old_fragments,
                                          const FragmentLocation& new_fragment);
  // The same, taking the caller's list of old fragments instead of copying it.
  [[nodiscard]] Result<void> mark_replace(PageId pid, Lsn lsn,
                                          std::vector<FragmentLocation>&& old_fragments,
                                          const FragmentLocation& new_fragment);

  // Runs fn(accountant) under the lock (waiting for it), after applying the
  // queued notices; their first error is returned instead of running fn.
  template <class F>
  auto with_lock(F&& fn) -> decltype(fn(std::declval<SegmentAccountant&>())) {
    std::lock_guard lock(mu_);
    if (auto r = apply_deferred(); !r) {
      return std::unexpected(r.error());
    }
    auto out = fn(accountant_);
    if (auto r = apply_deferred(); !r && out.has_value()) return std::unexpected(r.error());
    return out;
  }

  std::shared_ptr<SegmentCleaner> cleaner() { return cleaner_; }
  std::shared_ptr<JobCount> jobs() const { return jobs_; }

 private:
  struct Node {
    SegmentNotice notice;
    Node* next;
  };
  void push(SegmentNotice notice);
  [[nodiscard]] Result<void> mark_replace_or_link(SegmentNotice notice);
  [[nodiscard]] Result<void> apply(const SegmentNotice& notice);
  [[nodiscard]] Result<void> apply_deferred();

  std::mutex mu_;
  SegmentAccountant accountant_;
  std::shared_ptr<SegmentCleaner> cleaner_;
  std::shared_ptr<JobCount> jobs_;
  std::atomic<Node*> deferred_{nullptr};
};

}  // namespace kovra
