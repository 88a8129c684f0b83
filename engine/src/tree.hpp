#pragma once
// The lock-free B-link tree over the page cache.
//
// A tree is a record (TreeRecord) naming its root page; every node lives in a
// page of the page cache and no lock protects it. Every change of a page is one
// compare-and-swap of its slot: a delta appended (pagecache::link) or a whole
// node installed (pagecache::replace). Structure changes take several swaps:
//   split  right page allocated, left node replaced with next -> right page,
//          separator added to the parent (or a new root grown);
//   merge  parent marked (ParentMergeIntention), child closed (ChildMergeCap),
//          left sibling absorbs the child, parent confirmed
//          (ParentMergeConfirm), child page freed.
// Between the steps other threads see the tree half-changed, and every search
// (view_for_key) that meets an unfinished step completes it or works around it.
//
// Invariants:
// - a node's range is [lo, hi); a key at or above hi of a node whose parent
//   lacks the separator is found by following next (the B-link rule);
// - a node is only merged into its left sibling under the same parent, so the
//   leftmost child of an index node is never merged;
// - a node marked merging takes no further delta;
// - the in-memory root word changes only in grow_root, after the META page
//   took the new root; 2^64 - 1 means the tree was removed.
//
// Thread safety: every function here may run on any thread, concurrently on the
// same tree, each caller holding its own epoch guard. Views and the nodes they
// point to stay valid while that guard is held.

#include <kovra/kovra.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ebr.hpp"
#include "node.hpp"
#include "pagecache/pagecache.hpp"

namespace kovra {

// The root word of a removed tree.
inline constexpr PageId kRemovedTreeRoot = UINT64_MAX;

// A page whose fragments reach this count takes its next delta as a whole-node
// replace, so that a read never combines more than this many messages.
inline constexpr std::size_t kMaxPageFragments = 10;

// The shared record of one named tree.
struct TreeRecord {
  TreeRecord(IVec name, PageId root, std::shared_ptr<PageCache> page_cache,
             std::shared_ptr<void> context = nullptr)
      : name(std::move(name)),
        root(root),
        page_cache(std::move(page_cache)),
        context(std::move(context)) {}

  const IVec name;
  std::atomic<PageId> root;
  const std::shared_ptr<PageCache> page_cache;
  // Whatever else of the open store the tree keeps alive (set by the opener).
  const std::shared_ptr<void> context;
  // Moves on before every change of a key is tried (write_key), so that a
  // reader that saw a count and sees it again knows no key changed between;
  // a failed or retried attempt moves it too. Never stored.
  std::atomic<std::uint64_t> writes{0};
};

// What a reader holds of one page: the id, the page cache's view (the expected
// value of a later swap) and its node.
struct View {
  PageId pid = 0;
  PageView node_view;
  const Node* node = nullptr;

  const Node& operator*() const { return *node; }
  const Node* operator->() const { return node; }
};

// A view of a record that holds a node. Inline: every level of every search
// makes one.
[[noreturn]] void no_cached_node(PageId pid);
inline View make_view(PageId pid, PageView view) {
  if (view.read == nullptr || !view.read->content) [[unlikely]] no_cached_node(pid);
  if (const Node* node = std::get_if<Node>(&view.read->content->value)) [[likely]] {
    return View{pid, view, node};
  }
  return View{pid, view, &view.read->content->as_node()};  // a fault: not a node
}

// A search key: bytes, or a key above every key (to find the rightmost leaf).
struct SearchKey {
  Bytes bytes;
  bool infinite = false;

  static SearchKey above_all() { return {{}, true}; }
};

// Who searches: a write must leave the tree able to take its delta, so every
// repair on its way (split, merge, separator, new root) must succeed or the
// write fails. A read only needs the keys as they are: a repair that cannot be
// written (a full or read-only disk) is skipped, and the search goes on over
// the nodes as they stand.
enum class Purpose : std::uint8_t { Write, Read };

// One index node on the way down to a leaf: its view and the position of the
// child the search took.
struct PathStep {
  View view;
  std::size_t index = 0;
};

// The leaf whose range holds `key`. Completes or triggers splits, merges and
// root growth on its way. With `path`, also the index nodes it came down
// through, the leaf's parent last; a level where the search had to follow a
// right sibling cuts the path there, so it may start below the root.
[[nodiscard]] Result<View> view_for_key(TreeRecord& tree, SearchKey key, ebr::Guard& guard,
                                        Purpose purpose = Purpose::Write,
                                        std::vector<PathStep>* path = nullptr);
[[nodiscard]] inline Result<View> view_for_key(TreeRecord& tree, Bytes key, ebr::Guard& guard,
                                               Purpose purpose = Purpose::Write) {
  return view_for_key(tree, SearchKey{key, false}, guard, purpose);
}

// The page's view, completing a merge that the node names first; none when the
// page is freed. For a read, a merge that cannot be completed leaves the view
// as it is.
[[nodiscard]] Result<std::optional<View>> read_view(TreeRecord& tree, PageId pid, ebr::Guard& guard,
                                                    Purpose purpose = Purpose::Write);

[[nodiscard]] Result<void> split_page(TreeRecord& tree, const View& view,
                                      const std::optional<View>& parent, PageId root,
                                      ebr::Guard& guard);
[[nodiscard]] Result<bool> grow_root(TreeRecord& tree, PageId from, PageId to,
                                     const IVec& separator, ebr::Guard& guard);
[[nodiscard]] Result<void> merge_child(TreeRecord& tree, const View& parent, PageId child,
                                       ebr::Guard& guard);

// The two ways the tree changes a page.
namespace pagecache {
// Appends `link` to the page (or, at kMaxPageFragments fragments, installs the
// node with the link applied as a whole).
[[nodiscard]] Result<CasOutcome> link(PageCache& pc, PageId pid, const View& view, const Link& link,
                                      ebr::Guard& guard);
// link, with `node` the page's node with the link already applied.
[[nodiscard]] Result<CasOutcome> link_node(PageCache& pc, PageId pid, const View& view,
                                           const Link& link, Node node, ebr::Guard& guard);
// Installs `node` as the page's new base, then lets segment cleaning move one
// page. The result is that of the swap: an error of the cleaning step never
// turns a swap that took effect into a failure. `published` as for cas_page.
[[nodiscard]] Result<CasOutcome> replace(PageCache& pc, PageId pid, PageView view, Node node,
                                         ebr::Guard& guard, bool* published = nullptr);
}  // namespace pagecache

// One read of a key.
[[nodiscard]] Result<std::optional<IVec>> read_key(TreeRecord& tree, Bytes key, ebr::Guard& guard);

// The result of one write attempt: the previous value, or the retry mark (the
// leaf changed between the search and the swap).
struct WriteAttempt {
  bool retry = false;
  std::optional<IVec> previous;
};

// One attempt to set (`value` present) or remove (absent) a key. A value equal
// to the stored one writes nothing.
[[nodiscard]] Result<WriteAttempt> write_key(TreeRecord& tree, Bytes key,
                                             const std::optional<IVec>& value, ebr::Guard& guard);

// write_key repeated until it is not the retry mark.
[[nodiscard]] Result<std::optional<IVec>> write_key_until_done(TreeRecord& tree, Bytes key,
                                                               const std::optional<IVec>& value,
                                                               ebr::Guard& guard);

// One key write for write_sorted: the key and the new value (none: remove),
// both the caller's, living until the call returns.
struct KeyWrite {
  const IVec* key = nullptr;
  const std::optional<IVec>* value = nullptr;
};

// Writes `writes` (in ascending key order, each key once) leaf by leaf: one
// search finds the leaf of the first key not yet written, and one new node of
// that leaf, published in one swap, takes every later key of its range, up
// to the size at which the next search splits it. A leaf's changes are logged
// as the deltas that write_key logs for each of them (a whole node instead
// once the page would pass kMaxPageFragments). A value equal to the stored
// one, or the removal of an absent key, writes nothing. `previous[i]` gets
// the value that writes[i] replaced. `done` always ends as the number of
// writes at the front whose changes are in the tree (all of them on
// success), so that the caller can take those back after an error.
//
// Each leaf's changes are one swap: a reader on another thread sees all of
// them or none, but may see one leaf's changes and not the next one's (a
// batch holds the gate's exclusive side to keep readers out meanwhile).
[[nodiscard]] Result<void> write_sorted(TreeRecord& tree, std::span<const KeyWrite> writes,
                                        std::span<std::optional<IVec>> previous,
                                        std::size_t& done, ebr::Guard& guard);

// The searches for a leaf (view_for_key) made on the calling thread so far:
// what a test counts to see how much work a write took.
std::uint64_t leaf_searches_on_this_thread();

// "Tree: \n\t" + the page cache's debug form + the levels from the root down.
std::string debug_tree(TreeRecord& tree);

}  // namespace kovra
