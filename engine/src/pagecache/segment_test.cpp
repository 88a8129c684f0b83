/*
 * Takes SegmentAccountant through the life of a log and checks segment states, free offsets, the
 * cleaner's queue, file cuts and dead blobs. The usual path is that next opens a segment,
 * mark_link and replace shift live bytes, and stabilize up to the end of a later segment retires
 * the earlier one, which is when its deferred replacements count. The recovered helper starts from
 * a rebuilt table instead. Later tests call the accountant through SegmentAccounting from several
 * threads, and the last ones check that a TruncationJob runs its cut once.
 */
#include "pagecache/segment.hpp"

#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kovra {
namespace {

constexpr std::uint64_t S = 1024;  // segment size of these tests

// Holds an accountant whose callbacks record file cuts and removed blobs. The callbacks capture
// `this`, so the fixture must outlive the accountant even after `acc` is moved elsewhere. `acc` is
// declared last: the members its callbacks use are built before it and destroyed after it.
class SegmentFixture {
 public:
  SegmentFixture()
      : acc(
            S, std::make_shared<SegmentCleaner>(),
            [this](LogOffset len) -> Result<void> {
              // A cut may run on another thread, hence the lock. Tests read `truncated` after
              // wait_for_truncations.
              std::lock_guard lock(mu);
              truncated.push_back(len);
              if (truncate_error) return std::unexpected(*truncate_error);
              return {};
            },
            [this](BlobPointer id) { removed_blobs.push_back(id); }) {}

  LogOffset next(Lsn lsn) {
    auto r = acc.next(lsn);
    EXPECT_TRUE(r.has_value());
    // On failure the result is the all-ones offset, which matches no offset a test expects.
    return r.value_or(~LogOffset{0});
  }
  // A fragment of `size` bytes 20 bytes into the segment at `offset`, whose base is `base`.
  static FragmentLocation at(LogOffset offset, Lsn base, std::uint64_t size) {
    // Pointer and Lsn both skip the 20-byte segment header, so they keep naming the same place in
    // the segment.
    return FragmentLocation{DiskPointer::new_inline(offset + 20), base + 20, size};
  }
  static FragmentLocation blob_at(LogOffset offset, Lsn base, std::uint64_t size, BlobPointer id) {
    return FragmentLocation{DiskPointer::new_blob(offset + 20, id), base + 20, size};
  }
  void replace(PageId pid, std::vector<FragmentLocation> old, FragmentLocation now) {
    // The new fragment's own Lsn is also the Lsn of the replacement. A failed ASSERT leaves this
    // helper, not the test that called it.
    ASSERT_TRUE(acc.mark_replace(pid, now.lsn, old, now).has_value());
  }
  void stabilize(Lsn lsn) { ASSERT_TRUE(acc.stabilize(lsn).has_value()); }
  SegmentState state(std::size_t index) const { return segment_state(acc.segments().at(index)); }

  std::mutex mu;
  std::vector<LogOffset> truncated;
  std::optional<Error> truncate_error;
  std::vector<BlobPointer> removed_blobs;
  SegmentAccountant acc;
};

TEST(SegmentStateMachine, FollowsTheTableOfTransitions) {
  struct Case {
    const char* name;
    std::function<void(SegmentFixture&)> steps;
    SegmentState state;  // of segment 0 afterwards
    bool offset_free;    // segment 0's offset is in the free set
  };
  // One page of `size` live bytes in segment 0, then the log moves on to segment 1
  // and a header written there proves segment 0 complete.
  auto live_then_stable = [](std::uint64_t size) {
    return [size](SegmentFixture& f) {
      f.next(0);
      f.acc.mark_link(2, SegmentFixture::at(0, 0, size));
      f.next(S);
      // 2 * S - 1 = 2047 is the last Lsn of segment 1. That retires segment 0 but leaves segment 1
      // active, which the cases that go on to write there depend on.
      f.stabilize(2 * S - 1);
    };
  };
  // The sizes bracket the draining threshold: of 1024 bytes, 600 is about 58 percent, 523 about 51
  // and 512 exactly 50.
  const Case cases[] = {
      {"next makes a free segment active", [](SegmentFixture& f) { f.next(0); },
       SegmentState::Active, false},
      {"a stable segment with most bytes live is inactive", live_then_stable(600),
       SegmentState::Inactive, false},
      {"51 percent live stays inactive", live_then_stable(523), SegmentState::Inactive, false},
      {"exactly half live starts draining", live_then_stable(512), SegmentState::Draining, false},
      {"a stable segment with nothing live is freed at once",
       [](SegmentFixture& f) {
         // No page is linked, so segment 0 has nothing to drain and goes straight to Free.
         f.next(0);
         f.next(S);
         f.stabilize(2 * S - 1);
       },
       SegmentState::Free, true},
      {"replaced by a page in an active segment: free, offset kept back",
       [&](SegmentFixture& f) {
         live_then_stable(600)(f);
         // Segment 0 loses its last 600 live bytes, but the new copy is in a segment that is still
         // active. Reusing the offset now could overwrite the old copy before the new one is known
         // to be stable.
         f.replace(2, {SegmentFixture::at(0, 0, 600)}, SegmentFixture::at(S, S, 100));
       },
       SegmentState::Free, false},
      {"the offset is released when the replacing segment deactivates",
       [&](SegmentFixture& f) {
         live_then_stable(600)(f);
         f.replace(2, {SegmentFixture::at(0, 0, 600)}, SegmentFixture::at(S, S, 100));
         f.next(2 * S);
         // 3 * S - 1 retires segment 1, which holds the new copy, and with it goes the reason to
         // keep segment 0's offset back.
         f.stabilize(3 * S - 1);
       },
       SegmentState::Free, true},
      {"a replacement inside the same active segment leaves it live",
       [](SegmentFixture& f) {
         f.next(0);
         f.acc.mark_link(2, SegmentFixture::at(0, 0, 600));
         // Old and new copy share segment 0, so the page must not count as gone from it: 700 of
         // 1024 bytes, about 68 percent, stay live.
         f.replace(2, {SegmentFixture::at(0, 0, 600)}, SegmentFixture::at(0, 0, 700));
         f.next(S);
         f.stabilize(2 * S - 1);
       },
       SegmentState::Inactive, false},
  };
  for (const Case& c : cases) {
    SegmentFixture f;
    c.steps(f);
    EXPECT_EQ(f.state(0), c.state) << c.name << ": " << segment_to_string(f.acc.segments()[0]);
    EXPECT_EQ(f.acc.free().contains(0), c.offset_free) << c.name;
  }
}

TEST(SegmentAccountantTest, DrainingQueuesTheLivePagesForTheCleaner) {
  SegmentFixture f;
  f.next(0);
  f.acc.mark_link(7, SegmentFixture::at(0, 0, 100));
  f.acc.mark_link(9, SegmentFixture::at(0, 0, 100));
  f.next(S);
  f.stabilize(2 * S - 1);
  ASSERT_EQ(f.state(0), SegmentState::Draining);
  // Pages 7 and 9 make 200 live bytes of 1024, well under half. They are compared as a set, so
  // this test does not fix the order of the pops.
  auto a = f.acc.cleaner().pop();
  auto b = f.acc.cleaner().pop();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->second, 0u);
  EXPECT_EQ(std::set<PageId>({a->first, b->first}), std::set<PageId>({7, 9}));
  EXPECT_FALSE(f.acc.cleaner().pop());  // the emptied entry goes
  EXPECT_TRUE(f.acc.cleaner().empty());
}

TEST(SegmentAccountantTest, TheCleanerGetsEachLivePageOnceLowestFirst) {
  // Pages come in any order and again and again; those rewritten elsewhere
  // before the segment deactivates, and those rewritten elsewhere while it is
  // inactive, are not queued.
  SegmentFixture f;
  f.next(0);
  // Eleven marks of 10 bytes name eight distinct pages, 110 bytes in all. The two replacements
  // below take back 10 bytes each.
  for (PageId pid : {9, 4, 12, 4, 30, 9, 2, 17, 2, 25, 6}) {
    f.acc.mark_link(pid, SegmentFixture::at(0, 0, 10));
  }
  f.next(S);
  f.replace(12, {SegmentFixture::at(0, 0, 10)}, SegmentFixture::at(S, S, 10));
  f.replace(2, {SegmentFixture::at(0, 0, 10)}, SegmentFixture::at(S, S, 10));
  f.stabilize(2 * S - 1);  // segment 0 inactive, holding 90 bytes of 1024...
  ASSERT_EQ(f.state(0), SegmentState::Draining);  // ...so it drains at once
  std::vector<PageId> popped;
  while (auto next = f.acc.cleaner().pop()) {
    EXPECT_EQ(next->second, 0u);
    popped.push_back(next->first);
  }
  EXPECT_EQ(popped, (std::vector<PageId>{4, 6, 9, 17, 25, 30}));

  // Here the replacement comes after segment 0 has become inactive, so it takes effect at once and
  // is itself what starts the draining.
  SegmentFixture g;
  g.next(0);
  g.acc.mark_link(5, SegmentFixture::at(0, 0, 200));
  g.acc.mark_link(3, SegmentFixture::at(0, 0, 300));
  g.acc.mark_link(8, SegmentFixture::at(0, 0, 200));
  g.next(S);
  g.stabilize(2 * S - 1);
  ASSERT_EQ(g.state(0), SegmentState::Inactive);  // 700 of 1024 bytes live
  g.replace(3, {SegmentFixture::at(0, 0, 300)}, SegmentFixture::at(S, S, 300));
  ASSERT_EQ(g.state(0), SegmentState::Draining);  // 400 bytes: at half or less
  std::vector<PageId> left;
  while (auto next = g.acc.cleaner().pop()) left.push_back(next->first);
  EXPECT_EQ(left, (std::vector<PageId>{5, 8}));
}

// Records as recovery rebuilds them: the listed segments in use, the rest Free,
// the file `count` segments long.
void recovered(SegmentFixture& f, std::size_t count, std::initializer_list<std::size_t> in_use) {
  // The table must have its `count` entries before pages are inserted by index, and the ordering
  // is rebuilt last, from the finished records. Each used segment gets one page of 900 bytes,
  // about 88 percent, which keeps it above the draining threshold.
  f.acc.ensure_segments(count);
  for (std::size_t i : in_use) f.acc.insert_pid(i, static_cast<Lsn>(i * S), 100 + i, 900);
  f.acc.set_tip(count * S);
  f.acc.rebuild_ordering();
}

TEST(SegmentAccountantTest, NextReusesTheLowestFreeOffset) {
  SegmentFixture f;
  // Segment 3 is in use at the end of the file, so the offsets freed below are not cut off.
  recovered(f, 4, {0, 3});
  ASSERT_TRUE(f.acc.free_segment(2 * S).has_value());
  ASSERT_TRUE(f.acc.free_segment(S).has_value());
  // The offsets were freed as 2 * S, then S, but come back lowest first. With both gone, the third
  // call takes the old tip, 4 * S, and moves the tip on by one segment.
  EXPECT_EQ(f.next(4 * S), S);
  EXPECT_EQ(f.next(5 * S), 2 * S);
  EXPECT_EQ(f.next(6 * S), 4 * S);
  EXPECT_EQ(f.acc.tip(), 5 * S);
}

TEST(SegmentAccountantTest, FreeSegmentsAtTheEndCutTheFileButOneStays) {
  SegmentFixture f;
  recovered(f, 4, {0, 1});
  ASSERT_TRUE(f.acc.free_segment(2 * S).has_value());
  EXPECT_EQ(f.acc.tip(), 4 * S);  // one free segment always stays
  // Two segments are now free and one of them ends the file, so the tip drops from 4096 to 3072
  // and offset 2048 remains as the free one.
  ASSERT_TRUE(f.acc.free_segment(3 * S).has_value());
  EXPECT_EQ(f.acc.tip(), 3 * S);
  EXPECT_EQ(f.acc.free(), std::set<LogOffset>({2 * S}));
  // The tip has already moved, but the cut may still be pending, so the callback's record is
  // checked after this wait.
  ASSERT_TRUE(f.acc.wait_for_truncations().has_value());
  EXPECT_EQ(f.truncated, std::vector<LogOffset>({3 * S}));
}

TEST(SegmentAccountantTest, ATruncationErrorIsReturnedByTheNextSegmentAtTheEnd) {
  SegmentFixture f;
  // Set before anything is freed, because a cut may start as soon as a free segment at the end
  // allows it.
  f.truncate_error = Error(IoError::from_os(EIO));
  recovered(f, 3, {0});
  ASSERT_TRUE(f.acc.free_segment(S).has_value());
  // Freeing succeeds although the cut it starts will fail; the error is held for a later call.
  ASSERT_TRUE(f.acc.free_segment(2 * S).has_value());
  ASSERT_EQ(f.acc.tip(), 2 * S);
  EXPECT_EQ(f.next(3 * S), S);  // the free one first, no wait
  auto r = f.acc.next(4 * S);   // the end of the file: waits for the cut
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::Io>());
}

TEST(SegmentAccountantTest, ManyFreeSegmentsDrainTheLastInactiveOne) {
  for (std::size_t free_count : {6, 7}) {
    SegmentFixture f;
    recovered(f, 6 + free_count, {0, 1, 2, 3, 4, 5});
    // 7 * S - 1 is the end of the segment after segment 5, so all six used segments are retired.
    f.stabilize(7 * S - 1);
    // 6 inactive and 7 free: 700 / 14 = 50 drains; 6 free: 600 / 13 = 46 does not.
    EXPECT_EQ(f.state(5), free_count == 7 ? SegmentState::Draining : SegmentState::Inactive)
        << free_count;
    // Draining for want of used segments takes the last one and leaves the one before it alone.
    EXPECT_EQ(f.state(4), SegmentState::Inactive);
  }
}

TEST(SegmentAccountantTest, DeadBlobsAreRemovedOnceTheReplacementIsStable) {
  SegmentFixture f;
  f.next(0);
  // Page 3 starts as blob 20 plus an inline fragment. The rewrite below folds both into one inline
  // fragment, after which nothing refers to the blob.
  f.acc.mark_link(3, SegmentFixture::blob_at(0, 0, 40, 20));
  f.acc.mark_link(3, SegmentFixture::at(0, 0, 40));
  f.next(S);
  // Replaced by a write in the still active segment 1: removal waits.
  f.replace(3, {SegmentFixture::blob_at(0, 0, 40, 20), SegmentFixture::at(0, 0, 40)},
            SegmentFixture::at(S, S, 50));
  EXPECT_TRUE(f.removed_blobs.empty());
  f.next(2 * S);
  // This retires segment 1, where the replacement lies. Before that, a crash could bring back the
  // old fragments, which need the blob.
  f.stabilize(3 * S - 1);
  EXPECT_EQ(f.removed_blobs, std::vector<BlobPointer>({20}));
}

TEST(SegmentAccountantTest, MovingAPageWhoseOnlyFragmentIsABlobKeepsTheBlob) {
  SegmentFixture f;
  f.next(0);
  f.acc.mark_link(3, SegmentFixture::blob_at(0, 0, 40, 20));
  f.next(S);
  f.stabilize(2 * S - 1);
  // Old and new location both name blob 20: the log entry moves and the blob stays in use. The
  // steps after this reach the point where a dead blob would be removed.
  f.replace(3, {SegmentFixture::blob_at(0, 0, 40, 20)}, SegmentFixture::blob_at(S, S, 40, 20));
  f.next(2 * S);
  f.stabilize(3 * S - 1);
  EXPECT_TRUE(f.removed_blobs.empty());
}

TEST(SegmentAccountantTest, APageWrittenInOneSegmentIsCountedAgainInTheNext) {
  // Pages whose ids are a multiple of 4096 apart, written over and over, first
  // in segment 0 and then in segment 1: each segment's sets name every one.
  SegmentFixture f;
  const std::set<PageId> pids = {3, 3 + 4096, 3 + 2 * 4096, 7};
  auto active = [&](std::size_t index) -> const ActiveSegment& {
    // std::get throws unless the segment is Active, so each use also checks the state.
    return std::get<ActiveSegment>(f.acc.segments().at(index));
  };
  // Compared as sets, since the point is that no page is missing, not how often or in what order
  // it is listed.
  auto as_set = [](const std::vector<PageId>& list) {
    return std::set<PageId>(list.begin(), list.end());
  };
  auto noted = [&](std::size_t index) { return as_set(active(index).pids); };
  f.next(0);
  for (int round = 0; round < 3; ++round) {
    for (PageId pid : pids) f.acc.mark_link(pid, SegmentFixture::at(0, 0, 1));
  }
  EXPECT_EQ(noted(0), pids);
  f.next(S);
  for (int round = 0; round < 3; ++round) {
    for (PageId pid : pids) {
      f.replace(pid, {SegmentFixture::at(0, 0, 1)}, SegmentFixture::at(S, S, 1));
    }
  }
  EXPECT_EQ(noted(1), pids);
  // Nothing was stabilized, so segment 0 is still active and keeps the pages that left it on its
  // deferred list.
  EXPECT_EQ(as_set(active(0).deferred_replaced_pids), pids);
}

TEST(SegmentAccountantTest, ARewriteTakesEachOldFragmentsBytesFromItsOwnSegment) {
  struct Case {
    const char* name;
    std::vector<std::size_t> segments;  // of page 2's fragments, in the page's order
  };
  std::vector<std::size_t> many;
  // 7 leaves 1 modulo 3, so the segments run 0, 1, 2, 0, 1 and so on: seven fragments each in
  // segments 0 and 1, six in segment 2.
  for (std::size_t i = 0; i < 20; ++i) many.push_back((i * 7) % 3);
  const Case cases[] = {
      {"one fragment", {1}},
      {"fragments out of segment order", {1, 0, 2, 1, 0}},
      {"more fragments than fit in place", many},
  };
  for (const Case& c : cases) {
    SegmentFixture f;
    std::vector<LogOffset> offsets;
    // Opens four segments and stabilizes none, so all stay active and expose their byte counts.
    for (Lsn lsn = 0; lsn < 4 * static_cast<Lsn>(S); lsn += static_cast<Lsn>(S)) {
      offsets.push_back(f.next(lsn));
    }
    // Page 3 keeps 100 live bytes in each of segments 0..2.
    for (std::size_t seg = 0; seg < 3; ++seg) {
      f.acc.mark_link(3, FragmentLocation{DiskPointer::new_inline(offsets[seg] + 20),
                                          static_cast<Lsn>(seg * S) + 20, 100});
    }
    std::vector<FragmentLocation> old;
    // Sizes rise by one per fragment, so bytes taken from the wrong segment change its total. The
    // largest is 29, less than the step of 30, so fragments never overlap.
    std::uint64_t size = 10;
    std::uint64_t within[3] = {200, 200, 200};
    for (std::size_t seg : c.segments) {
      FragmentLocation l{DiskPointer::new_inline(offsets[seg] + within[seg]),
                         static_cast<Lsn>(seg * S + within[seg]), size++};
      within[seg] += 30;
      f.acc.mark_link(2, l);
      old.push_back(l);
    }
    f.replace(2, old,
              FragmentLocation{DiskPointer::new_inline(offsets[3] + 20), 3 * static_cast<Lsn>(S) + 20,
                               50});
    for (std::size_t seg = 0; seg < 3; ++seg) {
      const auto* a = std::get_if<ActiveSegment>(&f.acc.segments().at(seg));
      ASSERT_NE(a, nullptr) << c.name;
      // Replaced bytes of an active segment are held apart until it retires. For the order 1, 0,
      // 2, 1, 0 with sizes 10 to 14, segment 0 has 100 + 11 + 14 = 125 bytes, of which 25 are
      // deferred, leaving page 3's 100.
      EXPECT_EQ(a->rss - a->deferred_replaced_rss, 100) << c.name << ", segment " << seg;
    }
  }
}

TEST(SegmentAccountantTest, TextFormNamesTheStateAndItsFields) {
  EXPECT_EQ(segment_to_string(FreeSegment{}), "Free { previous_lsn: None }");
  EXPECT_EQ(segment_to_string(DrainingSegment{.lsn = 1024, .max_pids = 2, .replaced_pids = 1}),
            "Draining { lsn: 1024, max_pids: 2, replaced_pids: 1, latest_replacement_lsn: 0 }");
}

TEST(SegmentAccountingConcurrent, ANoticeThatFindsTheLockBusyIsAppliedByTheHolder) {
  SegmentFixture f;
  f.next(0);
  SegmentAccounting accounting(std::move(f.acc));
  // `holding` tells the main thread that the lock is taken; `queued` keeps it taken until the
  // notice has been handed in.
  std::latch holding(1);
  std::latch queued(1);
  std::thread holder([&] {
    auto r = accounting.with_lock([&](SegmentAccountant&) -> Result<void> {
      holding.count_down();
      queued.wait();
      return {};
    });
    EXPECT_TRUE(r.has_value());
  });
  holding.wait();
  // Must return while the other thread has the lock. If it waited for the lock, `queued` would
  // never be counted down and the test would hang.
  EXPECT_TRUE(accounting.mark_link(4, SegmentFixture::at(0, 0, 64)).has_value());
  queued.count_down();
  holder.join();
  auto pids = accounting.with_lock([](SegmentAccountant& acc) -> Result<std::set<PageId>> {
    const std::vector<PageId>& noted = std::get<ActiveSegment>(acc.segments()[0]).pids;
    return std::set<PageId>(noted.begin(), noted.end());
  });
  ASSERT_TRUE(pids.has_value());
  EXPECT_EQ(*pids, std::set<PageId>({4}));
}

TEST(SegmentAccountingConcurrent, NoticesFromManyThreadsAreAllCounted) {
  SegmentFixture f;
  f.next(0);
  SegmentAccounting accounting(std::move(f.acc));
  std::vector<std::thread> threads;
  for (PageId t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (PageId i = 0; i < 100; ++i) {
        // The ids of the four threads do not overlap, so 4 * 100 notices of one byte must add up
        // to 400; a lost one lowers the sum.
        EXPECT_TRUE(accounting.mark_link(t * 1000 + i, SegmentFixture::at(0, 0, 1)).has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  auto rss = accounting.with_lock([](SegmentAccountant& acc) -> Result<std::int64_t> {
    return std::get<ActiveSegment>(acc.segments()[0]).rss;
  });
  EXPECT_EQ(rss.value_or(-1), 400);
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace {

TEST(TruncationJobTest, TheWaiterRunsACutNoPoolThreadHasStarted) {
  int calls = 0;
  TruncationJob job(
      [&](LogOffset len) -> Result<void> {
        ++calls;
        EXPECT_EQ(len, 4096u);
        return {};
      },
      4096);
  // Nobody has claimed the cut, so the waiter runs it here instead of waiting for a pool thread.
  EXPECT_TRUE(job.wait_or_run().has_value());
  job.run_if_unclaimed();  // the pool job arrives late and does nothing
  EXPECT_EQ(calls, 1);
}

TEST(TruncationJobTest, TheWaiterGetsTheResultOfACutThePoolRan) {
  int calls = 0;
  TruncationJob job(
      [&](LogOffset) -> Result<void> {
        ++calls;
        return std::unexpected(Error(IoError::from_os(EIO)));
      },
      0);
  job.run_if_unclaimed();
  // The cut has already run, so this returns its stored error without calling the function again.
  auto r = job.wait_or_run();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::Io>());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kovra
