#pragma once
// ThreadPool: the process-wide pool of IO threads "kovra-io-{}" that runs the
// engine's background file jobs (writing sealed IO buffers, truncating the log
// file). Seven immortal workers start with the
// pool; up to sixteen run when the queue backs up, and the extra ones end once
// they have idled for a while. Results come back through one-shot slots.
//
// Sharing: every member may be called from any thread. The global pool is never
// destroyed; pools made for tests stop and join their workers when destroyed.
//
// Invariants:
//  - Every job handed to spawn() runs exactly once: on a worker, or on the
//    caller's thread when the pool has no thread at all (none could be started).
//  - total_threads() counts workers that were started and have not ended; a
//    start that fails is taken back out of it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "oneshot.hpp"

namespace kovra {

// The jobs of one owner (an open store) that are queued or running. A counted
// job leaves only after what it captured is destroyed, so once wait_idle()
// returns no job of the owner holds any of its resources (the log file with
// its lock, above all).
class JobCount {
 public:
  void enter();
  void leave();
  // Waits until every job that entered has left; jobs entered meanwhile (also
  // by the jobs themselves) are waited for too.
  void wait_idle();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

class ThreadPool {
 public:
  using Job = std::move_only_function<void()>;
  // Starts a detached thread running entry(arg) with the given stack size; false
  // when the system refuses. Replaceable so that tests can refuse every start.
  using StartThread = bool (*)(void* (*entry)(void*), void* arg, std::size_t stack_size);

  struct Options {
    std::size_t immortal = 7;
    std::size_t max_threads = 16;
    std::size_t stack_size = std::size_t{2} << 20;
    StartThread start_thread = nullptr;  // nullptr: pthread_create
  };

  explicit ThreadPool(Options options);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process-wide pool, created on first use.
  static ThreadPool& global();

  // Queues work and returns the slot its result arrives in. A void result
  // arrives as std::monostate. Callers that do not need the result drop it.
  template <class F>
  auto spawn(F&& work) {
    using R = std::invoke_result_t<F&>;
    using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto [filler, receiver] = make_oneshot<V>();
    push([work = std::forward<F>(work), filler = std::move(filler)]() mutable {
      if constexpr (std::is_void_v<R>) {
        work();
        filler.fill(std::monostate{});
      } else {
        filler.fill(work());
      }
    });
    return receiver;
  }

  // Queues work counted in `count`; it leaves the count once the work ran and
  // its captures are destroyed. No result is delivered.
  template <class F>
  void spawn_counted(std::shared_ptr<JobCount> count, F&& work) {
    count->enter();
    auto owned = std::make_unique<std::decay_t<F>>(std::forward<F>(work));
    push([count = std::move(count), owned = std::move(owned)]() mutable {
      (*owned)();
      owned.reset();
      count->leave();
    });
  }

  // Whether a push that left `queue_len` jobs queued starts one more worker.
  // The waiting count goes below zero (wrapping) while every thread is busy.
  static bool should_start_worker(std::size_t queue_len, std::uint64_t total, std::uint64_t waiting,
                                  std::size_t max_threads);

  std::uint64_t total_threads() const { return total_.load(); }
  std::uint64_t waiting_threads() const { return waiting_.load(); }

 private:
  struct WorkerStart {
    ThreadPool* pool;
    bool immortal;
    std::uint64_t number;
  };

  void push(Job job);
  bool start_worker(bool immortal);
  static void* worker_entry(void* arg);
  void worker_loop(bool immortal);
  bool take_front(Job& job);
  void run(Job& job);

  Options options_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_cv_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> waiting_{0};
  std::atomic<std::uint64_t> spawn_number_{0};
  std::atomic<bool> spawning_{false};
};

}  // namespace kovra
