#include "concurrency_control.hpp"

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
  slot.count.fetch_sub(1, std::memory_order_release);
  rw_.lock_shared();
  return Protector(this, nullptr, true);
}

std::uint64_t ConcurrencyControl::active() const {
  std::uint64_t total = 0;
  for (const Slot& slot : slots_) total += slot.count.load(std::memory_order_acquire) % kExclusiveBit;
  return total;
}

}  // namespace kovra
