#include "ebr.hpp"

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
struct Slot {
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

  // Every pin, hand-over and scan ends with a read-modify-write of the one epoch
  // word. Those are totally ordered, so either a scan sees a pinned slot, or the
  // pinned thread's later loads see every object unlinked before that scan.
  // Reading the epoch before publishing it is safe for the same reason: a
  // hand-over that moved it past the value read has already unlinked its object.
  void pin(Slot* slot) {
    slot->epoch.store(epoch_.load(std::memory_order_acquire), std::memory_order_release);
    epoch_.fetch_add(0, std::memory_order_acq_rel);
  }

  void unpin(Slot* slot) { slot->epoch.store(kIdle, std::memory_order_release); }

  void defer(std::move_only_function<void()> release) {
    std::uint64_t tag = epoch_.fetch_add(1, std::memory_order_acq_rel);
    std::lock_guard lock(mu_);
    garbage_.push_back(Deferred{tag, std::move(release)});
    pending_.store(garbage_.size(), std::memory_order_relaxed);
  }

  std::size_t collect(bool wait_for_lock) {
    std::vector<Deferred> ready;
    {
      std::unique_lock lock(mu_, std::defer_lock);
      if (wait_for_lock) {
        lock.lock();
      } else if (!lock.try_lock()) {
        return 0;
      }
      epoch_.fetch_add(0, std::memory_order_acq_rel);
      std::uint64_t oldest = kIdle;
      for (Slot* s = slots_.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        std::uint64_t e = s->epoch.load(std::memory_order_acquire);
        if (e < oldest) oldest = e;
      }
      std::vector<Deferred> keep;
      for (auto& d : garbage_) {
        (d.tag < oldest ? ready : keep).push_back(std::move(d));
      }
      garbage_ = std::move(keep);
      pending_.store(garbage_.size(), std::memory_order_relaxed);
    }
    for (auto& d : ready) d.release();
    return ready.size();
  }

  std::size_t pending() const { return pending_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> epoch_{1};
  std::atomic<Slot*> slots_{nullptr};
  std::mutex mu_;
  std::vector<Deferred> garbage_;
  std::atomic<std::size_t> pending_{0};
};

// Never destroyed: threads may still unpin while static destructors run.
Collector& collector() {
  static Collector* c = new Collector;
  return *c;
}

struct Local {
  Slot* slot = nullptr;
  unsigned depth = 0;
  ~Local() {
    if (slot != nullptr) {
      slot->epoch.store(kIdle, std::memory_order_release);
      slot->in_use.store(false, std::memory_order_release);
    }
  }
};

thread_local Local local;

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
    if (collector().pending() > 0) collector().collect(false);
  }
}

void Guard::defer(std::move_only_function<void()> release) {
  collector().defer(std::move(release));
}

void defer(std::move_only_function<void()> release) {
  collector().defer(std::move(release));
}

std::size_t collect() {
  return collector().collect(true);
}

std::size_t pending() {
  return collector().pending();
}

bool pinned() {
  return local.depth > 0;
}

}  // namespace kovra::ebr
