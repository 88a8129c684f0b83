#include "ebr.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "fatal.hpp"

namespace kovra::ebr {
namespace {

constexpr std::uint64_t kIdle = std::numeric_limits<std::uint64_t>::max();

// One per thread that ever pinned; reused by later threads once its owner ends.
// Slots are never freed, so a scan may walk the list without any lock.
// A cache line each: a pin writes only its own slot's line.
struct alignas(64) Slot {
  std::atomic<std::uint64_t> epoch{kIdle};
  std::atomic<bool> in_use{false};
  Slot* next = nullptr;
};

struct Deferred {
  std::uint64_t tag;
  std::move_only_function<void()> release;
};

class Collector {
 public:
  Slot* acquire_slot() {
    for (Slot* s = slots_.load(std::memory_order_acquire); s != nullptr; s = s->next) {
      bool expected = false;
      if (!s->in_use.load(std::memory_order_relaxed) &&
          s->in_use.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        return s;
      }
    }
    auto* s = new Slot;
    s->in_use.store(true, std::memory_order_relaxed);
    Slot* head = slots_.load(std::memory_order_relaxed);
    do {
      s->next = head;
    } while (!slots_.compare_exchange_weak(head, s, std::memory_order_release,
                                           std::memory_order_relaxed));
    return s;
  }

  // A pin publishes its epoch in its own slot and then passes a sequentially
  // consistent fence; a scan passes one before it reads the slots. The fences
  // are totally ordered, so either the scan sees the pinned slot, or the
  // pinned thread's later loads see every object unlinked before that scan
  // (an object is unlinked before its hand-over, and the hand-over reaches
  // the scan through the collector's lock). A pin writes no shared word, so
  // readers on many cores do not take one cache line from each other.
  // Reading the epoch before publishing it is safe: a hand-over that moved it
  // past the value read only makes that slot hold back more than it must.
  void pin(Slot* slot) {
    slot->epoch.store(epoch_.load(std::memory_order_acquire), std::memory_order_relaxed);
    full_fence();
  }

  // ThreadSanitizer does not model fences: there both sides order themselves
  // by a read-modify-write of the one epoch word instead, which it does
  // understand (and which costs the sharing the fence avoids).
  void full_fence() {
#if defined(__SANITIZE_THREAD__)
    epoch_.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  }

  void unpin(Slot* slot) { slot->epoch.store(kIdle, std::memory_order_release); }

  void defer(std::move_only_function<void()> release) {
    std::uint64_t tag = take_tag();
    std::lock_guard lock(mu_);
    garbage_.push_back(Deferred{tag, std::move(release)});
    pending_.store(garbage_.size(), std::memory_order_relaxed);
  }

  // The tag of a hand-over made now. A release handed over but published
  // later keeps this tag: a slot pinned before now holds at most it, and one
  // pinned after holds more.
  std::uint64_t take_tag() { return epoch_.fetch_add(1, std::memory_order_acq_rel); }

  // Hands over, under one lock, releases a thread tagged while it was pinned
  // (their tags are ordered as they were taken). `batch` comes back empty.
  void publish(std::vector<Deferred>& batch) {
    std::lock_guard lock(mu_);
    if (garbage_.empty()) {
      garbage_.swap(batch);
    } else {
      for (auto& d : batch) garbage_.push_back(std::move(d));
      batch.clear();
    }
    pending_.store(garbage_.size(), std::memory_order_relaxed);
  }

  // `ready` is an empty list the caller lends: the releases that run are
  // moved into it (the collector keeps the storage it had in its place, so a
  // collection allocates no list of its own).
  std::size_t collect(bool wait_for_lock, std::vector<Deferred>& ready) {
    {
      std::unique_lock lock(mu_, std::defer_lock);
      if (wait_for_lock) {
        lock.lock();
      } else if (!lock.try_lock()) {
        return 0;
      }
      full_fence();
      std::uint64_t oldest = kIdle;
      for (Slot* s = slots_.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        std::uint64_t e = s->epoch.load(std::memory_order_acquire);
        if (e < oldest) oldest = e;
      }
      // Most scans find nothing ready (a reader pinned since): nothing moves.
      const auto is_ready = [&](const Deferred& d) { return d.tag < oldest; };
      if (std::none_of(garbage_.begin(), garbage_.end(), is_ready)) return 0;
      if (std::all_of(garbage_.begin(), garbage_.end(), is_ready)) {
        // The usual case: everything goes, and the list keeps its storage.
        ready.swap(garbage_);
      } else {
        // Ready ones out in their order; the rest closed up in theirs.
        auto kept = garbage_.begin();
        for (auto it = garbage_.begin(); it != garbage_.end(); ++it) {
          if (is_ready(*it)) {
            ready.push_back(std::move(*it));
          } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
          }
        }
        garbage_.erase(kept, garbage_.end());
      }
      pending_.store(garbage_.size(), std::memory_order_relaxed);
    }
    for (auto& d : ready) d.release();
    const std::size_t ran = ready.size();
    ready.clear();
    return ran;
  }

  std::size_t pending() const { return pending_.load(std::memory_order_relaxed); }

 private:
  // Apart from each other: every pin reads the epoch and every unpin reads
  // the pending count, while hand-overs write both.
  alignas(64) std::atomic<std::uint64_t> epoch_{1};
  alignas(64) std::atomic<std::size_t> pending_{0};
  alignas(64) std::atomic<Slot*> slots_{nullptr};
  std::mutex mu_;
  std::vector<Deferred> garbage_;
};

// Never destroyed: threads may still unpin while static destructors run.
Collector& collector() {
  static Collector* c = new Collector;
  return *c;
}

// A thread's outermost guard ends with an attempt to collect every this many
// times, or at once when this many releases wait: one attempt per guard made
// every reader take the collector's lock and scan while any release waited.
constexpr unsigned kCollectEvery = 32;
constexpr std::size_t kCollectBacklog = 256;

// Set once the thread's Local is gone: a guard made during the thread's end
// after that hands its releases straight to the collector. Trivially
// destructible, so it outlives Local.
thread_local bool local_ended = false;

struct Local {
  Slot* slot = nullptr;
  unsigned depth = 0;
  unsigned unpins = 0;
  // Releases handed over under this thread's guard, published when its
  // outermost guard ends: none of them could run before then (this thread's
  // own pin holds them back), and one lock then publishes them all instead of
  // one lock per hand-over.
  std::vector<Deferred> batch;
  // The list a collection on this thread moves its ready releases into; kept
  // so its storage serves every collection. A collection started by a
  // release that runs inside one uses a list of its own.
  std::vector<Deferred> ready;
  bool collecting = false;
  ~Local() {
    local_ended = true;
    if (slot != nullptr) {
      slot->epoch.store(kIdle, std::memory_order_release);
      slot->in_use.store(false, std::memory_order_release);
    }
  }
};

thread_local Local local;

std::size_t collect_on_this_thread(bool wait_for_lock) {
  if (local_ended || local.collecting) {
    std::vector<Deferred> ready;
    return collector().collect(wait_for_lock, ready);
  }
  local.collecting = true;
  const std::size_t ran = collector().collect(wait_for_lock, local.ready);
  local.collecting = false;
  return ran;
}

}  // namespace

Guard::Guard() {
  if (local.depth++ == 0) {
    if (local.slot == nullptr) local.slot = collector().acquire_slot();
    collector().pin(local.slot);
  }
}

Guard::~Guard() {
  if (local.depth == 0) fatal("epoch guard ended twice");
  if (--local.depth == 0) {
    collector().unpin(local.slot);
    if (!local_ended && !local.batch.empty()) collector().publish(local.batch);
    const std::size_t waiting = collector().pending();
    if (waiting > 0 && (++local.unpins % kCollectEvery == 0 || waiting >= kCollectBacklog)) {
      collect_on_this_thread(false);
    }
  }
}

void Guard::defer(std::move_only_function<void()> release) {
  // A guard of this thread is alive, so the thread is pinned until the
  // outermost one ends, which publishes the batch.
  if (local_ended) {
    collector().defer(std::move(release));
    return;
  }
  local.batch.push_back(Deferred{collector().take_tag(), std::move(release)});
}

void defer(std::move_only_function<void()> release) {
  collector().defer(std::move(release));
}

std::size_t collect() {
  return collect_on_this_thread(true);
}

std::size_t pending() {
  return collector().pending();
}

bool pinned() {
  return local.depth > 0;
}

}  // namespace kovra::ebr
