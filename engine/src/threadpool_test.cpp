#include "threadpool.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "concurrency_control.hpp"
#include "lazy.hpp"

namespace kovra {
namespace {

constexpr std::uint64_t kWrapped = ~std::uint64_t{0};  // waiting count of -1

TEST(ThreadPoolGrowth, StartsAWorkerOnlyWhenTheQueueBacksUpAndThreadsWait) {
  struct Case {
    std::size_t queue_len;
    std::uint64_t total;
    std::uint64_t waiting;
    bool starts;
  };
  const Case cases[] = {
      {8, 10, 3, true},          // backed up, room for more, few waiting
      {7, 10, 3, false},         // queue not backed up yet
      {8, 16, 0, false},         // already at the maximum
      {8, 15, 6, true},          // last free place, six waiting
      {8, 15, 7, false},         // enough idle workers
      {8, 10, kWrapped, false},  // every thread busy: the count wrapped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadPool::should_start_worker(c.queue_len, c.total, c.waiting, 16), c.starts)
        << "queue " << c.queue_len << " total " << c.total << " waiting " << c.waiting;
  }
}

TEST(ThreadPoolConcurrent, RunsEveryJobAndDeliversItsResult) {
  ThreadPool pool(ThreadPool::Options{.immortal = 3});
  std::vector<OneShot<int>> results;
  for (int i = 0; i < 200; ++i) results.push_back(pool.spawn([i] { return i * 2; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(results[i].wait(), i * 2);
}

TEST(ThreadPoolConcurrent, RunsJobsOnTheCallerWhenNoThreadCanBeStarted) {
  ThreadPool pool(ThreadPool::Options{
      .start_thread = [](void* (*)(void*), void*, std::size_t) { return false; }});
  EXPECT_EQ(pool.total_threads(), 0u);
  auto caller = std::this_thread::get_id();
  auto result = pool.spawn([] { return std::this_thread::get_id(); });
  EXPECT_EQ(result.wait(), caller);
}

TEST(ThreadPoolConcurrent, WorkersAreNamedAndHaveLargeStacks) {
  auto result = ThreadPool::global().spawn([] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    std::size_t stack = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return std::pair<std::string, std::size_t>(name, stack);
  });
  auto [name, stack] = result.wait();
  EXPECT_EQ(name.rfind("kovra-io-", 0), 0u) << name;
  EXPECT_GE(stack, std::size_t{2} << 20);
  EXPECT_GE(ThreadPool::global().total_threads(), 7u);
}

TEST(ThreadPoolConcurrent, JobsRunInParallel) {
  ThreadPool pool(ThreadPool::Options{.immortal = 2});
  std::latch both(2);
  // Each job waits for the other: they can only finish if two workers run them.
  auto a = pool.spawn([&] { both.arrive_and_wait(); });
  auto b = pool.spawn([&] { both.arrive_and_wait(); });
  a.wait();
  b.wait();
}

TEST(OneShotConcurrent, DeliversAValueFilledOnAnotherThread) {
  auto [filler, receiver] = make_oneshot<std::string>();
  std::thread t([f = std::move(filler)]() mutable { f.fill("written"); });
  EXPECT_EQ(receiver.wait(), "written");
  t.join();
}

TEST(OneShotConcurrent, ADroppedFillerWakesTheWaiterWithoutAValue) {
  auto [filler, receiver] = make_oneshot<int>();
  std::thread t([f = std::move(filler)]() mutable { (void)f; });
  EXPECT_FALSE(receiver.wait_optional().has_value());
  t.join();
}

int lazy_creations = 0;
int* make_counted() {
  ++lazy_creations;
  return new int(42);
}

TEST(LazyConcurrent, CreatesTheRecordOnceUnderConcurrentFirstUse) {
  static Lazy<int, &make_counted> lazy;
  std::vector<std::thread> threads;
  std::atomic<int> sum{0};
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { sum += lazy.get(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(lazy_creations, 1);
  EXPECT_EQ(sum.load(), 8 * 42);
}

// What a counted job captured is gone once wait_idle returns: the store's log
// file (and with it the lock a reopen needs) is released by its last holder.
TEST(ThreadPoolConcurrent, CountedJobsReleaseTheirCapturesBeforeTheCountIsIdle) {
  struct SlowRelease {
    std::atomic<int>* released;
    SlowRelease(std::atomic<int>* r) : released(r) {}
    SlowRelease(SlowRelease&& o) noexcept : released(std::exchange(o.released, nullptr)) {}
    ~SlowRelease() {
      if (released == nullptr) return;
      // A release that takes a while widens the window in which a job that
      // left the count too early would still hold its capture.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      released->fetch_add(1);
    }
  };
  ThreadPool pool(ThreadPool::Options{.immortal = 3});
  auto count = std::make_shared<JobCount>();
  std::atomic<int> released{0};
  std::atomic<int> ran{0};
  constexpr int kJobs = 24;
  for (int i = 0; i < kJobs; ++i) {
    pool.spawn_counted(count, [hold = SlowRelease(&released), &ran, &pool, count, i] {
      ran.fetch_add(1);
      // A job may queue another one of the same owner; it is waited for too.
      if (i % 4 == 0) {
        pool.spawn_counted(count, [hold = SlowRelease(hold.released), &ran] { ran.fetch_add(1); });
      }
    });
  }
  count->wait_idle();
  EXPECT_EQ(ran.load(), kJobs + kJobs / 4);
  EXPECT_EQ(released.load(), kJobs + kJobs / 4);
}

TEST(ConcurrencyControlConcurrent, EntrantsShareTheGateWithoutTheLock) {
  ConcurrencyControl cc;
  std::vector<std::thread> threads;
  std::atomic<int> shared{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) {
        auto p = cc.read();
        if (!p.lock_mode()) ++shared;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.load(), 4000);
  EXPECT_EQ(cc.active(), 0u);
}

TEST(ConcurrencyControlConcurrent, ActiveCountsEveryHolderOnEveryThreadUntilItLeaves) {
  // Threads count themselves in slots of their own: the count is still every
  // protector held anywhere, also nested ones, and none once they are left.
  ConcurrencyControl cc;
  constexpr int kThreads = 6;
  std::latch held(kThreads);
  std::latch counted(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto outer = cc.read();
      std::optional<ConcurrencyControl::Protector> inner;
      if (i % 2 == 0) inner.emplace(cc.read());
      held.count_down();
      counted.wait();
    });
  }
  held.wait();
  EXPECT_EQ(cc.active(), std::uint64_t{kThreads + kThreads / 2});
  counted.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(cc.active(), 0u);
}

}  // namespace
}  // namespace kovra
