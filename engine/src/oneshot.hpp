#pragma once
// One-shot result slot: a job fills it once, a caller waits for the value. The
// filler side lives with the job (OneShotFiller), the receiver side with the
// caller (OneShot). A filler dropped without filling marks the slot filled
// without a value, so a waiter never waits for ever on a job that vanished.
// Each side may be used from a different thread; each side object itself belongs
// to one thread at a time.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "fatal.hpp"

namespace kovra {

namespace oneshot_detail {
template <class T>
struct State {
  std::mutex mu;
  std::condition_variable cv;
  bool filled = false;
  std::optional<T> value;

  void set(std::optional<T> v) {
    {
      std::lock_guard lock(mu);
      if (filled) return;
      value = std::move(v);
      filled = true;
    }
    cv.notify_all();
  }
};
}  // namespace oneshot_detail

template <class T>
class OneShot;

template <class T>
class OneShotFiller {
 public:
  OneShotFiller() = default;
  explicit OneShotFiller(std::shared_ptr<oneshot_detail::State<T>> state)
      : state_(std::move(state)) {}
  OneShotFiller(OneShotFiller&&) noexcept = default;
  OneShotFiller& operator=(OneShotFiller&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotFiller() { abandon(); }

  void fill(T value) {
    if (!state_) fatal("one-shot slot filled twice");
    state_->set(std::move(value));
    state_.reset();
  }

 private:
  void abandon() {
    if (state_) state_->set(std::nullopt);
    state_.reset();
  }
  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <class T>
class OneShot {
 public:
  OneShot() = default;
  explicit OneShot(std::shared_ptr<oneshot_detail::State<T>> state) : state_(std::move(state)) {}

  // Blocks until the job filled or dropped its side; empty when it was dropped.
  std::optional<T> wait_optional() {
    if (!state_) fatal("waited on an empty one-shot receiver");
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->filled; });
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

  // Blocks until filled; a job that ended without a value is an internal fault.
  T wait() {
    std::optional<T> out = wait_optional();
    if (!out) fatal("one-shot slot was dropped without a value");
    return std::move(*out);
  }

  bool ready() const {
    std::lock_guard lock(state_->mu);
    return state_->filled;
  }

 private:
  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <class T>
std::pair<OneShotFiller<T>, OneShot<T>> make_oneshot() {
  auto state = std::make_shared<oneshot_detail::State<T>>();
  return {OneShotFiller<T>(state), OneShot<T>(state)};
}

}  // namespace kovra
