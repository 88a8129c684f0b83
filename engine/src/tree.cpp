// The B-link tree: searching for a leaf, splits, merges and root growth, and the
// single-key reads and writes built on them. See tree.hpp for the protocol and
// its invariants.

#include "tree.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "concurrency_control.hpp"
#include "fatal.hpp"
#include "iter.hpp"
#include "pagecache/iobuf.hpp"
#include "pagecache/logger.hpp"
#include "pagecache/segment.hpp"

namespace kovra {

namespace {

constexpr std::uint64_t kMaxSearchPasses = 1'000'000;

thread_local std::uint64_t leaf_searches = 0;

bool key_below(SearchKey key, const IVec& bound) {
  if (key.infinite) return false;
  return compare_bytes(key.bytes, bound.as_bytes()) == std::strong_ordering::less;
}

// key >= hi, for a non-empty hi.
bool key_at_or_above(SearchKey key, const IVec& hi) {
  if (key.infinite) return true;
  return compare_bytes(key.bytes, hi.as_bytes()) != std::strong_ordering::less;
}

std::string debug_key(SearchKey key) {
  return key.infinite ? std::string("<above every key>") : debug_bytes(key.bytes);
}

// Frees a page that this operation allocated and that never became reachable.
Result<void> free_unreached_page(PageCache& pc, PageId pid, PageView view, ebr::Guard& guard) {
  auto freed = pc.free_page(pid, view, guard);
  if (!freed) return std::unexpected(freed.error());
  if (!freed->ok()) fatal("could not free allocated page");
  return {};
}

// Moves one page out of a segment that is being cleaned, when the segment
// accounting names one. A failure to write the log becomes the store's global
// error, so every later write meets it; a page that could not be read on the
// way (an unreadable fragment) is no reason to stop the store and is dropped.
void relocate_one_page(PageCache& pc, ebr::Guard& guard) {
  const std::shared_ptr<IoBufs>& iobufs = pc.log().iobufs();
  auto next = iobufs->accounting()->cleaner()->pop();
  if (!next) return;
  auto moved = pc.relocate_page(next->first, next->second, guard);
  if (!moved && moved.error().is<Error::Io>()) iobufs->set_global_error(moved.error());
}

}  // namespace

void no_cached_node(PageId pid) {
  fatal(fmt::format("page {} has no cached node to view", pid));
}

namespace pagecache {

Result<CasOutcome> link(PageCache& pc, PageId pid, const View& view, const Link& link,
                        ebr::Guard& guard) {
  return link_node(pc, pid, view, link, view.node->with_link(link), guard);
}

Result<CasOutcome> link_node(PageCache& pc, PageId pid, const View& view, const Link& link,
                             Node node, ebr::Guard& guard) {
  if (view.node_view.read->fragments.size() >= kMaxPageFragments) {
    return replace(pc, pid, view.node_view, std::move(node), guard);
  }
  return pc.append_link(pid, view.node_view, link, std::move(node), guard);
}

Result<CasOutcome> replace(PageCache& pc, PageId pid, PageView view, Node node, ebr::Guard& guard,
                           bool* published) {
  auto swapped = pc.cas_page(pid, view, PageContent{std::move(node)}, false, guard, published);
  // Segment cleaning moves one page per whole-node write, whatever the swap's
  // outcome. Its failure never hides the swap: a split or merge that took
  // effect is reported as such.
  relocate_one_page(pc, guard);
  return swapped;
}

}  // namespace pagecache

Result<std::optional<View>> read_view(TreeRecord& tree, PageId pid, ebr::Guard& guard,
                                      Purpose purpose) {
  PageCache& pc = *tree.page_cache;
  for (;;) {
    auto loaded = pc.load_page(pid, guard);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::optional<View>();
    View view = make_view(pid, **loaded);
    if (view->merging_child) {
      auto merged = merge_child(tree, view, *view->merging_child, guard);
      if (!merged) {
        if (purpose == Purpose::Read) return std::optional<View>(view);
        return std::unexpected(merged.error());
      }
      continue;
    }
    return std::optional<View>(view);
  }
}

Result<View> view_for_key(TreeRecord& tree, SearchKey key, ebr::Guard& guard, Purpose purpose,
                          std::vector<PathStep>* path) {
  PageCache& pc = *tree.page_cache;
  ++leaf_searches;
  std::uint64_t passes = 0;
  // Cleared once a repair failed during a read: from then on the search reads
  // the nodes as they stand (a node being merged still holds every key of its
  // range until its parent lets it go) and writes nothing more.
  bool repairs = true;
  // Whether a failed repair ends the search with its error (a write) or ends
  // the repairs (a read).
  auto failed = [&](const Error&) {
    if (purpose == Purpose::Write) return true;
    repairs = false;
    return false;
  };

restart:
  if (path != nullptr) path->clear();
  PageId cursor = tree.root.load(std::memory_order_acquire);
  PageId root_of_pass = cursor;
  std::optional<View> parent;
  std::optional<View> unsplit_parent;
  bool leftmost = false;

  for (;;) {
    if (++passes >= kMaxSearchPasses) {
      fatal(fmt::format("cannot find pid {} in view_for_key, looking for key {} in tree", cursor,
                        debug_key(key)));
    }
    if (cursor == kRemovedTreeRoot) {
      return std::unexpected(Error::collection_not_found(tree.name.as_string_view()));
    }
    // read_view, with its usual case (a page in memory whose node names no
    // merge) taken here: the view then comes straight from the slot, and is
    // not handed through the optional results.
    PageView page = pc.page_hit(cursor);
    if (page.read == nullptr) {
      auto loaded = pc.load_page_recorded(cursor, guard);
      if (!loaded) return std::unexpected(loaded.error());
      if (!*loaded) goto restart;  // freed under us: a merge moved the range
      page = **loaded;
    }
    View view = make_view(cursor, page);
    if (view->merging_child) {
      auto read = read_view(tree, cursor, guard, repairs ? purpose : Purpose::Read);
      if (!read) return std::unexpected(read.error());
      if (!*read) goto restart;
      view = **read;
    }
    const Node& node = *view;

    if (node.merging_child && repairs) {
      auto merged = merge_child(tree, view, *node.merging_child, guard);
      if (merged) goto restart;
      if (failed(merged.error())) return std::unexpected(merged.error());
    }
    if (node.merging && repairs) goto restart;
    if (key_below(key, node.lo)) goto restart;  // overshot: a merge moved the range

    if (node.needs_split() && repairs) {
      auto split = split_page(tree, view, parent, root_of_pass, guard);
      if (split) goto restart;
      if (failed(split.error())) return std::unexpected(split.error());
    }

    if (!node.hi.empty() && key_at_or_above(key, node.hi)) {
      // A split whose parent step is missing: the key lies to the right.
      if (!node.next) fatal("if our hi bound is not Inf (inity), we should have a right sibling");
      if (parent && !unsplit_parent) unsplit_parent = parent;
      if (!parent && node.lo.empty() && repairs) {
        // The root was split and no new root is there yet.
        if (unsplit_parent) fatal("a root without a parent cannot have an unsplit parent");
        if (cursor != root_of_pass) {
          fatal(fmt::format("page {} has an empty lo and no parent but is not the root {}", cursor,
                            root_of_pass));
        }
        auto grown = grow_root(tree, root_of_pass, *node.next, node.hi, guard);
        if (!grown) {
          if (failed(grown.error())) return std::unexpected(grown.error());
        } else if (*grown) {
          goto restart;
        }
      }
      cursor = *node.next;
      // The parent's position no longer leads to the node at the cursor.
      if (path != nullptr) path->clear();
      continue;
    }

    if (unsplit_parent && repairs) {
      // Repair the parent that lacks this node's separator. A node that is being
      // merged away is left alone: its range goes to its left sibling.
      if (!unsplit_parent->node->merging) {
        std::optional<Node> copy = unsplit_parent->node->with_child(node.lo.as_bytes(), cursor);
        if (!copy) goto restart;
        auto replaced = pagecache::replace(pc, unsplit_parent->pid, unsplit_parent->node_view,
                                           std::move(*copy), guard);
        // Success or a lost swap are both fine: a later search repeats the repair.
        if (!replaced && failed(replaced.error())) return std::unexpected(replaced.error());
      }
    }

    if (node.needs_merge() && parent && !leftmost && repairs) {
      const Node& p = *parent->node;
      if (p.merging_child) {
        fatal(fmt::format("parent {} already names a merging child: {}", parent->pid,
                          debug_string(p)));
      }
      if (!p.merging) {
        auto marked =
            pagecache::link(pc, parent->pid, *parent, ParentMergeIntention{cursor}, guard);
        if (!marked) {
          if (failed(marked.error())) return std::unexpected(marked.error());
        } else if (marked->ok()) {
          auto merged = merge_child(tree, make_view(parent->pid, *marked->view()), cursor, guard);
          if (merged) goto restart;
          if (failed(merged.error())) return std::unexpected(merged.error());
        }
      }
    }

    if (node.is_leaf()) return view;

    const std::size_t position =
        key.infinite ? node.index().pointers.size() - 1 : node.index_position(key.bytes);
    leftmost = position == 0;
    cursor = node.index().pointers[position];
    if (path != nullptr) path->push_back(PathStep{view, position});
    parent = view;
    unsplit_parent.reset();
  }
}

Result<void> split_page(TreeRecord& tree, const View& view, const std::optional<View>& parent,
                        PageId root, ebr::Guard& guard) {
  PageCache& pc = *tree.page_cache;
  auto [left, right] = view->split_in_two();
  const IVec separator = right.lo;

  auto allocated = pc.allocate_page(PageContent{std::move(right)}, guard);
  if (!allocated) return std::unexpected(allocated.error());
  const auto [right_pid, right_view] = *allocated;

  left.next = right_pid;
  auto swapped = pagecache::replace(pc, view.pid, view.node_view, std::move(left), guard);
  if (!swapped) {
    // Whether the left node was published is unknown; the right page is kept,
    // since the left may already point to it (an unreached page only wastes an
    // id).
    return std::unexpected(swapped.error());
  }
  if (!swapped->ok()) {
    // Another writer changed the page first: the right page was never reachable.
    return free_unreached_page(pc, right_pid, right_view, guard);
  }

  if (parent) {
    if (parent->node->merging) return {};  // its range goes to its left sibling
    if (std::optional<Node> copy = parent->node->with_child(separator.as_bytes(), right_pid)) {
      auto added = pagecache::replace(pc, parent->pid, parent->node_view, std::move(*copy), guard);
      if (!added) return std::unexpected(added.error());
      // A lost swap leaves the separator to later searches (they follow next).
    }
    return {};
  }
  auto grown = grow_root(tree, root, right_pid, separator, guard);
  if (!grown) return std::unexpected(grown.error());
  return {};
}

Result<bool> grow_root(TreeRecord& tree, PageId from, PageId to, const IVec& separator,
                       ebr::Guard& guard) {
  PageCache& pc = *tree.page_cache;
  Node root;
  root.data = Index{{IVec(), separator}, {from, to}};
  auto allocated = pc.allocate_page(PageContent{std::move(root)}, guard);
  if (!allocated) return std::unexpected(allocated.error());
  const auto [new_root, new_view] = *allocated;

  auto set = pc.set_tree_root(tree.name.as_bytes(), from, new_root, guard);
  if (!set) return std::unexpected(set.error());
  if (set->installed) {
    PageId expected = from;
    while (!tree.root.compare_exchange_weak(expected, new_root, std::memory_order_acq_rel)) {
      if (expected != from) {
        fatal(fmt::format("the root word moved from {} to {} while the META page took root {}",
                          from, expected, new_root));
      }
    }
    return true;
  }
  auto freed = free_unreached_page(pc, new_root, new_view, guard);
  if (!freed) return std::unexpected(freed.error());
  return false;
}

Result<void> merge_child(TreeRecord& tree, const View& parent, PageId child, ebr::Guard& guard) {
  PageCache& pc = *tree.page_cache;

  // 1. Close the child for further deltas.
  View child_view;
  for (;;) {
    auto read = read_view(tree, child, guard);
    if (!read) return std::unexpected(read.error());
    if (!*read) return {};  // already merged and freed
    if ((*read)->node->merging) {
      child_view = **read;
      break;
    }
    auto capped = pagecache::link(pc, child, **read, ChildMergeCap{}, guard);
    if (!capped) return std::unexpected(capped.error());
    if (capped->ok()) {
      child_view = make_view(child, *capped->view());
      break;
    }
  }

  // 2. The left sibling under the same parent.
  const Index& index = parent->index();
  auto it = std::find(index.pointers.begin(), index.pointers.end(), child);
  if (it == index.pointers.end()) {
    fatal(fmt::format("merging child {} is not a child of {}", child, debug_string(*parent)));
  }
  std::size_t position = static_cast<std::size_t>(it - index.pointers.begin());
  if (position == 0) fatal("merging child must not be the leftmost child of its parent");
  position -= 1;
  PageId cursor = index.pointers[position];

  // 3. Let the left sibling absorb the child's range.
  for (;;) {
    auto read = read_view(tree, cursor, guard);
    if (!read) return std::unexpected(read.error());
    if (!*read) {
      if (position == 0) return {};  // the merge was completed by another thread
      position -= 1;
      cursor = index.pointers[position];
      continue;
    }
    const View left = **read;
    if (left->next == child) {
      Node merged = left->absorb_right(*child_view);
      auto replaced = pagecache::replace(pc, cursor, left.node_view, std::move(merged), guard);
      if (!replaced) return std::unexpected(replaced.error());
      if (replaced->ok()) break;
      continue;  // the sibling changed: read it again
    }
    if (left->hi.empty() || !(left->hi < child_view->lo)) break;  // already absorbed
    if (!left->next) break;
    cursor = *left->next;
  }

  // 4. Confirm at the parent: the child's key and pointer leave it.
  PageView parent_view = parent.node_view;
  for (;;) {
    View current = make_view(parent.pid, parent_view);
    auto confirmed = pagecache::link(pc, parent.pid, current, ParentMergeConfirm{}, guard);
    if (!confirmed) return std::unexpected(confirmed.error());
    if (confirmed->ok()) break;
    // The parent changed: read it as it is (not through read_view, which would
    // start completing this very merge again).
    auto loaded = pc.load_page(parent.pid, guard);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return {};
    const Node& now = (*loaded)->read->content->as_node();
    if (now.merging_child != child) return {};  // another thread finished it
    parent_view = **loaded;
  }

  // 5. Free the child's page.
  auto freed = pc.free_page(child, child_view.node_view, guard);
  if (!freed) return std::unexpected(freed.error());
  if (!freed->ok()) {
    fatal(
        "somehow the merging child was reused before all threads that witnessed its previous "
        "merge have left their epoch");
  }
  return {};
}

Result<std::optional<IVec>> read_key(TreeRecord& tree, Bytes key, ebr::Guard& guard) {
  auto leaf = view_for_key(tree, key, guard, Purpose::Read);
  if (!leaf) return std::unexpected(leaf.error());
  const IVec* value = (*leaf)->leaf_value_for_key(key);
  if (value == nullptr) return std::optional<IVec>();
  return std::optional<IVec>(*value);
}

namespace {

// The leaf that view_for_key gave for a write must hold the key's place.
void check_leaf_holds(const Node& node, Bytes key) {
  if (compare_bytes(key, node.lo.as_bytes()) == std::strong_ordering::less) {
    fatal(fmt::format("view_for_key returned a leaf above key {}: {}", debug_bytes(key),
                      debug_string(node)));
  }
  if (!node.hi.empty() && !key_below(SearchKey{key, false}, node.hi)) {
    fatal(fmt::format("view_for_key returned a leaf below key {}: {}", debug_bytes(key),
                      debug_string(node)));
  }
}

}  // namespace

Result<WriteAttempt> write_key(TreeRecord& tree, Bytes key, const std::optional<IVec>& value,
                               ebr::Guard& guard) {
  auto found = view_for_key(tree, key, guard);
  if (!found) return std::unexpected(found.error());
  const View& leaf = *found;
  const Node& node = *leaf;
  check_leaf_holds(node, key);

  // The new record copies the page's list of fragments: memory is asked for
  // it while the leaf is searched.
  const auto& fragments = leaf.node_view.read->fragments;
  const auto* list = reinterpret_cast<const char*>(fragments.data());
  for (std::size_t off = 0; off < fragments.size() * sizeof(FragmentInfo); off += 64) {
    __builtin_prefetch(list + off);
  }
  const LeafPosition at = node.leaf_position(key);
  IVec stored;
  std::optional<IVec> previous;
  if (at.found) {
    stored = node.leaf().keys[at.pos];
    previous = node.leaf().values[at.pos];
  } else {
    stored = IVec::from_slice(key.subspan(node.prefix_len));
  }

  if (previous.has_value() == value.has_value() && (!value || *previous == *value)) {
    return WriteAttempt{false, std::move(previous)};  // unchanged: nothing to write
  }

  tree.writes.fetch_add(1, std::memory_order_acq_rel);
  Link delta = value ? Link(LinkSet{std::move(stored), *value}) : Link(LinkDel{std::move(stored)});
  // The leaf was searched for the key above: the new node is made at that
  // position, not searched for again.
  auto linked = pagecache::link_node(*tree.page_cache, leaf.pid, leaf, delta,
                                     node.with_link(delta, at), guard);
  if (!linked) return std::unexpected(linked.error());
  if (!linked->ok()) return WriteAttempt{true, std::nullopt};
  return WriteAttempt{false, std::move(previous)};
}

Result<std::optional<IVec>> write_key_until_done(TreeRecord& tree, Bytes key,
                                                 const std::optional<IVec>& value,
                                                 ebr::Guard& guard) {
  for (;;) {
    auto attempt = write_key(tree, key, value, guard);
    if (!attempt) return std::unexpected(attempt.error());
    if (!attempt->retry) return std::move(attempt->previous);
  }
}

namespace {

// What one leaf's share of write_sorted gathers before its swap, kept per
// thread, so that a batch's writes ask the allocator for none of it.
struct LeafRun {
  std::vector<Link> links;
  std::vector<LeafPosition> positions;
  std::vector<LeafChange> changes;

  void clear() {
    links.clear();
    positions.clear();
    changes.clear();
  }
};
thread_local LeafRun leaf_run;

// The stored form of a key that is new to a leaf: the key without the leaf's
// prefix, held in the value itself when short enough, else a window on the
// caller's key (its bytes are not copied).
IVec stored_key(const IVec& key, std::size_t prefix_len) {
  const std::size_t len = key.size() - prefix_len;
  if (len <= IVec::kInlineMax) return IVec::from_slice(key.as_bytes().subspan(prefix_len));
  return key.subslice(prefix_len, len);
}

// One leaf's share of write_sorted, from writes[0] on. `made` is set to the
// number of writes whose changes are in the tree: those the leaf took once
// its new node is in (or when none of them changes anything), and none when
// the swap was lost, so that they are tried again from a new search.
Result<void> write_leaf(TreeRecord& tree, std::span<const KeyWrite> writes,
                        std::span<std::optional<IVec>> previous, std::size_t& made,
                        ebr::Guard& guard) {
  made = 0;
  auto found = view_for_key(tree, writes[0].key->as_bytes(), guard);
  if (!found) return std::unexpected(found.error());
  const View& leaf = *found;
  const Node& node = *leaf;
  check_leaf_holds(node, writes[0].key->as_bytes());
  const Leaf& entries = node.leaf();

  LeafRun& run = leaf_run;
  run.clear();
  std::size_t size = node.size();
  std::size_t taken = 0;
  for (; taken < writes.size(); ++taken) {
    const Bytes key = writes[taken].key->as_bytes();
    if (taken != 0 && !node.hi.empty() && !key_below(SearchKey{key, false}, node.hi)) break;
    const std::optional<IVec>& value = *writes[taken].value;
    const LeafPosition at = node.leaf_position(key);
    std::optional<IVec> before;
    if (at.found) before = entries.values[at.pos];
    if (before.has_value() == value.has_value() && (!value || *before == *value)) {
      previous[taken] = std::move(before);  // unchanged: nothing to write
      continue;
    }
    // A leaf at the split size takes no more keys: the next search splits it
    // first, as it does before a single write.
    if (!at.found && value && size > kLeafSplitAbove && taken != 0) break;
    IVec stored = at.found ? entries.keys[at.pos] : stored_key(*writes[taken].key, node.prefix_len);
    run.links.push_back(value ? Link(LinkSet{std::move(stored), *value})
                              : Link(LinkDel{std::move(stored)}));
    run.positions.push_back(at);
    previous[taken] = std::move(before);
    if (!at.found) {
      ++size;
    } else if (!value) {
      --size;
    }
  }
  if (run.links.empty()) {
    made = taken;
    return {};
  }

  for (std::size_t i = 0; i < run.links.size(); ++i) {
    if (auto* set = std::get_if<LinkSet>(&run.links[i])) {
      run.changes.push_back(LeafChange{run.positions[i], &set->key, &set->value});
    } else {
      run.changes.push_back(LeafChange{run.positions[i], &std::get<LinkDel>(run.links[i]).key});
    }
  }
  tree.writes.fetch_add(run.links.size(), std::memory_order_acq_rel);
  Node fresh = node.with_changes(run.changes);
  PageCache& pc = *tree.page_cache;
  const std::size_t fragments = leaf.node_view.read->fragments.size();
  bool published = false;
  // The page's chain stays within kMaxPageFragments, as with single writes.
  auto swapped =
      fragments + run.links.size() <= kMaxPageFragments
          ? pc.append_links(leaf.pid, leaf.node_view, run.links, std::move(fresh), guard,
                            &published)
          : pagecache::replace(pc, leaf.pid, leaf.node_view, std::move(fresh), guard, &published);
  run.clear();
  if (published) made = taken;
  if (!swapped) return std::unexpected(swapped.error());
  return {};
}

}  // namespace

Result<void> write_sorted(TreeRecord& tree, std::span<const KeyWrite> writes,
                          std::span<std::optional<IVec>> previous, std::size_t& done,
                          ebr::Guard& guard) {
  done = 0;
  while (done < writes.size()) {
    std::size_t made = 0;
    auto written = write_leaf(tree, writes.subspan(done), previous.subspan(done), made, guard);
    done += made;
    if (!written) return written;
  }
  return {};
}

std::uint64_t leaf_searches_on_this_thread() {
  return leaf_searches;
}

std::string debug_tree(TreeRecord& tree) {
  ebr::Guard guard;
  PageCache& pc = *tree.page_cache;
  std::string out = "Tree: \n\t" + pc.debug_string();
  PageId level_start = tree.root.load(std::memory_order_acquire);
  for (int level = 0;; ++level) {
    out += level == 0 ? "\tlevel 0:\n" : fmt::format("\n\tlevel {}:\n", level);
    std::optional<PageId> cursor = level_start;
    std::optional<PageId> first_child;
    bool leaf_level = false;
    while (cursor) {
      auto loaded = pc.load_page(*cursor, guard);
      if (!loaded || !*loaded) return out;
      const PageContent& content = *(*loaded)->read->content;
      if (!content.is_node()) {
        fatal(fmt::format("pagecache returned non-base node: {}", debug_string(content)));
      }
      const Node& node = content.as_node();
      out += fmt::format("\t\t{}: {}\n", *cursor, debug_string(node));
      if (cursor == level_start) {
        leaf_level = node.is_leaf();
        if (!leaf_level) {
          if (node.index().pointers.empty()) fatal("trying to debug print empty index node");
          first_child = node.index().pointers.front();
        }
      }
      cursor = node.next;
    }
    if (leaf_level || !first_child) return out;
    level_start = *first_child;
  }
}

// ---- the public handle ----

Tree::Tree(std::shared_ptr<TreeRecord> record) : record_(std::move(record)) {}

IVec Tree::name() const {
  return record_->name;
}

std::uint64_t Tree::write_count() const {
  return record_->writes.load(std::memory_order_acquire);
}

Result<std::optional<IVec>> Tree::get(std::string_view key) const {
  return get(std::span<const std::uint8_t>(as_bytes(key)));
}

Result<std::optional<IVec>> Tree::get(std::span<const std::uint8_t> key) const {
  ebr::Guard guard;
  auto cc = concurrency_read();
  return read_key(*record_, key, guard);
}

Result<std::optional<IVec>> Tree::insert(std::string_view key, std::string_view value) const {
  ebr::Guard guard;
  auto cc = concurrency_read();
  return write_key_until_done(*record_, as_bytes(key), IVec::from_slice(value), guard);
}

Result<std::optional<IVec>> Tree::insert(std::span<const std::uint8_t> key,
                                         std::vector<std::uint8_t>&& value) const {
  ebr::Guard guard;
  auto cc = concurrency_read();
  return write_key_until_done(*record_, key, IVec::from_vec(std::move(value)), guard);
}

Result<std::optional<IVec>> Tree::remove(std::string_view key) const {
  return remove(std::span<const std::uint8_t>(as_bytes(key)));
}

Result<std::optional<IVec>> Tree::remove(std::span<const std::uint8_t> key) const {
  ebr::Guard guard;
  auto cc = concurrency_read();
  return write_key_until_done(*record_, key, std::nullopt, guard);
}

Result<void> Tree::clear() const {
  Iter it = iter();
  while (auto item = it.next()) {
    if (!*item) return std::unexpected(item->error());
    const IVec key = std::move((*item)->first);
    ebr::Guard guard;
    auto cc = concurrency_read();
    auto removed = write_key_until_done(*record_, key.as_bytes(), std::nullopt, guard);
    if (!removed) return std::unexpected(removed.error());
  }
  return {};
}

}  // namespace kovra
