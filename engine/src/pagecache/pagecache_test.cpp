/*
 * Exercises a page cache through its public calls against a real log and blob files in a test
 * store: allocating, freeing, writing, linking, paging out, reloading, recovering and relocating
 * pages. The usual path is to allocate a page, take its view, change it under an epoch guard, then
 * compare the record in the slot and the message read back from the log. Freed ids, replaced
 * records and dead segments are handed on through the epoch, so tests that depend on them end
 * their guards and call `ebr::collect()` first. Interleavings are forced with the before-swap hook
 * or with promises where the order matters, and left to racing threads where just the final sum or
 * set counts.
 */
#include "pagecache/pagecache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ebr.hpp"
#include "pagecache/blob_io.hpp"
#include "pagecache/header.hpp"
#include "pagecache/logger.hpp"
#include "test_page_cache.hpp"

namespace kovra {
namespace {

// Builds a leaf node from the entries in the order given, with no sorting and no check for
// duplicates. Tests list keys in ascending order so that the result equals a node built up through
// `apply_link`.
Node leaf(std::initializer_list<std::pair<std::string, std::string>> entries) {
  Node node;
  Leaf data;
  for (const auto& [k, v] : entries) {
    data.keys.push_back(IVec::from_slice(k));
    data.values.push_back(IVec::from_slice(v));
  }
  node.data = std::move(data);
  return node;
}

// A one-entry leaf whose encoded size is steered through `n`, used to land on either side of the
// size at which a node moves to a blob file.
Node leaf_with_value_size(std::size_t n) { return leaf({{"k", std::string(n, 'v')}}); }

// Returns the concrete link kind; callers store it in a `Link`, which is what `apply_link` and
// `append_link` are given here.
LinkSet set_link(std::string k, std::string v) {
  return LinkSet{IVec::from_slice(k), IVec::from_slice(v)};
}

// Gives each test its own store and short helpers for the steps most tests share. The helpers that
// change a page open a guard of their own, which ends when they return, so what they retire is not
// held back by them unless the test holds a guard too.
class PageCacheTest : public ::testing::Test {
 protected:
  explicit PageCacheTest(TestPageCacheOptions options = {}) : store_(std::move(options)) {}

  PageCache& pc() { return store_.pc(); }

  // The guard ends before the id is used, which is why this returns the id and not the view that
  // came with it.
  PageId allocate(Node node) {
    ebr::Guard guard;
    auto r = pc().allocate_page(PageContent{std::move(node)}, guard);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r->first;
  }

  // Opens no guard. A test that goes on reading the view after the page has been changed must
  // already hold one, since the replaced record is otherwise free to be deleted.
  PageView view_of(PageId id) {
    auto v = pc().page_table_get(id);
    EXPECT_TRUE(v.has_value());
    return *v;
  }

  // The id is not reusable when this returns: it joins the free ids through the epoch, so a test
  // that wants it back calls `ebr::collect()` next.
  void free(PageId id) {
    ebr::Guard guard;
    auto r = pc().free_page(id, view_of(id), guard);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->ok());
  }

  // `evict_pages` also reports success for pages it skips, so the second check is what shows that
  // the content really left memory. A test that reloads the page afterwards then reads the log or
  // blob file and not the cached node.
  void page_out(PageId id) {
    ebr::Guard guard;
    const PageId ids[] = {id};
    ASSERT_TRUE(pc().evict_pages(ids, guard).has_value());
    ASSERT_FALSE(view_of(id)->content.has_value());
  }

  // Rounds the fragment's file offset down to the start of its segment, the form `relocate_page`
  // takes. With 4096-byte segments, offset 5000 gives 5000 - 904 = 4096.
  LogOffset segment_of(const FragmentInfo& f) {
    return f.location.lid() - f.location.lid() % store_.segment_size();
  }

  // Reads the fragment's message straight from the log file, bypassing the cache. The flush comes
  // first because a message just written may still be only in the log's buffers.
  LogRead read_at(const FragmentInfo& f) {
    EXPECT_TRUE(store_.log().flush().has_value());
    auto r = read_message(*store_.log().iobufs()->file(), store_.log().options(), f.location.lid(),
                          f.lsn);
    EXPECT_TRUE(r.has_value());
    return *r;
  }

  TestPageCache store_;
};

// --- ids ---

TEST_F(PageCacheTest, FreshStoreHoldsMetaAndCounter) {
  ebr::Guard guard;
  auto meta = pc().meta_page(guard);
  ASSERT_TRUE(meta.has_value());
  EXPECT_TRUE((*meta)->content->as_meta().inner.empty());
  auto counter = pc().counter_page(guard);
  ASSERT_TRUE(counter.has_value());
  EXPECT_EQ(counter->second, 0u);
  // Pages 0 and 1 are taken by META and the counter, so the next id never used is 2.
  EXPECT_EQ(pc().debug_string(), "PageCache { max: 2 free: [] }\n");
}

TEST_F(PageCacheTest, AllocationReusesTheHighestFreedIdFirst) {
  // With two reserved pages the nine allocations give ids 2 to 10 and leave 11 as the next fresh
  // id.
  for (PageId want = 2; want <= 10; ++want) EXPECT_EQ(allocate(leaf({})), want);
  free(5);
  free(9);
  // Runs the deferred step that puts 5 and 9 among the free ids. Until then an allocation would
  // take the fresh id 11.
  ebr::collect();
  EXPECT_EQ(allocate(leaf({})), 9u);
  EXPECT_EQ(allocate(leaf({})), 5u);
  // Both freed ids are used up by now, so the allocator falls back to a fresh one.
  EXPECT_EQ(allocate(leaf({})), 11u);
}

TEST_F(PageCacheTest, FreedIdWaitsForTheFreeingGuard) {
  const PageId id = allocate(leaf({}));
  {
    ebr::Guard guard;
    auto r = pc().free_page(id, view_of(id), guard);
    ASSERT_TRUE(r && r->ok());
    ebr::collect();  // the freeing guard is still pinned: nothing may run
    // Allocates under the very guard that freed the page. The free ids are still empty, so the
    // result is the next fresh id, one above the freed one.
    auto next = pc().allocate_page(PageContent{leaf({})}, guard);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->first, id + 1);
  }
  // The freeing guard ended with the block above, so this collect can release the id.
  ebr::collect();
  EXPECT_EQ(allocate(leaf({})), id);
}

TEST_F(PageCacheTest, ReusedIdCarriesTheNewContentAndAHigherVersion) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  free(id);
  ebr::collect();
  EXPECT_EQ(allocate(leaf({{"b", "2"}})), id);
  const PageView v = view_of(id);
  // The new page is written over the Free record left in the slot, so the version continues from
  // there, while the fragment list starts again with a single base.
  EXPECT_EQ(v->content->as_node(), leaf({{"b", "2"}}));
  EXPECT_EQ(v->version(), 3u);  // written, freed, written again
  EXPECT_EQ(v->fragments.size(), 1u);
}

TEST_F(PageCacheTest, ReservedPagesCannotBeFreed) {
  for (PageId id : {kMetaPageId, kCounterPageId, kManifestPageId}) {
    ebr::Guard guard;
    // The manifest id is paired with the counter page's view so that the call still receives a
    // valid one; the refusal has to come from the id alone.
    PageView v = id == kManifestPageId ? view_of(kCounterPageId) : view_of(id);
    const PageRecord* before = v.read;
    auto r = pc().free_page(id, v, guard);
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error(), Error::unsupported("you are not able to free the first couple pages, "
                                            "which are allocated for system internal purposes"));
    // An unchanged record pointer shows that the refusal came before anything was swapped in.
    EXPECT_EQ(v.entry->load(), before);
  }
}

// A failed first write must not leave an id without a log record: the next
// open would find an uninitialised page and stop.
TEST_F(PageCacheTest, FailedAllocationOfAFreshIdGivesItBack) {
  const PageId first = allocate(leaf({}));
  // A global error in the store makes the log write of the next allocation fail, after an id has
  // been picked for it.
  store_.global_error().set(Error(IoError::custom(IoErrorKind::Other, "injected")));
  {
    ebr::Guard guard;
    auto r = pc().allocate_page(PageContent{leaf({})}, guard);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "IO error: injected");
  }
  // The id taken for the failed page was `first + 1`; giving it back restores the maximum to that
  // value. With `first` = 2 the maximum goes from 3 to 4 and back to 3.
  EXPECT_EQ(pc().max(), first + 1);
  // The slot must be empty again as well, because installing the first record of a fresh id
  // requires an empty slot.
  EXPECT_FALSE(pc().page_table_get(first + 1).has_value());
  store_.global_error().clear();
  EXPECT_EQ(allocate(leaf({})), first + 1);
}

TEST_F(PageCacheTest, FailedAllocationOfAReusedIdPutsItBack) {
  const PageId id = allocate(leaf({}));
  // A second page keeps the freed id apart from the next fresh one. With `id` = 2 and this page 3,
  // an allocation that had lost the freed id would return 4 at the end and not 2.
  allocate(leaf({}));
  free(id);
  ebr::collect();
  store_.global_error().set(Error(IoError::custom(IoErrorKind::Other, "injected")));
  {
    ebr::Guard guard;
    ASSERT_FALSE(pc().allocate_page(PageContent{leaf({})}, guard).has_value());
  }
  store_.global_error().clear();
  EXPECT_EQ(allocate(leaf({})), id);
}

// --- writes ---

TEST_F(PageCacheTest, NodeOverTheBlobThresholdGoesToABlobFile) {
  // With 4 KiB segments a payload above 1024 - 20 - 32 = 972 bytes is a blob.
  std::size_t n = 900;
  while (node_size(leaf_with_value_size(n)) < 972) ++n;
  // The loop above adds one byte at a time, yet an encoded length could grow in the same step and
  // jump over 972. The exact size is checked so that `n` is the last inline size and `n + 1` the
  // first blob size.
  ASSERT_EQ(node_size(leaf_with_value_size(n)), 972u);

  const PageId inline_id = allocate(leaf_with_value_size(n));
  const FragmentInfo inline_f = view_of(inline_id)->fragments.at(0);
  EXPECT_TRUE(inline_f.location.is_inline());
  EXPECT_TRUE(std::holds_alternative<ReadInline>(read_at(inline_f)));

  const PageId blob_id = allocate(leaf_with_value_size(n + 1));
  const FragmentInfo blob_f = view_of(blob_id)->fragments.at(0);
  ASSERT_TRUE(blob_f.location.is_blob());
  // The blob is identified by the lsn of the message that first refers to it.
  EXPECT_EQ(*blob_f.location.blob(), blob_f.lsn);
  LogRead read = read_at(blob_f);
  ASSERT_TRUE(std::holds_alternative<ReadBlob>(read));
  // The log message carries just an 8-byte reference; the 973 bytes of payload checked below come
  // from the blob file.
  EXPECT_EQ(std::get<ReadBlob>(read).header.len, 8u);
  EXPECT_EQ(std::get<ReadBlob>(read).header.kind, MessageKind::BlobNode);
  EXPECT_EQ(std::get<ReadBlob>(read).data.size(), 973u);
  // `log_len` counts what the message takes in the log, header and reference, and not the size of
  // the blob. The cache charges a page by this number.
  EXPECT_LT(blob_f.log_len, 32u);
}

// The same limit at a larger segment size: a quarter of 524288 is 131072, and less 20 and 32 bytes
// that leaves 131020 for an inline payload.
TEST(PageCacheThreshold, ProgramSegmentSizeKeeps131020BytesInline) {
  TestPageCache store({.segment_size = 524288});
  std::size_t n = 131000;
  while (node_size(leaf_with_value_size(n)) < 131020) ++n;
  ASSERT_EQ(node_size(leaf_with_value_size(n)), 131020u);
  ebr::Guard guard;
  auto a = store.pc().allocate_page(PageContent{leaf_with_value_size(n)}, guard);
  auto b = store.pc().allocate_page(PageContent{leaf_with_value_size(n + 1)}, guard);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->second->fragments[0].location.is_inline());
  EXPECT_TRUE(b->second->fragments[0].location.is_blob());
}

TEST_F(PageCacheTest, FreeIsLoggedAsAnEmptyFreeMessage) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  free(id);
  const PageView v = view_of(id);
  EXPECT_TRUE(v->is_free());
  // Freeing replaces the whole fragment list, so the Free message is the page's only fragment and
  // sits at index 0.
  LogRead read = read_at(v->fragments.at(0));
  ASSERT_TRUE(std::holds_alternative<ReadInline>(read));
  EXPECT_EQ(std::get<ReadInline>(read).header.kind, MessageKind::Free);
  EXPECT_EQ(std::get<ReadInline>(read).header.pid, id);
  EXPECT_TRUE(std::get<ReadInline>(read).payload.empty());
}

TEST_F(PageCacheTest, WriteThatLosesToARelocationRetriesUnseen) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  const PageView before = view_of(id);
  bool fired = false;
  pc().set_before_swap_hook([&](PageId hooked) {
    // Writes made by the relocation can reach this hook again. The flag is set before relocating
    // so that the nested call returns at once and does not recurse.
    if (fired || hooked != id) return;
    fired = true;
    ebr::Guard guard;
    // Replaces the record between the outer write's log message and its swap. The version stays
    // the same, so the outer write can tell that no content was changed under it.
    ASSERT_TRUE(pc().relocate_page(id, segment_of(before->fragments[0]), guard).has_value());
  });
  ebr::Guard guard;
  auto r = pc().cas_page(id, before, PageContent{leaf({{"a", "2"}})}, false, guard);
  ASSERT_TRUE(fired);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->ok());
  EXPECT_EQ((*r->view())->content->as_node(), leaf({{"a", "2"}}));
  // The relocation adds nothing to the version, so it goes from 1 to 2 through the retried write
  // alone.
  EXPECT_EQ((*r->view())->version(), before->version() + 1);
}

TEST_F(PageCacheTest, WriteThatLosesToAContentChangeIsReported) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  const PageView before = view_of(id);
  bool fired = false;
  pc().set_before_swap_hook([&](PageId) {
    if (fired) return;
    // Set before the nested write, which goes through `cas_page` and so calls this hook again.
    fired = true;
    ebr::Guard guard;
    // Uses the same starting view as the outer write and swaps first. The page's version goes from
    // 1 to 2, which tells the outer write that its view is out of date and must not be retried
    // silently.
    auto other = pc().cas_page(id, before, PageContent{leaf({{"a", "other"}})}, false, guard);
    ASSERT_TRUE(other && other->ok());
  });
  ebr::Guard guard;
  auto r = pc().cas_page(id, before, PageContent{leaf({{"a", "mine"}})}, false, guard);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->ok());
  ASSERT_TRUE(r->view().has_value());
  EXPECT_EQ((*r->view())->content->as_node(), leaf({{"a", "other"}}));
  // The caller gets its own content back together with the winning view, so it can rebase and try
  // again without having kept a copy.
  ASSERT_TRUE(r->rejected().has_value());
  EXPECT_EQ(r->rejected()->as_node(), leaf({{"a", "mine"}}));
  EXPECT_EQ(view_of(id)->content->as_node(), leaf({{"a", "other"}}));
}

TEST_F(PageCacheTest, RelocatingWriteThatLosesFailsAtOnce) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  const PageView before = view_of(id);
  int calls = 0;
  // Paging out swaps the record but keeps the version, the one kind of loss that a write with
  // `relocating` false would absorb.
  pc().set_before_swap_hook([&](PageId) {
    if (calls++ == 0) page_out(id);  // same version: a plain write would retry
  });
  ebr::Guard guard;
  auto r = pc().cas_page(id, before, PageContent{leaf({{"a", "1"}})}, true, guard);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok());
  // One call of the hook means one attempt: with `relocating` set, the loss is reported and no
  // second swap is tried.
  EXPECT_EQ(calls, 1);
}

TEST_F(PageCacheTest, LinksAppendFragmentsAndBumpTheVersion) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  // Held for the whole test so that `v` can still be read after the append has replaced its
  // record.
  ebr::Guard guard;
  PageView v = view_of(id);
  Node node = v->content->as_node();
  const Link link = set_link("b", "2");
  // The link is applied to a copy of the node. `append_link` logs the link alone and publishes
  // this node as the content, so the two must describe the same change.
  node.apply_link(link);
  auto r = pc().append_link(id, v, link, node, guard);
  ASSERT_TRUE(r && r->ok());
  const PageView after = *r->view();
  EXPECT_EQ(after->fragments.size(), 2u);
  EXPECT_EQ(after->version(), 2u);
  // The base is carried over untouched; appending adds a message and rewrites none.
  EXPECT_EQ(after->fragments[0], v->fragments[0]);
  EXPECT_EQ(after->content->as_node(), leaf({{"a", "1"}, {"b", "2"}}));
  LogRead read = read_at(after->fragments[1]);
  ASSERT_TRUE(std::holds_alternative<ReadInline>(read));
  EXPECT_EQ(std::get<ReadInline>(read).header.kind, MessageKind::InlineLink);
}

TEST_F(PageCacheTest, NewPagesAndLinksCarryNothingOfReleasedRecords) {
  // Records of many links, a rewrite and a free are released before each
  // round's new page; its record and its links' records hold only their own.
  for (int round = 0; round < 3; ++round) {
    const PageId old = allocate(leaf({{"a", "1"}}));
    // Each append takes a fresh guard, so the records it replaces are not held back until the end
    // of the round.
    for (int i = 0; i < 6; ++i) {
      ebr::Guard guard;
      PageView v = view_of(old);
      Node node = v->content->as_node();
      const Link link = set_link("b" + std::to_string(i), "2");
      node.apply_link(link);
      ASSERT_TRUE(pc().append_link(old, v, link, node, guard)->ok());
    }
    {
      ebr::Guard guard;
      ASSERT_TRUE(pc().cas_page(old, view_of(old), PageContent{leaf({{"c", "3"}})}, false, guard)
                      ->ok());
    }
    free(old);
    // Collects several times so that the records retired above get through the epoch and are
    // released before the next page is made.
    for (int i = 0; i < 8; ++i) ebr::collect();

    const PageId id = allocate(leaf({{"x", "9"}}));
    PageView fresh = view_of(id);
    ASSERT_EQ(fresh->fragments.size(), 1u) << "round " << round;
    // A reused id continues its history: written 1, six links up to 7, rewritten 8, freed 9,
    // written again 10. A fresh id starts at 1.
    EXPECT_EQ(fresh->version(), id == old ? 10u : 1u) << "round " << round;
    EXPECT_EQ(fresh->content->as_node(), leaf({{"x", "9"}})) << "round " << round;
    ebr::Guard guard;
    Node node = fresh->content->as_node();
    const Link link = set_link("y", "8");
    node.apply_link(link);
    auto r = pc().append_link(id, fresh, link, node, guard);
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ((*r->view())->fragments.size(), 2u) << "round " << round;
    EXPECT_EQ((*r->view())->fragments[0], fresh->fragments[0]) << "round " << round;
    EXPECT_EQ((*r->view())->content->as_node(), leaf({{"x", "9"}, {"y", "8"}}))
        << "round " << round;
  }
}

TEST_F(PageCacheTest, LinkThatLosesToAContentChangeHandsTheLinkBack) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  const PageView before = view_of(id);
  ebr::Guard guard;
  // Moves the page on from `before`. The guard was taken before this swap, so the old record stays
  // readable for the lines below.
  ASSERT_TRUE(pc().cas_page(id, before, PageContent{leaf({})}, false, guard)->ok());
  Node node = before->content->as_node();
  const Link link = set_link("b", "2");
  node.apply_link(link);
  auto r = pc().append_link(id, before, link, node, guard);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->ok());
  // The rejected content is the link and not the node that was passed along, since the link is
  // what the caller has to apply again to the newer node.
  EXPECT_EQ(r->rejected()->as_link(), link);
}

TEST_F(PageCacheTest, SetTreeRootComparesTheExpectedRoot) {
  const std::string name = "ventas";
  const auto bytes = as_bytes(name);
  ebr::Guard guard;
  // An expected root of none means that the tree must not exist yet, so this creates the entry.
  auto first = pc().set_tree_root(bytes, std::nullopt, 7, guard);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->installed);
  EXPECT_EQ((*pc().meta_page(guard))->content->as_meta().get_root(name), 7u);

  const PageRecord* meta_before = pc().meta_page(guard)->read;
  // Expects no tree although the root is now 7. A mismatch is an ordinary outcome, not an error,
  // and it carries the actual root for the caller to adopt.
  auto stale = pc().set_tree_root(bytes, std::nullopt, 9, guard);
  ASSERT_TRUE(stale.has_value());
  EXPECT_FALSE(stale->installed);
  EXPECT_EQ(stale->actual, 7u);
  // A wrong root is refused just like a wrongly assumed absence.
  auto wrong = pc().set_tree_root(bytes, 8, 9, guard);
  EXPECT_FALSE(wrong->installed);
  EXPECT_EQ(pc().meta_page(guard)->read, meta_before);  // nothing written

  auto grown = pc().set_tree_root(bytes, 7, 9, guard);
  EXPECT_TRUE(grown->installed);
  EXPECT_EQ((*pc().meta_page(guard))->content->as_meta().get_root(name), 9u);
}

// Writes and flushes filler pages until the log has moved `segments` segments
// past its current head, so that the segments written before deactivate (the
// log learns of written segment headers through the epoch, hence the collect).
void roll_segments(TestPageCache& store, int segments) {
  // The target is measured in log positions. With 4096-byte segments and `segments` = 3 it lies
  // 12288 bytes past the current head; the 300-byte filler values stay inline, so their payloads
  // count towards it.
  const Lsn target = store.log().iobufs()->max_reserved_lsn() +
                     segments * static_cast<Lsn>(store.segment_size());
  while (store.log().iobufs()->max_reserved_lsn() < target) {
    {
      ebr::Guard guard;
      auto r = store.pc().allocate_page(PageContent{leaf({{"f", std::string(300, 'x')}})}, guard);
      ASSERT_TRUE(r.has_value());
    }
    ASSERT_TRUE(store.log().flush().has_value());
    ebr::collect();
  }
}

// A page made of one blob fragment that is rewritten (or freed) no longer
// needs the blob: once the rewrite is safely in the log the file goes, even
// though the page's old fragment list was a single blob.
TEST_F(PageCacheTest, RewritingAOneBlobPageRemovesItsBlobFile) {
  const PageId rewritten = allocate(leaf_with_value_size(3000));
  const PageId freed = allocate(leaf_with_value_size(3000));
  // The blob pointers are copied out now, because the rewrite and the free below replace the
  // fragment lists that hold them.
  const BlobPointer blob1 = *view_of(rewritten)->fragments[0].location.blob();
  const BlobPointer blob2 = *view_of(freed)->fragments[0].location.blob();
  {
    ebr::Guard guard;
    ASSERT_TRUE(pc().cas_page(rewritten, view_of(rewritten), PageContent{leaf({})}, false, guard)
                    ->ok());
  }
  free(freed);
  // The files are not removed at the swap itself; the log has to move on far enough for the
  // segments with the old references to be given up.
  roll_segments(store_, 3);
  EXPECT_FALSE(std::filesystem::exists(store_.blob_path(blob1)));
  EXPECT_FALSE(std::filesystem::exists(store_.blob_path(blob2)));
}

TEST_F(PageCacheTest, RelocatedBlobPageKeepsItsBlobFile) {
  const Node big = leaf_with_value_size(3000);
  const PageId id = allocate(big);
  const FragmentInfo old = view_of(id)->fragments.at(0);
  {
    ebr::Guard guard;
    ASSERT_TRUE(pc().relocate_page(id, segment_of(old), guard).has_value());
  }
  roll_segments(store_, 3);
  // Relocation writes a new message that names the same blob. Giving up the segment with the old
  // message must therefore not take the file along.
  EXPECT_TRUE(std::filesystem::exists(store_.blob_path(*old.location.blob())));
  // Dropping the cached node forces the load below to read the blob file.
  page_out(id);
  ebr::Guard guard;
  auto loaded = pc().load_page(id, guard);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((**loaded)->content->as_node(), big);
}

// --- page-out and reading ---

TEST_F(PageCacheTest, PageOutKeepsFragmentsAndSkipsReservedAndFreePages) {
  const PageId live = allocate(leaf({{"a", "1"}}));
  const PageId freed = allocate(leaf({}));
  free(freed);
  const PageRecord* freed_record = view_of(freed).read;
  // A copy, because eviction replaces the record that owns the list and no guard is held yet.
  const auto fragments = view_of(live)->fragments;
  ebr::Guard guard;
  // Mixes the pages that eviction has to skip with one live page, so skipping must neither fail
  // the call nor end it early.
  const PageId ids[] = {kMetaPageId, kCounterPageId, kManifestPageId, live, freed};
  ASSERT_TRUE(pc().evict_pages(ids, guard).has_value());
  EXPECT_TRUE(view_of(kMetaPageId)->content.has_value());
  EXPECT_TRUE(view_of(kCounterPageId)->content.has_value());
  EXPECT_FALSE(view_of(live)->content.has_value());
  EXPECT_EQ(view_of(live)->fragments, fragments);
  // The free page keeps the very same record, so it was skipped and not replaced by an equal one.
  EXPECT_EQ(view_of(freed).read, freed_record);
}

TEST(PageCacheTinyCache, ReservedPagesStayCachedUnderPressure) {
  TestPageCache store({.cache_capacity = 256});  // one byte per shard
  PageCache& pc = store.pc();
  ebr::Guard guard;
  std::vector<PageId> ids;
  // Fresh ids start at 2, so the value stored in each page equals its id; the reload check below
  // relies on this.
  for (int i = 2; i < 300; ++i) {
    auto r = pc.allocate_page(PageContent{leaf({{"k", std::to_string(i)}})}, guard);
    ASSERT_TRUE(r.has_value());
    ids.push_back(r->first);
  }
  // Pages 256 and 257 share shards 0 and 1 with META and the counter and are
  // read right after each of their writes, so the reserved pages keep being
  // the least recent ones and are named for page-out again and again.
  std::size_t reloaded = 0;
  for (PageId i = 0; i < 200; ++i) {
    const std::string name = "t" + std::to_string(i % 7);
    // None for the first seven rounds, one per name, and 256 afterwards, so each call passes the
    // current root and must install.
    const auto root = pc.meta_page(guard).value()->content->as_meta().get_root(name);
    auto set = pc.set_tree_root(as_bytes(name), root, 256, guard);
    ASSERT_TRUE(set && set->installed);
    const LogOffset lid = pc.page_table_get(kCounterPageId).value()->fragments[0].location.lid();
    // Rewrites the counter without changing its value, so both reserved pages are written in each
    // round.
    ASSERT_TRUE(pc.relocate_page(kCounterPageId, lid, guard).has_value());
    for (PageId id : {PageId{256}, PageId{257}}) {
      // Counts the rounds that find the page paged out before it is loaded.
      reloaded += pc.page_table_get(id).value()->content ? 0 : 1;
      auto v = pc.load_page(id, guard);
      ASSERT_TRUE(v && *v);
      EXPECT_EQ((**v)->content->as_node(), leaf({{"k", std::to_string(id)}}));
    }
    ASSERT_TRUE(pc.page_table_get(kMetaPageId).value()->content.has_value());
    ASSERT_TRUE(pc.page_table_get(kCounterPageId).value()->content.has_value());
  }
  // Shows that the cache really was under pressure; without evictions the checks on the reserved
  // pages would prove nothing.
  EXPECT_GT(reloaded, 5u);
  EXPECT_EQ(pc.meta_page(guard).value()->content->as_meta().inner.size(), 7u);
}

TEST_F(PageCacheTest, PagedOutPageReadsBackAsItsBaseWithLinksInOrder) {
  const PageId id = allocate(leaf({{"a", "0"}, {"z", "0"}}));
  ebr::Guard guard;
  // Nine links: the page then has the ten fragments a chain may reach.
  const std::vector<Link> links = {set_link("b", "1"), set_link("a", "2"), LinkDel{IVec::from_slice("z")},
                                   set_link("c", "3"), set_link("b", "4"), set_link("d", "5"),
                                   LinkDel{IVec::from_slice("c")}, set_link("e", "6"),
                                   set_link("z", "7")};
  for (const Link& link : links) {
    PageView v = view_of(id);
    Node node = v->content->as_node();
    node.apply_link(link);
    auto r = pc().append_link(id, v, link, node, guard);
    ASSERT_TRUE(r && r->ok());
  }
  const Node expected = view_of(id)->content->as_node();
  // The order of the links decides the result: `z` is deleted and later set to 7, `c` is set and
  // later deleted, and `b` ends with 4, its later value. Merging them in another order could give
  // a different node.
  EXPECT_EQ(expected, leaf({{"a", "2"}, {"b", "4"}, {"d", "5"}, {"e", "6"}, {"z", "7"}}));
  const auto fragments = view_of(id)->fragments;
  // The base and nine links make ten fragments, all of which have to be read back.
  ASSERT_EQ(fragments.size(), 10u);

  page_out(id);
  auto loaded = pc().load_page(id, guard);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((**loaded)->content->as_node(), expected);
  EXPECT_EQ((**loaded)->fragments, fragments);
  EXPECT_EQ(view_of(id).read, (*loaded)->read);  // published for later readers
}

TEST_F(PageCacheTest, LoadRefusesReservedIdsAndFindsNoAbsentOrFreePage) {
  ebr::Guard guard;
  for (PageId id : {kMetaPageId, kCounterPageId, kManifestPageId}) {
    auto r = pc().load_page(id, guard);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              Error::unsupported("you are not able to iterate over the first couple pages, which "
                                 "are reserved for storing metadata and monotonic ID generator "
                                 "info"));
  }
  // An id that was never allocated is a successful answer with no page in it, unlike the reserved
  // ids above, which are an error.
  auto never = pc().load_page(1000, guard);
  ASSERT_TRUE(never.has_value());
  EXPECT_FALSE(never->has_value());
  const PageId id = allocate(leaf({}));
  free(id);
  auto freed = pc().load_page(id, guard);
  ASSERT_TRUE(freed.has_value());
  EXPECT_FALSE(freed->has_value());
}

TEST_F(PageCacheTest, DamagedFragmentIsCorruptionAtItsLocation) {
  const PageId id = allocate(leaf({{"key", "value"}}));
  const FragmentInfo f = view_of(id)->fragments.at(0);
  // The message must be in the file before a byte of it can be altered there.
  ASSERT_TRUE(store_.log().flush().has_value());
  {
    std::fstream db(store_.db_path(), std::ios::in | std::ios::out | std::ios::binary);
    // Aims at the last byte of the message, so the header stays readable and the check value no
    // longer matches. Closing the stream at the end of the block writes the change out before the
    // load.
    db.seekp(static_cast<std::streamoff>(f.location.lid() + f.log_len - 1));
    db.put('X');
  }
  page_out(id);
  ebr::Guard guard;
  auto r = pc().load_page(id, guard);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::corruption(f.location));
  // A failed load publishes nothing: the page stays paged out with its fragments.
  EXPECT_FALSE(view_of(id)->content.has_value());
}

// A message whose check value matches but whose payload does not decode (a
// data tag of 7) is reported as Corruption at the fragment, not a fault.
TEST_F(PageCacheTest, UndecodablePayloadIsCorruptionAtItsLocation) {
  const Node empty = leaf({});
  const PageId id = allocate(empty);
  const FragmentInfo f = view_of(id)->fragments.at(0);
  ASSERT_TRUE(store_.log().flush().has_value());
  const std::size_t payload_len = node_size(empty);
  // The header length is derived as the rest of the message, since the log length covers the
  // header and the payload.
  const std::size_t header_len = f.log_len - payload_len;
  {
    std::fstream db(store_.db_path(), std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> message(f.log_len);
    db.seekg(static_cast<std::streamoff>(f.location.lid()));
    db.read(reinterpret_cast<char*>(message.data()), static_cast<std::streamsize>(message.size()));
    message[header_len + 6] = 7;  // the data tag: 0 leaf, 1 index
    // Recomputes the check value over the altered payload, so the read succeeds and only the
    // decoding of the node can fail.
    seal_message(message, header_len, payload_len);
    db.seekp(static_cast<std::streamoff>(f.location.lid()));
    db.write(reinterpret_cast<const char*>(message.data()),
             static_cast<std::streamsize>(message.size()));
  }
  ASSERT_TRUE(std::holds_alternative<ReadInline>(read_at(f)));  // the check value matches
  page_out(id);
  ebr::Guard guard;
  auto r = pc().load_page(id, guard);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::corruption(f.location));
}

TEST_F(PageCacheTest, MissingBlobFileIsCorruptionAtTheFragment) {
  const PageId id = allocate(leaf_with_value_size(2000));
  const FragmentInfo f = view_of(id)->fragments.at(0);
  ASSERT_TRUE(f.location.is_blob());
  ASSERT_TRUE(store_.log().flush().has_value());
  // The message in the log is intact; just the file it refers to is gone. The error still names
  // the fragment's location in the log.
  ASSERT_TRUE(std::filesystem::remove(store_.blob_path(*f.location.blob())));
  page_out(id);
  ebr::Guard guard;
  auto r = pc().load_page(id, guard);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::corruption(f.location));
}

TEST_F(PageCacheTest, BlobPageReadsBack) {
  const Node big = leaf_with_value_size(3000);
  const PageId id = allocate(big);
  // Without this the load would be answered from memory and the blob file never read.
  page_out(id);
  ebr::Guard guard;
  auto r = pc().load_page(id, guard);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((**r)->content->as_node(), big);
}

// --- recovered pages ---

// The page states an open would recover for the pages of `from`: each page's
// fragments as the snapshot records them.
std::vector<PageState> recovered_states(PageCache& from) {
  std::vector<PageState> states;
  // States are pushed in id order with none left out, because `adopt_recovered` takes the index as
  // the page id. The caller's cache must hold a record for each id below its maximum.
  for (PageId id = 0; id < from.max(); ++id) {
    const PageRecord& r = **from.page_table_get(id);
    // Carries no version, so the fragments of the recovered records start at version 0.
    auto location = [](const FragmentInfo& f) { return Location{f.lsn, f.location, f.log_len}; };
    if (r.is_free()) {
      states.emplace_back(PageFree{r.fragments[0].lsn, r.fragments[0].location});
      continue;
    }
    // The first fragment is the base and the rest are its links in order, the order in which they
    // are merged again.
    PagePresent present{location(r.fragments[0]), {}};
    for (std::size_t i = 1; i < r.fragments.size(); ++i) {
      present.frags.push_back(location(r.fragments[i]));
    }
    states.emplace_back(std::move(present));
  }
  return states;
}

// A page cache over the same log as the fixture's, holding its pages as an
// open would recover them.
class RecoveredPageCacheTest : public PageCacheTest {
 protected:
  // Prepares one page of each kind that recovery handles differently: a base with a link, a single
  // base and a freed page. A second cache then adopts their states.
  void SetUp() override {
    linked_ = allocate(leaf({{"a", "1"}}));
    {
      ebr::Guard guard;
      const Link link{set_link("b", "2")};
      PageView v = view_of(linked_);
      Node node = v->content->as_node();
      node.apply_link(link);
      ASSERT_TRUE(pc().append_link(linked_, v, link, node, guard)->ok());
    }
    single_ = allocate(leaf({{"c", "3"}}));
    freed_ = allocate(leaf({}));
    free(freed_);
    // The second cache reads these pages from the log file, so their messages have to be written
    // out first.
    ASSERT_TRUE(store_.log().flush().has_value());
    recovered_ = std::make_unique<PageCache>(pc().shared_log(), std::uint64_t{1} << 30);
    // The maximum and the states are set before any other use. No record is made for a present
    // page until a test first asks for it.
    recovered_->set_max(pc().max());
    recovered_->adopt_recovered(recovered_states(pc()));
  }
  void TearDown() override {
    // Ends the second cache while the fixture's store and log still exist, then runs what it left
    // to the epoch.
    recovered_.reset();
    ebr::collect();
  }

  PageId linked_ = 0;
  PageId single_ = 0;
  PageId freed_ = 0;
  std::unique_ptr<PageCache> recovered_;
};

TEST_F(RecoveredPageCacheTest, PagesReadBackAsWrittenWithTheirFragments) {
  for (PageId id : {linked_, single_}) {
    ebr::Guard guard;
    auto loaded = recovered_->load_page(id, guard);
    ASSERT_TRUE(loaded && *loaded) << id;
    EXPECT_EQ((**loaded)->content->as_node(), view_of(id)->content->as_node()) << id;
    const auto& got = (**loaded)->fragments;
    const auto& want = view_of(id)->fragments;
    // Fragments are compared field by field without the version, which differs: recovered
    // fragments carry 0, the original ones 1 and up.
    ASSERT_EQ(got.size(), want.size()) << id;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].location, want[i].location) << id;
      EXPECT_EQ(got[i].lsn, want[i].lsn) << id;
      EXPECT_EQ(got[i].log_len, want[i].log_len) << id;
    }
  }
}

TEST_F(RecoveredPageCacheTest, FreePagesAreReusedAndUnknownIdsAreAbsent) {
  ebr::Guard guard;
  // The maximum is the next id never used, so it has neither a record nor a recovered state to
  // build one from.
  EXPECT_FALSE(recovered_->page_table_get(recovered_->max()).has_value());
  auto reused = recovered_->allocate_page(PageContent{leaf({{"d", "4"}})}, guard);
  ASSERT_TRUE(reused.has_value());
  // The free page's id is available straight after adoption, without a collect, as no reader can
  // hold an older view of it.
  EXPECT_EQ(reused->first, freed_);
  auto fresh = recovered_->allocate_page(PageContent{leaf({})}, guard);
  ASSERT_TRUE(fresh.has_value());
  // With the freed id taken, the next page gets the maximum handed over in the setup.
  EXPECT_EQ(fresh->first, pc().max());
}

TEST_F(RecoveredPageCacheTest, PageNeverAskedForIsStillRelocated) {
  // The segment cleaner moves pages that nothing has read since the open.
  const FragmentInfo before = view_of(single_)->fragments[0];
  ebr::Guard guard;
  // The slot is still empty here, so relocating has to build the record from the recovered state,
  // read the page and then rewrite it.
  ASSERT_TRUE(recovered_->relocate_page(single_, segment_of(before), guard).has_value());
  const PageView after = *recovered_->page_table_get(single_);
  ASSERT_EQ(after->fragments.size(), 1u);
  EXPECT_GT(after->fragments[0].lsn, before.lsn);
  // The node is present without a `load_page`, because the relocation read it in to write it out
  // again.
  EXPECT_EQ(after->content->as_node(), leaf({{"c", "3"}}));
}

TEST_F(RecoveredPageCacheTest, ConcurrentFirstAskersShareOneRecord) {
  constexpr int kThreads = 8;
  std::vector<const PageRecord*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ebr::Guard guard;
      // Each thread stores into its own element, so no lock is needed. The pointers are only
      // compared after the join, not followed.
      seen[t] = recovered_->page_table_get(linked_)->read;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

// --- relocation ---

TEST_F(PageCacheTest, RelocationOfAPageOutsideTheSegmentWritesNothing) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  const PageRecord* before = view_of(id).read;
  const Lsn reserved = store_.log().iobufs()->max_reserved_lsn();
  ebr::Guard guard;
  // Offset 50 * 4096 = 204800 lies far beyond what this small log has written, so no fragment of
  // the page can be in that segment.
  ASSERT_TRUE(pc().relocate_page(id, 50 * store_.segment_size(), guard).has_value());
  EXPECT_EQ(view_of(id).read, before);
  // An unchanged reserved position shows that the log was not touched at all, not even by a
  // cancelled message.
  EXPECT_EQ(store_.log().iobufs()->max_reserved_lsn(), reserved);
}

TEST_F(PageCacheTest, RelocationCollapsesBaseAndLinksIntoOneBase) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  ebr::Guard guard;
  for (const Link& link : {Link{set_link("b", "2")}, Link{set_link("c", "3")}}) {
    PageView v = view_of(id);
    Node node = v->content->as_node();
    node.apply_link(link);
    ASSERT_TRUE(pc().append_link(id, v, link, node, guard)->ok());
  }
  const PageView before = view_of(id);
  ASSERT_EQ(before->fragments.size(), 3u);
  // Paged out first, so the relocation must read the base and both links from the log and merge
  // them itself.
  page_out(id);
  ASSERT_TRUE(pc().relocate_page(id, segment_of(before->fragments[0]), guard).has_value());
  const PageView after = view_of(id);
  ASSERT_EQ(after->fragments.size(), 1u);
  // The new base lies after the last link in the log, which puts it outside the history it
  // replaces.
  EXPECT_GT(after->fragments[0].lsn, before->fragments[2].lsn);
  // Three fragments collapse into one, but the version stays 3, since the content is the same.
  EXPECT_EQ(after->version(), before->version());
  EXPECT_EQ(after->content->as_node(), leaf({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  LogRead read = read_at(after->fragments[0]);
  ASSERT_TRUE(std::holds_alternative<ReadInline>(read));
  EXPECT_EQ(std::get<ReadInline>(read).header.kind, MessageKind::InlineNode);
}

TEST_F(PageCacheTest, RelocationOfABlobPageMovesOnlyItsReference) {
  const Node big = leaf_with_value_size(3000);
  const PageId id = allocate(big);
  const PageView before = view_of(id);
  const FragmentInfo old = before->fragments.at(0);
  ASSERT_TRUE(old.location.is_blob());
  const BlobPointer blob = *old.location.blob();
  ASSERT_TRUE(store_.log().flush().has_value());
  // The file's write time is noted so that the end of the test can tell a moved reference from a
  // rewritten blob.
  const auto blob_time = std::filesystem::last_write_time(store_.blob_path(blob));

  ebr::Guard guard;
  ASSERT_TRUE(pc().relocate_page(id, segment_of(old), guard).has_value());
  const PageView after = view_of(id);
  ASSERT_EQ(after->fragments.size(), 1u);
  const FragmentInfo moved = after->fragments[0];
  ASSERT_TRUE(moved.location.is_blob());
  // The new message lies elsewhere in the log but names the same blob, so its lsn and the blob
  // pointer no longer have to match.
  EXPECT_EQ(*moved.location.blob(), blob);
  EXPECT_NE(moved.location.lid(), old.location.lid());
  EXPECT_EQ(moved.version, old.version);
  EXPECT_LT(moved.log_len, 32u);
  EXPECT_EQ(after->content->as_node(), big);
  LogRead read = read_at(moved);
  ASSERT_TRUE(std::holds_alternative<ReadBlob>(read));
  EXPECT_EQ(std::get<ReadBlob>(read).header.len, 8u);
  EXPECT_EQ(std::filesystem::last_write_time(store_.blob_path(blob)), blob_time);

  // Proves that the moved reference can be followed, since the node now has to come from the blob
  // file.
  page_out(id);
  auto loaded = pc().load_page(id, guard);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((**loaded)->content->as_node(), big);
}

TEST_F(PageCacheTest, FreedPageIsRelocatedAsFree) {
  const PageId id = allocate(leaf({{"a", "1"}}));
  free(id);
  const FragmentInfo old = view_of(id)->fragments.at(0);
  ebr::Guard guard;
  ASSERT_TRUE(pc().relocate_page(id, segment_of(old), guard).has_value());
  const PageView after = view_of(id);
  EXPECT_TRUE(after->is_free());
  ASSERT_EQ(after->fragments.size(), 1u);
  EXPECT_GT(after->fragments[0].lsn, old.lsn);
  LogRead read = read_at(after->fragments[0]);
  ASSERT_TRUE(std::holds_alternative<ReadInline>(read));
  // The page is written again as a Free message, so its id stays recorded as free once the old
  // segment is given up.
  EXPECT_EQ(std::get<ReadInline>(read).header.kind, MessageKind::Free);
}

TEST_F(PageCacheTest, MetaAndCounterRelocateWithTheirContent) {
  ebr::Guard guard;
  ASSERT_TRUE(pc().set_tree_root(as_bytes("t"), std::nullopt, 5, guard)->installed);
  // The reserved pages go through `relocate_page` like the others, although `load_page` refuses
  // them.
  for (PageId id : {kMetaPageId, kCounterPageId}) {
    const PageView before = view_of(id);
    ASSERT_TRUE(pc().relocate_page(id, segment_of(before->fragments[0]), guard).has_value());
    const PageView after = view_of(id);
    EXPECT_NE(after.read, before.read);
    EXPECT_EQ(after->version(), before->version());
    EXPECT_EQ(*after->content, *before->content);
    EXPECT_GT(after->fragments[0].lsn, before->fragments[0].lsn);
  }
}

// --- concurrency ---

// Threads increment counters kept in a few pages, through whole-node writes and
// links, while the cache is too small to keep them (page-out and page-in all
// the time) and another thread relocates them. No increment may be lost.
TEST(PageCacheConcurrent, RacingWritersRelocationAndPageOutLoseNoUpdate) {
  TestPageCache store({.segment_size = 4096, .cache_capacity = 256});
  PageCache& pc = store.pc();
  constexpr int kPages = 6;
  constexpr int kThreads = 6;
  constexpr int kIncrements = 150;
  std::vector<PageId> ids;
  {
    ebr::Guard guard;
    for (int i = 0; i < kPages; ++i) {
      ids.push_back(pc.allocate_page(PageContent{leaf({{"n", "0"}})}, guard)->first);
    }
  }
  auto value_of = [](const Node& node) { return std::stoi(node.leaf().values.at(0).to_string()); };

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread relocator([&] {
    std::size_t i = 0;
    while (!stop.load()) {
      // A new guard for each round, so that one long-lived guard does not keep all replaced
      // records from being released.
      ebr::Guard guard;
      const PageId id = ids[i++ % ids.size()];
      auto v = pc.page_table_get(id);
      const LogOffset lid = (*v)->fragments.front().location.lid();
      // Counts errors only: a relocation that finds the page already moved by a writer must still
      // come back as success.
      if (!pc.relocate_page(id, lid - lid % store.segment_size(), guard)) failures++;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      // Seeded with the thread number, so each thread's choice of pages is repeatable although the
      // interleaving is not.
      std::mt19937 rng(t);
      for (int i = 0; i < kIncrements; ++i) {
        const PageId id = ids[rng() % ids.size()];
        // Retries until the increment is in. Each round loads the page again, because after a lost
        // swap the sum must be worked out from the current value and not from the stale one.
        for (;;) {
          ebr::Guard guard;
          auto loaded = pc.load_page(id, guard);
          if (!loaded || !*loaded) {
            failures++;
            return;
          }
          const PageView view = **loaded;
          Node node = view->content->as_node();
          const std::string next = std::to_string(value_of(node) + 1);
          auto write = [&]() -> Result<CasOutcome> {
            // Uses a link on even rounds while the chain has room. At ten fragments, and on odd
            // rounds, the whole node is written, which starts a new chain; keeping that limit is
            // up to the caller.
            if (view->fragments.size() < 10 && (i % 2 == 0)) {
              const Link link = set_link("n", next);
              node.apply_link(link);
              return pc.append_link(id, view, link, std::move(node), guard);
            }
            node.leaf().values.set(0, IVec::from_slice(next));
            return pc.cas_page(id, view, PageContent{std::move(node)}, false, guard);
          };
          auto r = write();
          if (!r) {
            failures++;
            return;
          }
          // A failure here means that another writer changed the content first, so the loop goes
          // round with a fresh view.
          if (r->ok()) break;
        }
      }
    });
  }
  // The writers finish before the relocator is stopped, so pages keep moving for as long as
  // anything is written.
  for (auto& w : writers) w.join();
  stop.store(true);
  relocator.join();
  EXPECT_EQ(failures.load(), 0);

  int total = 0;
  ebr::Guard guard;
  for (PageId id : ids) {
    auto v = pc.load_page(id, guard);
    ASSERT_TRUE(v && *v);
    total += value_of((**v)->content->as_node());
  }
  // Six threads with 150 increments each must add up to 900 over all pages; a lost update lowers
  // the sum and a repeated one raises it.
  EXPECT_EQ(total, kThreads * kIncrements);
}

// Allocation and freeing from many threads never hand one id to two owners.
TEST(PageCacheConcurrent, AllocateAndFreeNeverShareAnId) {
  TestPageCache store;
  PageCache& pc = store.pc();
  std::mutex mu;
  // The ids currently owned by some thread. An insert that finds its id already present means that
  // it was handed out twice.
  std::set<PageId> live;
  std::atomic<int> problems{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::vector<PageId> mine;
      for (int i = 0; i < 200; ++i) {
        ebr::Guard guard;
        // Keeps at least four pages in hand before freeing, then frees in about one round of
        // three. Thread 0 allocates in rounds 0 to 5 and frees first in round 6; adding `t`
        // staggers the threads.
        if (mine.size() < 4 || (i + t) % 3 != 0) {
          auto r = pc.allocate_page(PageContent{leaf({{"t", std::to_string(t)}})}, guard);
          if (!r) {
            problems++;
            continue;
          }
          std::lock_guard lock(mu);
          if (!live.insert(r->first).second) problems++;
          mine.push_back(r->first);
        } else {
          const PageId id = mine.back();
          mine.pop_back();
          {
            std::lock_guard lock(mu);
            // The id leaves the set before the page is freed, so the set never names an id that
            // may already belong to another thread.
            live.erase(id);
          }
          auto r = pc.free_page(id, *pc.page_table_get(id), guard);
          // Nobody else writes a page this thread owns, so a lost swap counts as a problem just
          // like an error.
          if (!r || !r->ok()) problems++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(problems.load(), 0);
}

// A reader that still holds a view of a page keeps its id from being reused.
TEST(PageCacheConcurrent, FreedIdWaitsForEveryReaderThatCouldSeeIt) {
  TestPageCache store;
  PageCache& pc = store.pc();
  PageId id;
  {
    ebr::Guard guard;
    id = pc.allocate_page(PageContent{leaf({{"a", "1"}})}, guard)->first;
  }
  std::promise<void> reading, done;
  std::shared_future<void> done_f = done.get_future().share();
  std::thread reader([&] {
    ebr::Guard guard;
    auto v = pc.load_page(id, guard);
    // Tells the main thread that the guard is pinned and the view taken. The reader then keeps
    // both until `done` is set.
    reading.set_value();
    done_f.wait();
    // The view read before the free is still intact.
    EXPECT_EQ((**v)->content->as_node(), leaf({{"a", "1"}}));
  });
  // The free must not start before the reader is pinned; otherwise the id could rightly be reused
  // and the check below would fail.
  reading.get_future().wait();
  {
    ebr::Guard guard;
    ASSERT_TRUE(pc.free_page(id, *pc.page_table_get(id), guard)->ok());
  }
  // The freeing guard has ended, so only the reader's guard still holds the id back.
  ebr::collect();
  {
    ebr::Guard guard;
    EXPECT_NE(pc.allocate_page(PageContent{leaf({})}, guard)->first, id);
  }
  done.set_value();
  // Joining makes sure that the reader's guard has ended, so the collect that follows can finally
  // release the id.
  reader.join();
  ebr::collect();
  ebr::Guard guard;
  EXPECT_EQ(pc.allocate_page(PageContent{leaf({})}, guard)->first, id);
}

}  // namespace
}  // namespace kovra
