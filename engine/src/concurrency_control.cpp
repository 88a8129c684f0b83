#include "concurrency_control.hpp"

#include "fatal.hpp"
#include "lazy.hpp"

namespace kovra {
namespace {

ConcurrencyControl* make_control() {
  return new ConcurrencyControl;
}

Lazy<ConcurrencyControl, &make_control> global_control;

}  // namespace

ConcurrencyControl& ConcurrencyControl::global() {
  return global_control.get();
}

std::size_t ConcurrencyControl::next_slot() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed) % kSlots;
}

ConcurrencyControl::Protector ConcurrencyControl::read_locked(Slot& slot) {
  // The exclusive holder's own operations, and an entry nested in one this
  // thread already made: counted, so that they are left as they were
  // entered. The holder waits for no one any more; a holder still draining
  // waits for the outer entry, which this one is inside of.
  const Entered& e = entered();
  if (holder_.load(std::memory_order_acquire) == std::this_thread::get_id() ||
      (e.cc == this && e.depth > 0)) {
    return Protector(this, &slot, false);
  }
  slot.count.fetch_sub(1, std::memory_order_release);
  rw_.lock_shared();
  return Protector(this, nullptr, true);
}

ConcurrencyControl::Exclusive ConcurrencyControl::write() {
  KOVRA_CHECK(holder_.load(std::memory_order_acquire) != std::this_thread::get_id(),
              "the exclusive side of the concurrency gate taken twice by one thread");
  KOVRA_CHECK(entered().cc != this || entered().depth == 0,
              "the exclusive side of the concurrency gate taken from inside it");
  // Exclusive holders come one at a time, and entrants that fall back to the
  // lock wait here until the holder leaves.
  rw_.lock();
  holder_.store(std::this_thread::get_id(), std::memory_order_release);
  // An entrant's add and this one are ordered on its slot: either it sees the
  // bit and waits at the lock, or its count is seen below and waited for.
  for (Slot& slot : slots_) slot.count.fetch_add(kExclusiveBit, std::memory_order_acq_rel);
  for (Slot& slot : slots_) {
    unsigned spins = 0;
    while (slot.count.load(std::memory_order_acquire) % kExclusiveBit != 0) {
      if (++spins > 64) std::this_thread::yield();
    }
  }
  return Exclusive(this);
}

void ConcurrencyControl::leave_exclusive() {
  for (Slot& slot : slots_) slot.count.fetch_sub(kExclusiveBit, std::memory_order_acq_rel);
  holder_.store(std::thread::id(), std::memory_order_release);
  rw_.unlock();
}

std::uint64_t ConcurrencyControl::active() const {
  std::uint64_t total = 0;
  for (const Slot& slot : slots_) total += slot.count.load(std::memory_order_acquire) % kExclusiveBit;
  return total;
}

}  // namespace kovra
