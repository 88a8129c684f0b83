/*
 * Opens a store in a temporary folder and checks both what it holds in memory and what it leaves
 * on disk. The tests look past the public handle: the meta page gives the recorded tree names, and
 * the log file is read back directly, message by message. Reopening tests close the first store by
 * leaving its scope, then compare the recovered state with what was there before. The last test
 * races two threads on one new tree name.
 */
#include "db.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "ebr.hpp"
#include "env.hpp"
#include "pagecache/iterator.hpp"
#include "pagecache/pagecache.hpp"
#include "pagecache/snapshot.hpp"
#include "temp_dir.hpp"
#include "tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

class OpenSequence : public ::testing::Test {
 protected:
  Config config() {
    Config cfg;
    cfg.path(dir_.path() / "store");
    return cfg;
  }
  fs::path folder() { return dir_.path() / "store"; }

  // (kind, pid) of every message of the store's log, in log order.
  std::vector<std::pair<LogKind, PageId>> log_messages() {
    // Both the file handle and the scan result are locals that outlive the iterator, since the log
    // source holds only a raw pointer to the file.
    auto f = Env::posix()->open(folder() / "db", OpenOptions::read_only());
    EXPECT_TRUE(f.has_value());
    LogSource src{Env::posix().get(), f->get(), 524288, folder() / "blobs"};
    auto scan = scan_segment_headers(0, src);
    EXPECT_TRUE(scan.has_value());
    LogIter it(src, scan->ordering, std::nullopt, false);
    std::vector<std::pair<LogKind, PageId>> out;
    while (auto item = it.next()) {
      // A message that can't be read ends the list early, so damage shows up as a shorter list in
      // the caller's comparison.
      if (!item->has_value()) break;
      out.emplace_back((*item)->kind, (*item)->pid);
    }
    return out;
  }
  std::set<std::string> meta_names(const Db& db) {
    // The guard keeps the meta page alive while it is read; the names are copied out, so the
    // result stays valid after the guard ends.
    ebr::Guard guard;
    auto meta = db.inner()->context->page_cache->meta_page(guard);
    EXPECT_TRUE(meta.has_value());
    std::set<std::string> names;
    for (const auto& [name, root] : (*meta)->content->as_meta().inner) names.insert(name);
    return names;
  }

  TempDir dir_;
};

TEST_F(OpenSequence, FreshFolderHasTheReservedPagesAndTheDefaultTree) {
  {
    auto db = config().open();
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    EXPECT_EQ(meta_names(*db), (std::set<std::string>{"__kovra__default"}));
    EXPECT_EQ(db->inner()->tenants.size(), 1u);
    EXPECT_EQ(db->inner()->context->page_cache->max(), 4u);
    EXPECT_EQ(db->inner()->context->page_cache->idgen.load(), 0u);
    // The log is read through a separate file handle, so buffered messages have to reach the file
    // first.
    ASSERT_TRUE(db->flush().has_value());
    // META and counter first, then the default tree's leaf and root, then META
    // naming it.
    using P = std::pair<LogKind, PageId>;
    EXPECT_EQ(log_messages(), (std::vector<P>{{LogKind::Replace, 0},
                                              {LogKind::Replace, 1},
                                              {LogKind::Replace, 2},
                                              {LogKind::Replace, 3},
                                              {LogKind::Replace, 0}}));
  }
  // The empty log of the first open needed no snapshot.
  auto names = *Env::posix()->list_dir(folder());
  // Compared as a set, so listing order doesn't matter, yet any extra file, such as a snapshot,
  // fails the check.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"blobs", "conf", "db"}));
}

TEST_F(OpenSequence, ReopenFindsEverythingAndCreatesNothing) {
  { ASSERT_TRUE(config().open().has_value()); }
  // The store opened above was a temporary and is already destroyed, so this baseline is what one
  // open and close leave behind.
  const auto before = log_messages();
  {
    auto db = config().open();
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    EXPECT_EQ(db->inner()->context->page_cache->max(), 4u);
    EXPECT_EQ(meta_names(*db), (std::set<std::string>{"__kovra__default"}));
    // A recovered store restarts its id generator two steps above the counter.
    EXPECT_EQ(db->inner()->context->page_cache->idgen.load(), 2'000'000u);
    auto flushed = db->flush();
    ASSERT_TRUE(flushed.has_value());
    EXPECT_EQ(*flushed, 0u);
  }
  EXPECT_EQ(log_messages(), before);
  // The replay got further than no snapshot at all: one snapshot now.
  auto snap = read_snapshot(*Env::posix(), folder());
  ASSERT_TRUE(snap.has_value() && snap->has_value());
  EXPECT_EQ((*snap)->pages.size(), 4u);
}

TEST_F(OpenSequence, FlushedKeySurvivesAndItsTreeIsRecorded) {
  {
    auto db = config().open();
    ASSERT_TRUE(db.has_value());
    auto t = db->open_tree("ventas");
    ASSERT_TRUE(t.has_value());
    auto again = db->open_tree("ventas");
    ASSERT_TRUE(again.has_value());
    // Records are shared pointers, so equality means both handles refer to the same object, not
    // merely to equal contents.
    EXPECT_EQ(t->record(), again->record());
    ASSERT_TRUE(t->insert("k", "v").has_value());
    ASSERT_TRUE(db->flush().has_value());
  }
  auto db = config().open();
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_EQ(meta_names(*db), (std::set<std::string>{"__kovra__default", "ventas"}));
  // Checked before any open_tree call on this store, so the second tenant must come from recovery.
  EXPECT_EQ(db->inner()->tenants.size(), 2u);
  auto v = db->open_tree("ventas")->get("k");
  ASSERT_TRUE(v.has_value() && v->has_value());
  EXPECT_EQ((*v)->to_string(), "v");
}

TEST(OpenSequenceConcurrent, TwoOpenersOfOneNewTreeCreateItOnce) {
  TempDir dir;
  Config cfg;
  cfg.path(dir.path() / "store");
  auto db = cfg.open();
  ASSERT_TRUE(db.has_value());
  // Sized up front so that each thread writes only its own element and the vector never
  // reallocates; the joins make both writes visible here.
  std::vector<std::shared_ptr<TreeRecord>> got(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      auto t = db->open_tree("shared");
      ASSERT_TRUE(t.has_value());
      got[i] = t->record();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(got[0], got[1]);
  ASSERT_TRUE(db->open_tree("shared")->insert("a", "1").has_value());
  auto v = db->open_tree("shared")->get("a");
  ASSERT_TRUE(v.has_value() && v->has_value());
}

}  // namespace
}  // namespace kovra
