#include "flusher.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "test_log.hpp"

namespace kovra {
namespace {

using std::chrono::milliseconds;

// Polls without a deadline: a broken flusher hangs the test, which the test
// runner's time-out reports; a working one ends it as soon as the state is there.
template <class F>
void eventually(F done) {
  while (!done()) std::this_thread::sleep_for(milliseconds(1));
}

TEST(FlusherPeriod, WaitsTheRestOfThePeriodOrOneMillisecond) {
  struct Case {
    int period, elapsed, wait;
  };
  for (Case c : {Case{500, 0, 500}, Case{500, 120, 380}, Case{500, 500, 1}, Case{500, 600, 1}}) {
    EXPECT_EQ(Flusher::wait_after(milliseconds(c.period), milliseconds(c.elapsed)).count(), c.wait)
        << c.elapsed;
  }
}

TEST(FlusherConcurrent, MakesWritesDurableWithoutAnExplicitFlush) {
  TestLog t;
  Flusher flusher(std::shared_ptr<Log>(t.log.get(), [](Log*) {}), milliseconds(5));
  auto [lsn, pointer] = t.write(2, pattern(64, 1));
  eventually([&] { return t.log->stable() >= lsn; });
  EXPECT_EQ(t.read_back(pointer, lsn), pattern(64, 1));
}

TEST(FlusherConcurrent, StopSealsEverythingReservedBeforeReturning) {
  TestLog t;
  auto flusher = std::make_unique<Flusher>(std::shared_ptr<Log>(t.log.get(), [](Log*) {}),
                                           std::chrono::hours(1));
  t.write(2, pattern(64, 1));
  flusher->stop();
  // Nothing is left in an open buffer: the flusher sealed it on its way out.
  EXPECT_EQ(t.log->roll_iobuf().value_or(99), 0u);
  flusher.reset();  // a second stop (the destructor's) returns at once
  ASSERT_TRUE(t.log->flush().has_value());
}

TEST(FlusherConcurrent, AFailedSyncBecomesTheGlobalError) {
  TestLog t;
  t.env->inject(Fault(FileOp::SyncData).in("db").with_errno(EIO));
  Flusher flusher(std::shared_ptr<Log>(t.log.get(), [](Log*) {}), milliseconds(5));
  eventually([&] { return t.global_error->is_set(); });
  auto later = pattern(10, 2);
  RawUpdate raw{later};
  auto r = t.log->reserve(3, raw.update());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::Io>());
}

TEST(FlusherConcurrent, KeepsFlushingAfterARelocationFails) {
  TestLog t;
  std::atomic<int> attempts{0};
  t.accounting->cleaner()->add_pids(0, {7, 8, 9});
  Flusher flusher(std::shared_ptr<Log>(t.log.get(), [](Log*) {}), milliseconds(5),
                  [&](PageId, LogOffset) -> Result<void> {
                    ++attempts;
                    return std::unexpected(Error::reportable_bug("relocation failed"));
                  });
  eventually([&] { return attempts.load() >= 2; });  // a later round tried again
  auto [lsn, pointer] = t.write(2, pattern(64, 3));
  eventually([&] { return t.log->stable() >= lsn; });
  EXPECT_FALSE(t.global_error->is_set());
}

}  // namespace
}  // namespace kovra
