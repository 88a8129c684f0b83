#pragma once
// ConcurrencyControl: the engine-wide gate that every engine operation which
// reads or writes pages enters for its duration (tree reads and writes, flush,
// the flusher's cycles). Entering normally costs one atomic add (shared mode);
// only when an exclusive holder has raised the count past 2^31 does an entrant
// fall back to the reader side of a reader-writer lock, where it waits until
// the exclusive side is left.
//
// The exclusive side (write) is taken by a write batch for as long as it
// writes: it raises every slot past 2^31, waits for the entrants already in to
// leave, and holds the reader-writer lock, so that no other operation of any
// store of the process (no read, write or flush, no flusher cycle) runs until
// it is left. The holder's own operations pass through the gate meanwhile.
//
// The active count is kept in slots of a cache line each, and a thread always
// counts itself in the same slot (threads are spread over the slots in the
// order they first enter). Readers on different cores therefore write
// different lines: one shared count had every entry of every thread take the
// same line from the others. The count is the sum of the slots; an exclusive
// holder raises each slot past 2^31 (and waits for each to drain), so an
// entrant still learns of it from the add on its own slot.
//
// Sharing: one per process, used by every thread. A Protector or an Exclusive
// belongs to the thread that took it and must be left on that thread. A
// thread that holds a Protector must not take the exclusive side (it would
// wait for itself to leave); one that enters again while inside (a flush
// that enters the log's own flush) passes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <thread>

namespace kovra {

class ConcurrencyControl {
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> count{0};
  };

 public:
  class Protector {
   public:
    Protector(Protector&& other) noexcept
        : cc_(other.cc_), slot_(other.slot_), locked_(other.locked_), tracked_(other.tracked_) {
      other.cc_ = nullptr;
    }
    Protector(const Protector&) = delete;
    Protector& operator=(const Protector&) = delete;
    Protector& operator=(Protector&&) = delete;
    ~Protector() {
      if (cc_ == nullptr) return;
      if (tracked_ && --entered().depth == 0) entered().cc = nullptr;
      if (locked_) {
        cc_->rw_.unlock_shared();
      } else {
        slot_->count.fetch_sub(1, std::memory_order_release);
      }
    }
    bool lock_mode() const { return locked_; }

   private:
    friend class ConcurrencyControl;
    Protector(ConcurrencyControl* cc, Slot* slot, bool locked)
        : cc_(cc), slot_(slot), locked_(locked) {
      Entered& e = entered();
      if (e.cc == nullptr || e.cc == cc) {
        e.cc = cc;
        ++e.depth;
        tracked_ = true;
      }
    }
    ConcurrencyControl* cc_;
    Slot* slot_;
    bool locked_;
    bool tracked_ = false;
  };

  // The exclusive side, held until it goes.
  class Exclusive {
   public:
    Exclusive(Exclusive&& other) noexcept : cc_(other.cc_) { other.cc_ = nullptr; }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    Exclusive& operator=(Exclusive&&) = delete;
    ~Exclusive() {
      if (cc_ != nullptr) cc_->leave_exclusive();
    }

   private:
    friend class ConcurrencyControl;
    explicit Exclusive(ConcurrencyControl* cc) : cc_(cc) {}
    ConcurrencyControl* cc_;
  };

  ConcurrencyControl() = default;

  // The process-wide gate, created on first use.
  static ConcurrencyControl& global();

  [[nodiscard]] Protector read() {
    Slot& slot = slots_[thread_slot()];
    const std::uint64_t before = slot.count.fetch_add(1, std::memory_order_acquire);
    if (before < kExclusiveBit) [[likely]] return Protector(this, &slot, false);
    return read_locked(slot);
  }

  // Waits until no other thread is inside the gate and keeps every other
  // thread out until the result goes.
  [[nodiscard]] Exclusive write();

  // The entrants in shared mode now (the sum of the slots).
  std::uint64_t active() const;
  // Whether an exclusive holder has raised the gate (it may still be waiting
  // for the entrants inside to leave).
  bool raised() const { return slots_[0].count.load(std::memory_order_acquire) >= kExclusiveBit; }

 private:
  static constexpr std::uint64_t kExclusiveBit = std::uint64_t{1} << 31;
  static constexpr std::size_t kSlots = 64;

  // The gate the calling thread is inside of and how many times (nested
  // entries): one it is inside of already it enters again without waiting
  // at the lock, since an exclusive holder waits for its first entry anyway
  // (waiting would leave each waiting for the other). One gate per thread is
  // followed; a thread inside of two gates at once is followed in the first.
  struct Entered {
    const ConcurrencyControl* cc = nullptr;
    std::uint32_t depth = 0;
  };
  static Entered& entered() {
    thread_local Entered e;
    return e;
  }

  // The calling thread's slot index, fixed at its first call.
  static std::size_t thread_slot() {
    thread_local const std::size_t index = next_slot();
    return index;
  }
  static std::size_t next_slot();
  Protector read_locked(Slot& slot);
  void leave_exclusive();

  Slot slots_[kSlots];
  std::shared_mutex rw_;
  // The thread holding the exclusive side; none (the default id) otherwise.
  std::atomic<std::thread::id> holder_{};
};

// Shorthand for ConcurrencyControl::global().read().
[[nodiscard]] inline ConcurrencyControl::Protector concurrency_read() {
  return ConcurrencyControl::global().read();
}

}  // namespace kovra
