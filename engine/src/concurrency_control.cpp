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

ConcurrencyControl::Protector ConcurrencyControl::read() {
  std::uint64_t before = active_.fetch_add(1);
  if (before < kExclusiveBit) return Protector(this, false);
  active_.fetch_sub(1);
  rw_.lock_shared();
  return Protector(this, true);
}

ConcurrencyControl::Protector::~Protector() {
  if (cc_ == nullptr) return;
  if (locked_) {
    cc_->rw_.unlock_shared();
  } else {
    cc_->active_.fetch_sub(1);
  }
}

ConcurrencyControl::Protector concurrency_read() {
  return ConcurrencyControl::global().read();
}

}  // namespace kovra
