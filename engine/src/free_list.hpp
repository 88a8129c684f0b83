#pragma once
// FreeList: a bounded stack of freed objects that one thread keeps for its
// next allocations of the same kind. The epoch collection frees in batches of
// a few hundred, more than the allocator's per-thread caches hold, so the
// writes between two collections find their memory here instead.
//
// Thread safety: none; a list is thread_local and belongs to its thread.
// A thread's lists are destroyed at its end, before releases that may still
// come then (an epoch collection at the thread's exit). Their owner therefore
// keeps a trivially destructible flag, set when its lists are destroyed, and
// frees straight away once it is set.
#include <cstddef>

namespace kovra {

template <class T, std::size_t kDepth, void (*kFree)(T*)>
class FreeList {
 public:
  // A kept object, or null when there is none.
  T* pop() { return n_ != 0 ? items_[--n_] : nullptr; }
  // Keeps `p`; false (and `p` still the caller's) when the list is full.
  bool push(T* p) {
    if (n_ == kDepth) return false;
    items_[n_++] = p;
    return true;
  }
  bool full() const { return n_ == kDepth; }
  // Frees every kept object.
  void clear() {
    while (n_ != 0) kFree(items_[--n_]);
  }

 private:
  T* items_[kDepth];
  std::size_t n_ = 0;
};

}  // namespace kovra
