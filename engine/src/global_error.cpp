/*
 * Changes error and flag together under the mutex, so get() can skip the lock while unset and
 * returns empty if clear() ran in between.
 */
#include "global_error.hpp"

namespace kovra {

std::optional<Error> GlobalError::get() const {
  if (!is_set()) return std::nullopt;
  std::lock_guard lock(mu_);
  return error_;
}

bool GlobalError::set(const Error& error) {
  std::lock_guard lock(mu_);
  if (error_) return false;
  error_ = error;
  set_.store(true, std::memory_order_release);
  return true;
}

void GlobalError::clear() {
  std::lock_guard lock(mu_);
  error_.reset();
  set_.store(false, std::memory_order_release);
}

}  // namespace kovra
