/*
 * Tracks the live bytes and pages of each log segment and decides when its place in the file can
 * be used again. Page writes enter through SegmentAccounting, which applies them to the accountant
 * under its lock or stacks them for a later holder. The accountant charges new fragments to Active
 * segments, writes off old ones, and turns segments Inactive in stabilize(). Sparse segments hand
 * their pages to the SegmentCleaner; once every page is replaced, the offset returns to the free
 * set, and free space at the end of the file is cut off by TruncationJobs.
 */
#include "pagecache/segment.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "fatal.hpp"
#include "threadpool.hpp"

namespace kovra {

// The cast holds because SegmentState lists its values in the same order as the variant's
// alternatives: index 0 is Free, index 3 is Draining. Change both together.
SegmentState segment_state(const Segment& s) {
  return static_cast<SegmentState>(s.index());
}

Lsn segment_lsn(const Segment& s) {
  return std::visit(
      [](const auto& seg) -> Lsn {
        // A compile-time branch, because FreeSegment has no lsn member and the other arm would not
        // compile for it.
        if constexpr (std::is_same_v<std::decay_t<decltype(seg)>, FreeSegment>) {
          fatal("called lsn on Segment::Free");
        } else {
          return seg.lsn;
        }
      },
      s);
}

std::string segment_to_string(const Segment& s) {
  struct V {
    std::string operator()(const FreeSegment& f) const {
      return fmt::format("Free {{ previous_lsn: {} }}",
                         f.previous_lsn ? fmt::format("Some({})", *f.previous_lsn) : "None");
    }
    // The two page lists may be unordered and hold repeats while the segment is active, so they
    // are copied into sets to print each page once, ascending.
    std::string operator()(const ActiveSegment& a) const {
      return fmt::format(
          "Active {{ lsn: {}, rss: {}, deferred_replaced_rss: {}, deferred_replaced_pids: {{{}}}, "
          "pids: {{{}}}, latest_replacement_lsn: {}, can_free_upon_deactivation: {{{}}}, "
          "deferred_rm_blob: {{{}}} }}",
          a.lsn, a.rss, a.deferred_replaced_rss,
          fmt::join(std::set<PageId>(a.deferred_replaced_pids.begin(),
                                     a.deferred_replaced_pids.end()),
                    ", "),
          fmt::join(std::set<PageId>(a.pids.begin(), a.pids.end()), ", "),
          a.latest_replacement_lsn,
          fmt::join(a.can_free_upon_deactivation, ", "), fmt::join(a.deferred_rm_blob, ", "));
    }
    std::string operator()(const InactiveSegment& i) const {
      return fmt::format(
          "Inactive {{ lsn: {}, rss: {}, pids: {{{}}}, max_pids: {}, replaced_pids: {}, "
          "latest_replacement_lsn: {} }}",
          i.lsn, i.rss, fmt::join(i.pids, ", "), i.max_pids, i.replaced_pids,
          i.latest_replacement_lsn);
    }
    std::string operator()(const DrainingSegment& d) const {
      return fmt::format(
          "Draining {{ lsn: {}, max_pids: {}, replaced_pids: {}, latest_replacement_lsn: {} }}",
          d.lsn, d.max_pids, d.replaced_pids, d.latest_replacement_lsn);
    }
  };
  return std::visit(V{}, s);
}

// ---- SegmentCleaner ----

void SegmentCleaner::add_pids(LogOffset offset, std::vector<PageId> pids) {
  std::reverse(pids.begin(), pids.end());
  std::lock_guard lock(mu_);
  // An empty list is queued too; pop() or remove() takes it out again.
  auto [it, inserted] = todo_.emplace(offset, std::move(pids));
  KOVRA_CHECK(inserted, "segment {} was queued for cleaning twice", offset);
}

// Serves the lowest offset until its list runs out. An empty result does not prove the queue
// empty: with {0: [], 512: [7]} the first call drops the entry for 0 and returns nothing, and the
// second returns page 7 with offset 512.
std::optional<std::pair<PageId, LogOffset>> SegmentCleaner::pop() {
  std::lock_guard lock(mu_);
  if (todo_.empty()) return std::nullopt;
  auto it = todo_.begin();
  if (it->second.empty()) {
    todo_.erase(it);
    return std::nullopt;
  }
  const PageId pid = it->second.back();
  it->second.pop_back();
  return std::pair{pid, it->first};
}

void SegmentCleaner::remove(LogOffset offset) {
  std::lock_guard lock(mu_);
  // Erasing an absent offset does nothing, which free_segment() relies on when pop() has already
  // dropped the entry.
  todo_.erase(offset);
}

// A segment whose last page was popped still counts until the next pop() drops its entry.
bool SegmentCleaner::empty() const {
  std::lock_guard lock(mu_);
  return todo_.empty();
}

// ---- TruncationJob ----

void TruncationJob::run_if_unclaimed() {
  {
    std::lock_guard lock(mu_);
    if (claimed_) return;
    claimed_ = true;
  }
  // Runs without the mutex, so a waiter can get as far as cv_.wait while the cut is in progress.
  // The claim made above keeps a second thread from running it.
  Result<void> r = truncate_(len_);
  {
    std::lock_guard lock(mu_);
    result_ = std::move(r);
  }
  cv_.notify_all();
}

// Call it once per job, then drop the job, as next() and wait_for_truncations() do. When the cut
// runs here its result goes straight to the caller and result_ stays empty, so a second call would
// wait for ever.
Result<void> TruncationJob::wait_or_run() {
  std::unique_lock lock(mu_);
  if (!claimed_) {
    claimed_ = true;
    lock.unlock();
    return truncate_(len_);
  }
  cv_.wait(lock, [&] { return result_.has_value(); });
  return *result_;
}

// ---- SegmentAccountant ----

SegmentAccountant::SegmentAccountant(std::uint64_t segment_size,
                                     std::shared_ptr<SegmentCleaner> cleaner, Truncate truncate,
                                     RemoveBlob remove_blob)
    : segment_size_(segment_size),
      cleaner_(std::move(cleaner)),
      truncate_(std::move(truncate)),
      remove_blob_(std::move(remove_blob)) {}

std::size_t SegmentAccountant::index_of(LogOffset offset) const {
  return static_cast<std::size_t>(offset / segment_size_);
}

// Creates missing records on demand. Growing may move the whole vector, so a Segment reference
// taken earlier must not be used after a call with a higher index.
Segment& SegmentAccountant::segment_at(std::size_t index) {
  ensure_segments(index + 1);
  return segments_[index];
}

// Only grows: records past a shortened tip stay in the vector as Free. New ones have no
// previous_lsn, having held no segment yet.
void SegmentAccountant::ensure_segments(std::size_t count) {
  if (segments_.size() < count) segments_.resize(count, FreeSegment{});
}

// The lowest free offset is preferred, so the file is filled from the front and its end has a
// chance to become free and be cut.
Result<LogOffset> SegmentAccountant::next(Lsn lsn) {
  KOVRA_CHECK(lsn % static_cast<Lsn>(segment_size_) == 0, "unaligned Lsn provided to next!");
  LogOffset offset;
  if (!free_.empty()) {
    offset = *free_.begin();
    free_.erase(free_.begin());
  } else {
    // The end of the file may still be being cut back to tip: the new segment
    // must not be written before that cut, or the cut would remove it.
    Result<void> first_error;
    // Covers each pending cut to tip_ or beyond. With tip_ at 1024 and cuts to 1024 and 1536
    // pending, both must finish, since the first would remove the segment about to be placed at
    // 1024 and the second the one after it.
    for (auto it = pending_truncations_.lower_bound(tip_); it != pending_truncations_.end();) {
      Result<void> r = it->second->wait_or_run();
      // first_error tests true while it holds no error, so this keeps the first failure and still
      // waits for the remaining cuts.
      if (!r && first_error) first_error = std::unexpected(r.error());
      it = pending_truncations_.erase(it);
    }
    // Returns before tip_ moves, so no offset is handed out after a failed cut.
    if (!first_error) return std::unexpected(first_error.error());
    offset = tip_;
    tip_ += segment_size_;
  }
  std::size_t index = index_of(offset);
  Segment& seg = segment_at(index);
  // A free offset must carry a Free record; overwriting any other state would lose the count of
  // live pages there.
  KOVRA_CHECK(segment_state(seg) == SegmentState::Free, "next handed out a segment in use: {}",
              segment_to_string(seg));
  ActiveSegment active;
  active.lsn = lsn;
  seg = std::move(active);
  ordering_[lsn] = offset;
  KOVRA_CHECK(lsn >= static_cast<Lsn>(offset), "lsn {} below its file offset {}", lsn, offset);
  return offset;
}

void SegmentAccountant::mark_link(PageId pid, const FragmentLocation& fragment) {
  std::size_t index = index_of(fragment.pointer.lid());
  Segment& seg = segment_at(index);
  // Rounds down to the segment's base: with 512-byte segments, lsn 1300 gives 1300 / 512 = 2, so
  // 1024.
  Lsn expected = fragment.lsn / static_cast<Lsn>(segment_size_) * static_cast<Lsn>(segment_size_);
  auto* active = std::get_if<ActiveSegment>(&seg);
  // -1 stands for a Free record and equals no segment base, so the check below fails with a
  // message instead of segment_lsn() ending in its own fault.
  Lsn actual = segment_state(seg) == SegmentState::Free ? -1 : segment_lsn(seg);
  KOVRA_CHECK(actual == expected,
              "segment somehow got reused by the time a link was marked on it. expected lsn: {} "
              "actual: {}",
              expected, actual);
  KOVRA_CHECK(active != nullptr, "mark_link on a segment that is not active: {}",
              segment_to_string(seg));
  if (!seen_before(seen_pids_, active->lsn, pid)) active->pids.push_back(pid);
  // Bytes are added for each fragment, even when the page was already listed.
  active->rss += static_cast<std::int64_t>(fragment.log_size);
}

bool SegmentAccountant::seen_before(std::vector<SeenPid>& seen, Lsn lsn, PageId pid) {
  // Pages 5 and 4101 share slot 5. Writing them in turn evicts each other's entry and lists them
  // repeatedly, which deactivate() cleans up; a miss costs space but not correctness.
  SeenPid& slot = seen[pid % kSeenPidSlots];
  if (slot.lsn == lsn && slot.pid == pid) return true;
  slot = SeenPid{lsn, pid};
  return false;
}

void SegmentAccountant::remove_blob_for(std::size_t new_index, BlobPointer id) {
  Segment& seg = segment_at(new_index);
  switch (segment_state(seg)) {
    case SegmentState::Inactive:
    case SegmentState::Draining:
      remove_blob_(id);
      break;
    case SegmentState::Active:
      // The replacement lies in a segment that could still be lost with the log's tail, and the
      // old blob would then be needed again. deactivate() removes it once the segment is stable.
      std::get<ActiveSegment>(seg).deferred_rm_blob.insert(id);
      break;
    case SegmentState::Free:
      fatal("remove_blob called on a Free Segment");
  }
}

// Counts the new fragment, retires old blobs, then writes off the old fragments segment by
// segment. Each old segment is visited once however many fragments it held, because replaced_pids
// counts pages, not fragments, and is later compared for equality with max_pids.
Result<void> SegmentAccountant::mark_replace(PageId pid, Lsn lsn,
                                             std::span<const FragmentLocation> old_fragments,
                                             const FragmentLocation& new_fragment) {
  // Goes first because it also checks that the new fragment's segment is the Active one its lsn
  // names, before old blobs are tied to that segment.
  mark_link(pid, new_fragment);
  std::size_t new_index = index_of(new_fragment.pointer.lid());

  // An old blob stays only while the new fragment still names it (a page moved
  // without copying its blob). A one-blob page that is rewritten or freed
  // leaves its blob dead like any other, or the file would never be removed.
  for (const FragmentLocation& old : old_fragments) {
    if (old.pointer.is_blob() && old.pointer.blob() != new_fragment.pointer.blob()) {
      remove_blob_for(new_index, *old.pointer.blob());
    }
  }

  // The dead bytes per segment, in the order of the segments. A page has a
  // few fragments (a base and up to some ten links), so their sums are kept
  // here without allocating; a page recovered with more takes a map.
  struct SegmentBytes {
    std::size_t index;
    std::int64_t size;
  };
  constexpr std::size_t kInlineSegments = 16;
  std::array<SegmentBytes, kInlineSegments> inline_sizes;
  std::vector<SegmentBytes> many_sizes;
  std::span<SegmentBytes> sizes;
  if (old_fragments.size() <= kInlineSegments) {
    // Entries from `used` onwards are uninitialized, so the searches and the sort stop there.
    std::size_t used = 0;
    for (const FragmentLocation& old : old_fragments) {
      const std::size_t index = index_of(old.pointer.lid());
      const auto size = static_cast<std::int64_t>(old.log_size);
      // Fragments of one segment are merged: 40 and 60 bytes in segment 3 plus 100 in segment 1
      // become {3, 100}, {1, 100}, and the sort puts segment 1 first.
      auto* same = std::find_if(inline_sizes.begin(), inline_sizes.begin() + used,
                                [&](const SegmentBytes& b) { return b.index == index; });
      if (same != inline_sizes.begin() + used) {
        same->size += size;
      } else {
        inline_sizes[used++] = SegmentBytes{index, size};
      }
    }
    std::sort(inline_sizes.begin(), inline_sizes.begin() + used,
              [](const SegmentBytes& a, const SegmentBytes& b) { return a.index < b.index; });
    sizes = std::span(inline_sizes.data(), used);
  } else {
    // The map merges and orders by key, so this path needs no sort.
    std::map<std::size_t, std::int64_t> by_index;
    for (const FragmentLocation& old : old_fragments) {
      by_index[index_of(old.pointer.lid())] += static_cast<std::int64_t>(old.log_size);
    }
    for (auto [index, size] : by_index) many_sizes.push_back(SegmentBytes{index, size});
    sizes = std::span(many_sizes);
  }

  const Lsn replacement_lsn =
      lsn / static_cast<Lsn>(segment_size_) * static_cast<Lsn>(segment_size_);
  for (auto [index, size] : sizes) {
    Segment& seg = segment_at(index);
    if (segment_state(seg) == SegmentState::Free) {
      fatal("mark_replace on a Free segment {} for pid {}", index, pid);
    }
    Lsn seg_lsn = segment_lsn(seg);
    // A page can be replaced only in the segment holding its old fragment or in a later one.
    KOVRA_CHECK(replacement_lsn >= seg_lsn,
                "replacement lsn {} below the lsn {} of the segment it replaces in",
                replacement_lsn, seg_lsn);
    // False when the page was rewritten within this same segment: its old bytes are dead, but the
    // page still lives here and must not count as replaced. With 512-byte segments, a replacement
    // at 1300 has base 1024, so it is elsewhere for segment 512 but not for segment 1024.
    const bool elsewhere = replacement_lsn != seg_lsn;
    if (auto* a = std::get_if<ActiveSegment>(&seg)) {
      if (elsewhere && !seen_before(seen_replaced_pids_, a->lsn, pid)) {
        a->deferred_replaced_pids.push_back(pid);
      }
      // Kept apart from rss while the segment is active; deactivate() subtracts it.
      a->deferred_replaced_rss += size;
      a->latest_replacement_lsn = std::max(a->latest_replacement_lsn, replacement_lsn);
    } else if (auto* i = std::get_if<InactiveSegment>(&seg)) {
      if (elsewhere) {
        // The binary search needs pids ascending, as deactivate() leaves them. Erasing the page
        // keeps it out of the cleaner's queue if this segment drains later; max_pids stays as it
        // was.
        auto at = std::lower_bound(i->pids.begin(), i->pids.end(), pid);
        if (at != i->pids.end() && *at == pid) i->pids.erase(at);
        i->replaced_pids += 1;
      }
      i->rss -= size;
      KOVRA_CHECK(i->rss >= 0, "live bytes of segment {} went below zero", index);
      i->latest_replacement_lsn = std::max(i->latest_replacement_lsn, replacement_lsn);
    } else if (auto* d = std::get_if<DrainingSegment>(&seg)) {
      // Live bytes no longer matter once draining, only the page count. The page may still sit in
      // the cleaner's queue, so pop() can return one that has already been rewritten.
      if (elsewhere) d->replaced_pids += 1;
      d->latest_replacement_lsn = std::max(d->latest_replacement_lsn, replacement_lsn);
    }
    // These counts may just have crossed a limit. The call can replace the record, so seg's
    // alternatives must not be used after it.
    if (auto r = possibly_clean_or_free(index, new_fragment.lsn); !r) return r;
  }
  return {};
}

// The segment must be Inactive, or std::get throws. Its offset is rebuilt as index *
// segment_size_.
void SegmentAccountant::start_draining(std::size_t index, Lsn lsn) {
  auto& inactive = std::get<InactiveSegment>(segments_[index]);
  KOVRA_CHECK(lsn >= inactive.lsn, "draining segment {} at lsn {} below its own {}", index, lsn,
              inactive.lsn);
  // Moved out before the assignment below destroys the inactive record that owns the list.
  std::vector<PageId> pids = std::move(inactive.pids);
  segments_[index] = DrainingSegment{.lsn = inactive.lsn,
                                     .max_pids = inactive.max_pids,
                                     .replaced_pids = inactive.replaced_pids,
                                     .latest_replacement_lsn = inactive.latest_replacement_lsn};
  cleaner_->add_pids(index * segment_size_, std::move(pids));
}

Result<void> SegmentAccountant::possibly_clean_or_free(std::size_t index, Lsn lsn) {
  Segment& seg = segment_at(index);
  if (auto* i = std::get_if<InactiveSegment>(&seg)) {
    // Integer division sets the limit: with 1000-byte segments, 509 live bytes give 50 and start
    // draining, while 510 give 51 and do not.
    if (static_cast<std::uint64_t>(i->rss) * 100 / segment_size_ < 51) start_draining(index, lsn);
  }
  // The record is looked up again because start_draining() may just have replaced it. An inactive
  // segment whose pages are all replaced thus goes through Draining to Free in one call.
  auto* d = std::get_if<DrainingSegment>(&segments_[index]);
  if (d == nullptr || d->replaced_pids != d->max_pids) return {};
  KOVRA_CHECK(lsn >= d->lsn, "freeing segment {} at lsn {} below its own {}", index, lsn, d->lsn);
  Lsn latest = d->latest_replacement_lsn;
  Lsn own = d->lsn;
  // The record becomes Free, but the offset is not yet in free_, so next() cannot hand it out.
  // previous_lsn and the ordering_ entry remain so that a waiting segment can be found again by
  // its base.
  segments_[index] = FreeSegment{.previous_lsn = own};
  if (auto it = ordering_.find(latest); it != ordering_.end()) {
    Segment& holder = segment_at(index_of(it->second));
    if (auto* a = std::get_if<ActiveSegment>(&holder)) {
      // The pages' newest copies are in a segment that could still be lost with
      // the log's unstable tail; keep this one until that segment is stable.
      a->can_free_upon_deactivation.insert(own);
      return {};
    }
    // A holder that is no longer active must already have been passed by stabilize(), which raises
    // the limit before it deactivates anything.
    KOVRA_CHECK(latest <= max_stabilized_lsn_,
                "latest replacement lsn {} above the max stabilized lsn {}", latest,
                max_stabilized_lsn_);
  }
  return free_segment(index * segment_size_);
}

// Needs a record already turned Free but not yet in free_. Makes the offset available to next(),
// then cuts free segments off the end of the file.
Result<void> SegmentAccountant::free_segment(LogOffset offset) {
  cleaner_->remove(offset);
  std::size_t index = index_of(offset);
  KOVRA_CHECK(offset < tip_, "freeing segment {} at or past the tip {}", offset, tip_);
  auto* f = std::get_if<FreeSegment>(&segment_at(index));
  KOVRA_CHECK(f != nullptr, "free_segment on a segment in use: {}",
              segment_to_string(segments_[index]));
  KOVRA_CHECK(!free_.contains(offset), "double-free of a segment occurred");
  free_.insert(offset);
  // Dropped only now, since deactivate() looks up waiting segments through this entry.
  if (f->previous_lsn) ordering_.erase(*f->previous_lsn);

  // One free segment always stays, so the file never shrinks to nothing.
  while (tip_ != 0 && free_.size() > 1) {
    // With 512-byte segments, tip_ 2048 and free offsets {1024, 1536}, 1536 is cut and tip_
    // becomes 1536. The loop then stops, because 1024 is the one free segment left.
    LogOffset last = tip_ - segment_size_;
    if (!free_.contains(last)) break;
    free_.erase(last);
    tip_ = last;
    KOVRA_CHECK(tip_ % segment_size_ == 0, "new length must be io-buf-len aligned");
    // A length can come up again only after next() has grown the file past it, and next() first
    // waits for that job and erases it.
    KOVRA_CHECK(!pending_truncations_.contains(last), "two truncations to length {}", last);
    auto job = std::make_shared<TruncationJob>(truncate_, last);
    pending_truncations_.emplace(last, job);
    // The lambda shares ownership of the job, which therefore outlives its removal from
    // pending_truncations_.
    ThreadPool::global().spawn_counted(jobs_, [job] { job->run_if_unclaimed(); });
  }
  return {};
}

Result<void> SegmentAccountant::wait_for_truncations() {
  Result<void> first_error;
  for (auto& [len, job] : pending_truncations_) {
    Result<void> r = job->wait_or_run();
    // As in next(), the first failure is kept and the other cuts are still waited for.
    if (!r && first_error) first_error = std::unexpected(r.error());
  }
  pending_truncations_.clear();
  return first_error;
}

Result<void> SegmentAccountant::stabilize(Lsn max_header_stable_lsn) {
  const Lsn size = static_cast<Lsn>(segment_size_);
  // The last segment wholly before the one holding the stable position. With 512-byte segments,
  // 1300 gives (2 - 1) * 512 = 512, so bases up to 512 are deactivated; 300 gives -512, and
  // nothing happens.
  Lsn target = (max_header_stable_lsn / size - 1) * size;
  if (target <= max_stabilized_lsn_) return {};
  // Collected first because deactivating can free segments and erase their ordering_ entries
  // during the walk.
  std::vector<Lsn> collected;
  for (auto it = ordering_.upper_bound(max_stabilized_lsn_);
       it != ordering_.end() && it->first <= target; ++it) {
    collected.push_back(it->first);
  }
  // Raised before the loop, because possibly_clean_or_free(), reached from deactivate(), checks
  // replacement positions against it.
  max_stabilized_lsn_ = target;
  for (Lsn lsn : collected) {
    if (auto r = deactivate(lsn); !r) return r;
  }
  return {};
}

// Turns an active segment into an inactive one, settles what was deferred to this moment, then
// frees the segments that waited for it.
Result<void> SegmentAccountant::deactivate(Lsn lsn) {
  auto it = ordering_.find(lsn);
  if (it == ordering_.end()) fatal("no entry found for key");
  LogOffset offset = it->second;
  std::size_t index = index_of(offset);
  auto* a = std::get_if<ActiveSegment>(&segment_at(index));
  // A segment freed while waiting here is no longer in ordering; one that is
  // still listed must be the active segment the lsn names.
  KOVRA_CHECK(a != nullptr, "called active_to_inactive on {}", segment_to_string(segments_[index]));
  KOVRA_CHECK(a->lsn <= lsn, "deactivating segment with lsn {} at {}", a->lsn, lsn);
  // The fragments that replaced these blobs are now stable, so the old files are no longer needed.
  for (BlobPointer id : a->deferred_rm_blob) remove_blob_(id);

  InactiveSegment inactive;
  inactive.lsn = a->lsn;
  // With 400 bytes logged here and 150 of them replaced since, 250 remain live.
  inactive.rss = a->rss - a->deferred_replaced_rss;
  KOVRA_CHECK(inactive.rss >= 0, "live bytes of segment {} went below zero", index);
  // The list becomes the inactive segment's set in its own storage: sorted,
  // each page once, then without the pages replaced elsewhere (sorted the
  // same way, so one pass).
  std::vector<PageId>& pids = a->pids;
  // The check spares the sort for a list already ascending, such as one insert_pid() built at
  // recovery.
  if (!std::is_sorted(pids.begin(), pids.end())) std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  // Taken before replaced pages are removed. For pids [3, 1, 3, 2] and replaced [2, 2], max_pids
  // is 3, the kept list is [1, 3] and replaced_pids is 1, so two more pages must be rewritten
  // before the segment can be freed.
  inactive.max_pids = pids.size();
  std::vector<PageId>& gone = a->deferred_replaced_pids;
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  auto replaced = gone.begin();
  const auto replaced_end = gone.end();
  std::size_t kept = 0;
  for (const PageId pid : pids) {
    while (replaced != replaced_end && *replaced < pid) ++replaced;
    // kept never runs ahead of the page being read, so writing in place overwrites only entries
    // already visited.
    if (replaced == replaced_end || *replaced != pid) pids[kept++] = pid;
  }
  pids.resize(kept);
  inactive.pids = std::move(pids);
  inactive.replaced_pids = gone.size();
  inactive.latest_replacement_lsn = a->latest_replacement_lsn;
  // Taken out before the assignment below, which destroys the active record that `a` points to.
  std::set<Lsn> to_free = std::move(a->can_free_upon_deactivation);
  segments_[index] = std::move(inactive);

  for (Lsn waiting : to_free) {
    auto w = ordering_.find(waiting);
    if (w == ordering_.end()) fatal("no entry found for key");
    KOVRA_CHECK(w->second != offset, "segment {} waited for its own deactivation", offset);
    // The newest copies of these segments' pages lie in the segment just made inactive, so their
    // wait is over.
    if (auto r = free_segment(w->second); !r) return r;
  }
  // Replacements noted while the segment was active may already leave it sparse or empty.
  if (auto r = possibly_clean_or_free(index, lsn); !r) return r;

  std::size_t free_count = 0;
  std::size_t inactive_count = 0;
  std::optional<std::size_t> last_inactive;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    switch (segment_state(segments_[i])) {
      case SegmentState::Free:
        ++free_count;
        break;
      case SegmentState::Inactive:
        ++inactive_count;
        last_inactive = i;
        break;
      default:
        break;
    }
  }
  // With 6 inactive and 7 free, 700 / 14 = 50 starts a drain; with 6 free, 600 / 13 = 46 does not.
  // The inactive segment nearest the end of the file is chosen, whatever its live bytes, as
  // freeing it may let the file be cut. Free records past tip_ are counted too.
  if (inactive_count >= 6 && free_count * 100 / (free_count + inactive_count + 1) >= 50) {
    start_draining(*last_inactive, lsn);
  }
  return {};
}

// Leaves a record already in use as it is, so insert_pid() can call this for each fragment. free_
// and ordering_ are not touched.
void SegmentAccountant::activate(std::size_t index, Lsn lsn) {
  Segment& seg = segment_at(index);
  if (segment_state(seg) == SegmentState::Free) {
    ActiveSegment active;
    active.lsn = lsn;
    seg = std::move(active);
  }
}

void SegmentAccountant::insert_pid(std::size_t index, Lsn lsn, PageId pid, std::uint64_t size) {
  activate(index, lsn);
  auto* a = std::get_if<ActiveSegment>(&segments_[index]);
  if (a == nullptr) fatal("called insert_pid on {}", segment_to_string(segments_[index]));
  // One offset holds one segment, so fragments that name different bases for it cannot be counted
  // together.
  if (a->lsn != lsn) {
    fatal("insert_pid specified lsn {} for pid {} in segment {}", lsn, pid,
          segment_to_string(segments_[index]));
  }
  // Recovery counts the pages in ascending id order, each page's fragments
  // together: a page already last in the list is not listed again.
  if (a->pids.empty() || a->pids.back() != pid) a->pids.push_back(pid);
  a->rss += static_cast<std::int64_t>(size);
}

void SegmentAccountant::rebuild_ordering() {
  ordering_.clear();
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    // Free records are skipped because segment_lsn() treats them as a fault.
    if (segment_state(segments_[i]) != SegmentState::Free) {
      ordering_[segment_lsn(segments_[i])] = i * segment_size_;
    }
  }
}

// ---- SegmentAccounting ----

SegmentAccounting::SegmentAccounting(SegmentAccountant accountant)
    : accountant_(std::move(accountant)),
      cleaner_(accountant_.shared_cleaner()),
      jobs_(accountant_.jobs()) {}

// Notices still queued are deleted without being applied. No other thread may still be using the
// object.
SegmentAccounting::~SegmentAccounting() {
  for (Node* n = deferred_.exchange(nullptr); n != nullptr;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
}

void SegmentAccounting::push(SegmentNotice notice) {
  auto* node = new Node{std::move(notice), deferred_.load(std::memory_order_relaxed)};
  // A failed exchange stores the current head in node->next, so the empty loop body simply retries
  // with the right link. The release half publishes the finished node to whoever takes the stack.
  while (!deferred_.compare_exchange_weak(node->next, node, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
  }
}

Result<void> SegmentAccounting::apply(const SegmentNotice& notice) {
  if (notice.op == SegmentNotice::Op::Link) {
    accountant_.mark_link(notice.pid, notice.new_fragment);
    return {};
  }
  return accountant_.mark_replace(notice.pid, notice.lsn, notice.old_fragments,
                                  notice.new_fragment);
}

Result<void> SegmentAccounting::apply_deferred() {
  // Newest first, as the stack gives them; a failure drops the rest, which
  // belonged to page writes that will meet the same error.
  Node* n = deferred_.exchange(nullptr, std::memory_order_acq_rel);
  // The caller holds mu_. The exchange above took the whole stack at once, so notices pushed from
  // now on form a new one for a later call.
  Result<void> out;
  while (n != nullptr) {
    if (out) out = apply(n->notice);
    Node* next = n->next;
    delete n;
    n = next;
  }
  return out;
}

Result<void> SegmentAccounting::mark_link(PageId pid, const FragmentLocation& fragment) {
  return mark_replace_or_link(
      SegmentNotice{SegmentNotice::Op::Link, pid, fragment.lsn, {}, fragment});
}

Result<void> SegmentAccounting::mark_replace(PageId pid, Lsn lsn,
                                             std::span<const FragmentLocation> old_fragments,
                                             const FragmentLocation& new_fragment) {
  // Tries the lock here first so that the common, uncontended case works on the caller's span
  // without allocating.
  std::unique_lock lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Only a notice that waits needs its own copy of the old fragments.
    lock = {};
    return mark_replace_or_link(SegmentNotice{
        SegmentNotice::Op::Replace, pid, lsn,
        std::vector<FragmentLocation>(old_fragments.begin(), old_fragments.end()), new_fragment});
  }
  Result<void> out = accountant_.mark_replace(pid, lsn, old_fragments, new_fragment);
  Result<void> rest = apply_deferred();
  // The caller's own error takes precedence over one from a queued notice.
  if (out && !rest) return rest;
  return out;
}

Result<void> SegmentAccounting::mark_replace(PageId pid, Lsn lsn,
                                             std::vector<FragmentLocation>&& old_fragments,
                                             const FragmentLocation& new_fragment) {
  return mark_replace_or_link(SegmentNotice{SegmentNotice::Op::Replace, pid, lsn,
                                            std::move(old_fragments), new_fragment});
}

// Applies the notice now or leaves it on the stack. Success may therefore mean only that it was
// queued.
Result<void> SegmentAccounting::mark_replace_or_link(SegmentNotice notice) {
  std::unique_lock lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    push(std::move(notice));
    // The holder may have emptied the stack just before this push; if the lock
    // came free meanwhile, apply it here rather than leave it for a later holder.
    lock = std::unique_lock(mu_, std::try_to_lock);
    // The lock is held by another thread, so the notice stays for that one or a later holder.
    if (!lock.owns_lock()) return {};
    // The notice is on the stack by now, so it is applied with the others, unless another holder
    // took it first.
    return apply_deferred();
  }
  Result<void> out = apply(notice);
  Result<void> rest = apply_deferred();
  if (out && !rest) return rest;
  return out;
}

}  // namespace kovra
