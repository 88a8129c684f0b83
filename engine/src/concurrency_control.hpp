#pragma once
// ConcurrencyControl: the engine-wide gate that every engine operation which
// reads or writes pages enters for its duration (tree reads and writes, flush,
// the flusher's cycles). Entering normally costs one atomic add (shared mode);
// only when an exclusive holder has raised the count past 2^31 does an entrant
// fall back to the reader side of a reader-writer lock. Nothing in this program
// takes the exclusive side, but the gate keeps the two modes so that one can.
//
// Sharing: one per process, used by every thread. A Protector belongs to the
// thread that entered and must be left on that thread.

#include <atomic>
#include <cstdint>
#include <shared_mutex>

namespace kovra {

class ConcurrencyControl {
 public:
  class Protector {
   public:
    Protector(Protector&& other) noexcept : cc_(other.cc_), locked_(other.locked_) {
      other.cc_ = nullptr;
    }
    Protector(const Protector&) = delete;
    Protector& operator=(const Protector&) = delete;
    Protector& operator=(Protector&&) = delete;
    ~Protector();
    bool lock_mode() const { return locked_; }

   private:
    friend class ConcurrencyControl;
    Protector(ConcurrencyControl* cc, bool locked) : cc_(cc), locked_(locked) {}
    ConcurrencyControl* cc_;
    bool locked_;
  };

  ConcurrencyControl() = default;

  // The process-wide gate, created on first use.
  static ConcurrencyControl& global();

  [[nodiscard]] Protector read();

  std::uint64_t active() const { return active_.load(); }

 private:
  static constexpr std::uint64_t kExclusiveBit = std::uint64_t{1} << 31;

  std::atomic<std::uint64_t> active_{0};
  std::shared_mutex rw_;
};

// Shorthand for ConcurrencyControl::global().read().
[[nodiscard]] ConcurrencyControl::Protector concurrency_read();

}  // namespace kovra
