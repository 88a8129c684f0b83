#pragma once
// FastLock: a spin lock made of one atomic flag, taken by compare-and-swap. It is
// meant for very short critical sections (creating an engine-wide record once,
// taking a tiny shard without waiting). Any thread may take it; it is not
// reentrant. It satisfies Lockable, so std::lock_guard and std::unique_lock work.

#include <atomic>
#include <thread>

namespace kovra {

class FastLock {
 public:
  FastLock() = default;
  FastLock(const FastLock&) = delete;
  FastLock& operator=(const FastLock&) = delete;

  // Takes the lock when it is free; never waits.
  [[nodiscard]] bool try_lock() {
    bool expected = false;
    return locked_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                           std::memory_order_relaxed);
  }

  // Spins, then yields the processor, until the lock is taken.
  void lock() {
    for (unsigned spins = 0; !try_lock(); ++spins) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins > 64) std::this_thread::yield();
      }
    }
  }

  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace kovra
