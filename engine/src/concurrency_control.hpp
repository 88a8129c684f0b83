#pragma once
// ConcurrencyControl: the engine-wide gate that every engine operation which
// reads or writes pages enters for its duration (tree reads and writes, flush,
// the flusher's cycles). Entering normally costs one atomic add (shared mode);
// only when an exclusive holder has raised the count past 2^31 does an entrant
// fall back to the reader side of a reader-writer lock. Nothing in this program
// takes the exclusive side, but the gate keeps the two modes so that one can.
//
// The active count is kept in slots of a cache line each, and a thread always
// counts itself in the same slot (threads are spread over the slots in the
// order they first enter). Readers on different cores therefore write
// different lines: one shared count had every entry of every thread take the
// same line from the others. The count is the sum of the slots; an exclusive
// holder raises each slot past 2^31 (and waits for each to drain), so an
// entrant still learns of it from the add on its own slot.
//
// Sharing: one per process, used by every thread. A Protector belongs to the
// thread that entered and must be left on that thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

namespace kovra {

class ConcurrencyControl {
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> count{0};
  };

 public:
  class Protector {
   public:
    Protector(Protector&& other) noexcept
        : cc_(other.cc_), slot_(other.slot_), locked_(other.locked_) {
      other.cc_ = nullptr;
    }
    Protector(const Protector&) = delete;
    Protector& operator=(const Protector&) = delete;
    Protector& operator=(Protector&&) = delete;
    ~Protector() {
      if (cc_ == nullptr) return;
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
        : cc_(cc), slot_(slot), locked_(locked) {}
    ConcurrencyControl* cc_;
    Slot* slot_;
    bool locked_;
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

  // The entrants in shared mode now (the sum of the slots).
  std::uint64_t active() const;

 private:
  static constexpr std::uint64_t kExclusiveBit = std::uint64_t{1} << 31;
  static constexpr std::size_t kSlots = 64;

  // The calling thread's slot index, fixed at its first call.
  static std::size_t thread_slot() {
    thread_local const std::size_t index = next_slot();
    return index;
  }
  static std::size_t next_slot();
  Protector read_locked(Slot& slot);

  Slot slots_[kSlots];
  std::shared_mutex rw_;
};

// Shorthand for ConcurrencyControl::global().read().
[[nodiscard]] inline ConcurrencyControl::Protector concurrency_read() {
  return ConcurrencyControl::global().read();
}

}  // namespace kovra
