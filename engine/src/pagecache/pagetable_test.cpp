/*
 * Drives PageTable through gtest: the mapping from page id to slot, the two ways to put a record
 * in a slot, who frees the records, and threads racing for a slot's first use. Records come from
 * new and pass to the table, whose destructor frees the installed ones; a record it turns away
 * stays with the test. The ids cluster around multiples of 262144 (2^18), the slots of one node,
 * and around 2^37, where the id range ends.
 */
#include "pagecache/pagetable.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kovra {
namespace {

struct TestRecord {
  int value;
};

using Table = PageTable<TestRecord>;

// A record that counts how many of its kind the table let go of.
struct CountedRecord {
  int value;
};
// Shared by all cases of the destructor test, which zeroes it before each one.
int counted_released = 0;
void release_record(const CountedRecord* record) {
  ++counted_released;
  delete record;
}

TEST(PageTable, ReservedIds) {
  EXPECT_EQ(kManifestPageId, 18446744073709550949ull);
  EXPECT_TRUE(is_reserved_page_id(kMetaPageId));
  EXPECT_TRUE(is_reserved_page_id(kCounterPageId));
  EXPECT_TRUE(is_reserved_page_id(kManifestPageId));
  EXPECT_FALSE(is_reserved_page_id(2));
}

TEST(PageTable, EmptySlotHasNoView) {
  Table table;
  EXPECT_FALSE(table.get(7).has_value());
}

TEST(PageTable, InstallIsSeenByGet) {
  Table table;
  auto* record = new TestRecord{42};
  auto installed = table.install(5, record);
  EXPECT_EQ(installed.read, record);
  auto view = table.get(5);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->read, record);
  EXPECT_EQ(view->entry, installed.entry);
  EXPECT_EQ((*view)->value, 42);
}

TEST(PageTable, NeighbouringIdsAcrossNodeBoundaryHaveDistinctSlots) {
  Table table;
  // 262143 is the last slot of the first node, 262144 the first slot of the second.
  auto& last_of_first = table.slot(262143);
  auto& first_of_second = table.slot(262144);
  EXPECT_NE(&last_of_first, &first_of_second);
  // Slots of one node are contiguous; the second node is a separate block.
  EXPECT_EQ(&table.slot(262142) + 1, &last_of_first);
  EXPECT_EQ(&table.slot(262145) - 1, &first_of_second);
  table.install(262143, new TestRecord{1});
  table.install(262144, new TestRecord{2});
  EXPECT_EQ(table.get(262143)->read->value, 1);
  EXPECT_EQ(table.get(262144)->read->value, 2);
}

TEST(PageTable, HighestIdIsAddressable) {
  Table table;
  const PageId last = (PageId{1} << 37) - 1;
  table.install(last, new TestRecord{9});
  EXPECT_EQ(table.get(last)->read->value, 9);
}

TEST(PageTableDeathTest, IdAboveRangeEndsTheProcess) {
  Table table;
  const PageId above = (PageId{1} << 37) + 1;
  // 2^37 + 1 is the 137438953473 in the message. The caret is escaped because EXPECT_DEATH matches
  // a regular expression.
  EXPECT_DEATH(table.slot(above), "trying to access key of 137438953473, which is higher than 2 \\^ 37");
}

TEST(PageTableDeathTest, IdAtRangeEndIsAnIndexFault) {
  Table table;
  EXPECT_DEATH(table.slot(PageId{1} << 37), "out of range");
}

TEST(PageTableDeathTest, InstallOverARecordEndsTheProcess) {
  Table table;
  table.install(3, new TestRecord{1});
  auto* second = new TestRecord{2};
  EXPECT_DEATH(table.install(3, second), "not empty");
  // The death statement runs in a child process, so in this one the second install never happened
  // and the record is still the test's to free.
  delete second;
}

TEST(PageTable, InstallIfEmptyKeepsTheRecordAlreadyThere) {
  Table table;
  auto* first = new TestRecord{1};
  EXPECT_EQ(table.install_if_empty(4, first).read, first);
  auto* second = new TestRecord{2};
  const auto seen = table.install_if_empty(4, second);
  EXPECT_EQ(seen.read, first);
  EXPECT_EQ(seen.entry, &table.slot(4));
  EXPECT_EQ(table.get(4)->read->value, 1);
  // The slot kept the first record, so the table never took this one over.
  delete second;
}

TEST(PageTable, DestructorReleasesEveryInstalledRecordOnce) {
  struct Case {
    const char* name;
    std::vector<PageId> installed;
    std::vector<PageId> if_empty;
    std::vector<PageId> looked_up;  // slots asked for, never filled
  };
  // Within a case no id may appear in both filled lists: the refused record would leak and the
  // expected count would be one too high. 3 * 262144 + 11 is slot 11 of the fourth node, which is
  // thus reached without ever holding a record.
  const Case cases[] = {
      {"none", {}, {}, {7}},
      {"first id only", {0}, {}, {}},
      {"gaps below the highest", {0, 3}, {9}, {1, 2}},
      {"highest by install_if_empty", {2}, {262143}, {}},
      {"across a node boundary", {262143}, {262144}, {262145}},
      {"node past the highest id", {5}, {6}, {3 * 262144 + 11}},
      {"last id of the range", {(PageId{1} << 37) - 1}, {1}, {}},
  };
  for (const Case& c : cases) {
    counted_released = 0;
    {
      // The inner block ends the table's life before the count is read.
      PageTable<CountedRecord> table;
      for (PageId id : c.looked_up) (void)table.slot(id);
      for (PageId id : c.installed) table.install(id, new CountedRecord{1});
      for (PageId id : c.if_empty) table.install_if_empty(id, new CountedRecord{2});
    }
    // Slots merely looked up add nothing: "gaps below the highest" expects 2 + 1 = 3.
    EXPECT_EQ(counted_released, static_cast<int>(c.installed.size() + c.if_empty.size()))
        << c.name;
  }
}

TEST(PageTableConcurrent, RacingFirstAccessesAgreeOnOneNode) {
  Table table;
  for (int round = 0; round < 8; ++round) {
    // Each round reaches a second-level node that does not exist yet.
    const PageId base = PageId{1 + static_cast<unsigned>(round)} << 18;
    constexpr int kThreads = 8;
    // Sized before the threads start, so each writes its own element without a lock; the joins
    // order those writes before the comparison.
    std::vector<Table::Slot*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, t] { seen[t] = &table.slot(base + 1000); });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  }
}

}  // namespace
}  // namespace kovra
