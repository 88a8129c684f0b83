#pragma once
// Lazy<T>: an engine-wide record created on first use by a factory and never
// destroyed (it lives until the process ends, so no thread can see it vanish
// during shutdown). Any thread may call get(); creation is guarded by a FastLock.

#include <atomic>
#include <mutex>

#include "fastlock.hpp"
#include "fatal.hpp"

namespace kovra {

template <class T, T* (*Make)()>
class Lazy {
 public:
  T& get() {
    T* value = value_.load(std::memory_order_acquire);
    if (value != nullptr) return *value;
    std::lock_guard lock(init_lock_);
    value = value_.load(std::memory_order_acquire);
    if (value == nullptr) {
      value = Make();
      // Creation happens under the lock, so a second creation means the lock failed.
      if (value_.exchange(value, std::memory_order_acq_rel) != nullptr) {
        fatal("lazily created engine record was created twice");
      }
    }
    return *value;
  }

 private:
  std::atomic<T*> value_{nullptr};
  FastLock init_lock_;
};

}  // namespace kovra
