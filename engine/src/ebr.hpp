#pragma once
// Epoch-based reclamation. An object that other threads may still be reading
// (a replaced IO buffer, a replaced page record) is not released at once: it is
// handed to defer() and released only after every guard that was pinned before
// the hand-over has ended. A Guard pins the calling thread for the duration of an
// engine operation; guards nest (only the outermost one pins and unpins).
//
// Sharing: a Guard belongs to the thread that made it and must end on that
// thread. defer(), collect() and pending() may be called from any thread.
//
// Invariants:
//  - A deferred release tagged t runs only once every pinned slot holds an epoch
//    above t; a thread pinned before the hand-over holds an epoch of at most t.
//  - The global epoch only grows (one step per hand-over), so a slot pinned after
//    a hand-over holds an epoch above its tag.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kovra::ebr {

class Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Hands work to the epoch: it runs once no guard pinned before now is left.
  // It reaches the collector (and pending()) when this thread's outermost
  // guard ends, the earliest it could run anyway.
  void defer(std::move_only_function<void()> release);

  template <class T>
  void defer_delete(T* object) {
    defer([object] { delete object; });
  }
};

// Same as Guard::defer, for callers that hold no guard of their own.
void defer(std::move_only_function<void()> release);

// Runs every deferred release that no pinned thread can still need. Returns how
// many ran. Never runs a release on the calling thread while it holds the
// collector's own lock, so releases may defer more work.
std::size_t collect();

// Deferred releases not run yet.
std::size_t pending();

// True while the calling thread holds a guard.
bool pinned();

}  // namespace kovra::ebr
