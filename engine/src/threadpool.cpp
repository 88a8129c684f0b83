#include "threadpool.hpp"

#include <pthread.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "lazy.hpp"

namespace kovra {
namespace {

bool start_pthread(void* (*entry)(void*), void* arg, std::size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_size);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  return rc == 0;
}

ThreadPool* make_global_pool() {
  return new ThreadPool(ThreadPool::Options{});
}

Lazy<ThreadPool, &make_global_pool> global_pool;

// A non-immortal worker ends after this many jobs once it has seen a crowd of
// idle workers this many cycles in a row.
constexpr unsigned kMinJobsBeforeExit = 5;
constexpr unsigned kOvershootsBeforeExit = 3;
constexpr std::uint64_t kCrowdedWaiting = 8;
constexpr std::size_t kBackedUpQueue = 8;

}  // namespace

void JobCount::enter() {
  std::lock_guard lock(mu_);
  ++running_;
}

void JobCount::leave() {
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  cv_.notify_all();
}

void JobCount::wait_idle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return running_ == 0; });
}

ThreadPool::ThreadPool(Options options) : options_(options) {
  if (options_.start_thread == nullptr) options_.start_thread = &start_pthread;
  for (std::size_t i = 0; i < options_.immortal; ++i) start_worker(true);
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  ended_cv_.wait(lock, [&] { return total_.load() == 0; });
}

ThreadPool& ThreadPool::global() {
  return global_pool.get();
}

bool ThreadPool::should_start_worker(std::size_t queue_len, std::uint64_t total,
                                     std::uint64_t waiting, std::size_t max_threads) {
  return queue_len >= kBackedUpQueue && total + 1 <= max_threads && waiting <= 6;
}

bool ThreadPool::start_worker(bool immortal) {
  std::uint64_t number = spawn_number_.fetch_add(1);
  total_.fetch_add(1);
  auto* start = new WorkerStart{this, immortal, number};
  if (!options_.start_thread(&ThreadPool::worker_entry, start, options_.stack_size)) {
    delete start;
    // A worker that never ran must not be counted, or jobs would queue for a
    // pool that has nobody to run them.
    {
      std::lock_guard lock(mu_);
      total_.fetch_sub(1);
    }
    ended_cv_.notify_all();
    spawning_.store(false);
    return false;
  }
  return true;
}

void* ThreadPool::worker_entry(void* arg) {
  auto* start = static_cast<WorkerStart*>(arg);
  ThreadPool* pool = start->pool;
  bool immortal = start->immortal;
  std::uint64_t number = start->number;
  delete start;
  pool->spawning_.store(false);
  std::string name = fmt::format("kovra-io-{}", number);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  pool->worker_loop(immortal);
  return nullptr;
}

bool ThreadPool::take_front(Job& job) {
  if (queue_.empty()) return false;
  job = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void ThreadPool::run(Job& job) {
  waiting_.fetch_sub(1);
  job();
  job = nullptr;
  waiting_.fetch_add(1);
}

void ThreadPool::worker_loop(bool immortal) {
  unsigned performed = 0;
  unsigned overshoots = 0;
  for (;;) {
    Job job;
    bool got = false;
    {
      std::unique_lock lock(mu_);
      bool keep_going =
          immortal || performed < kMinJobsBeforeExit || overshoots < kOvershootsBeforeExit;
      if ((!keep_going || stopping_) && queue_.empty()) {
        // Counted down under the queue lock: a push that sees a count of zero
        // runs its job itself instead of queueing it for nobody.
        total_.fetch_sub(1);
        ended_cv_.notify_all();
        return;
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (queue_.empty() && !stopping_) {
        waiting_.fetch_add(1);
        auto status = cv_.wait_until(lock, deadline);
        waiting_.fetch_sub(1);
        if (status == std::cv_status::timeout) break;
      }
      got = take_front(job);
    }
    if (got) {
      run(job);
      ++performed;
    }
    for (;;) {
      {
        std::lock_guard lock(mu_);
        got = take_front(job);
      }
      if (!got) break;
      run(job);
      ++performed;
    }
    overshoots = waiting_.load() < kCrowdedWaiting ? 0 : overshoots + 1;
  }
}

void ThreadPool::push(Job job) {
  std::size_t queue_len = 0;
  bool queued = false;
  {
    std::lock_guard lock(mu_);
    if (total_.load() != 0) {
      queue_.push_back(std::move(job));
      queue_len = queue_.size();
      queued = true;
    }
  }
  if (!queued) {
    // No worker exists (none could be started): run it here rather than let it
    // wait for ever.
    job();
    return;
  }
  // One job needs one worker; a busy pool picks later jobs up as its workers
  // come back to the queue.
  cv_.notify_one();
  if (should_start_worker(queue_len, total_.load(), waiting_.load(), options_.max_threads)) {
    bool expected = false;
    if (spawning_.compare_exchange_strong(expected, true)) start_worker(false);
  }
}

}  // namespace kovra
