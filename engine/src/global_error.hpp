#pragma once
// GlobalError: the store's slot for the first error of a background write.
// Once set, every later write, seal or flush returns a copy of it; it is
// emptied at every open.
//
// Thread safety: all members may be called from any thread. is_set() is a
// single atomic load for hot paths; the error itself sits behind a mutex.
#include <atomic>
#include <mutex>
#include <optional>

#include "kovra/error.hpp"

namespace kovra {

class GlobalError {
 public:
  bool is_set() const { return set_.load(std::memory_order_acquire); }
  // A copy of the stored error, if any.
  std::optional<Error> get() const;
  // Stores `error` unless one is stored already (the first error wins);
  // returns whether it was stored.
  bool set(const Error& error);
  void clear();

 private:
  std::atomic<bool> set_{false};
  mutable std::mutex mu_;
  std::optional<Error> error_;
};

}  // namespace kovra
