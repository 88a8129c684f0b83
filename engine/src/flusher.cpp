#include "flusher.hpp"

#include <pthread.h>

#include "concurrency_control.hpp"
#include "ebr.hpp"

namespace kovra {

Flusher::Flusher(std::shared_ptr<Log> log, std::chrono::milliseconds period, Relocate relocate)
    : log_(std::move(log)), period_(period), relocate_(std::move(relocate)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "log flusher");
    run();
  });
}

Flusher::~Flusher() {
  stop();
}

std::chrono::milliseconds Flusher::wait_after(std::chrono::milliseconds period,
                                              std::chrono::steady_clock::duration elapsed) {
  auto rest = period - std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  return rest.count() > 0 ? rest : std::chrono::milliseconds(1);
}

void Flusher::run() {
  std::unique_lock lock(mu_);
  // A cycle always follows a wait, also when the wait ended because of a stop:
  // data reserved during the wait is sealed before the thread ends.
  for (;;) {
    const auto before = std::chrono::steady_clock::now();
    std::uint64_t sealed = 0;
    bool failed = false;
    {
      auto gate = concurrency_read();
      auto r = log_->roll_iobuf();
      if (r) {
        sealed = *r;
      } else {
        // Already the global error (a failed seal stores it); the store keeps
        // reporting it to every writer, so there is nothing more to do here.
        log_->iobufs()->set_global_error(r.error());
        failed = true;
      }
    }
    if (state_ != State::Running) {
      if (sealed > 0 && !failed) continue;
      break;
    }
    clean_up(before);
    if (!log_->options().temporary) {
      if (auto r = log_->iobufs()->file()->sync_data(); !r) {
        log_->iobufs()->set_global_error(Error(r.error()));
      }
    }
    if (state_ == State::Running) {
      cv_.wait_for(lock, wait_after(period_, std::chrono::steady_clock::now() - before));
    }
  }
  state_ = State::ShutDown;
  lock.unlock();
  cv_.notify_all();
}

void Flusher::clean_up(std::chrono::steady_clock::time_point before) {
  if (!relocate_) return;
  const auto budget = period_ / 2;
  for (;;) {
    bool rewrote = false;
    {
      ebr::Guard guard;
      auto gate = concurrency_read();
      auto next = log_->iobufs()->accounting()->cleaner()->pop();
      if (next) {
        // A failed move skips the rest of this round; the page keeps its
        // fragments in that segment until it is written again.
        if (auto r = relocate_(next->first, next->second); !r) return;
        rewrote = true;
      }
    }
    ebr::collect();
    if (!rewrote || state_ != State::Running ||
        std::chrono::steady_clock::now() - before >= budget) {
      return;
    }
  }
}

void Flusher::stop() {
  std::unique_lock lock(mu_);
  if (state_ == State::Running) {
    state_ = State::ShuttingDown;
    cv_.notify_all();
  }
  while (state_ != State::ShutDown) cv_.wait_for(lock, std::chrono::milliseconds(100));
  lock.unlock();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kovra
