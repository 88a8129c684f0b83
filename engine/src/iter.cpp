// Iteration over a tree in both directions. See iter.hpp.

#include "iter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "concurrency_control.hpp"
#include "ebr.hpp"
#include "fatal.hpp"

namespace kovra {

namespace {

constexpr std::uint64_t kMaxIterPasses = 1'000'000;

using Item = Iter::Item;
using ViewItem = Iter::ViewItem;
using EntryView = Iter::EntryView;

bool bounds_crossed(const IterState& s) {
  if (s.lo.kind == Bound::Kind::Unbounded || s.hi.kind == Bound::Kind::Unbounded) return false;
  return s.lo.key > s.hi.key;
}

// Position of `key` among the stored keys: the match, or the insertion point.
std::pair<bool, std::size_t> search(std::span<const IVec> keys, Bytes key) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key, [](const IVec& a, Bytes b) {
    return compare_bytes(a.as_bytes(), b) == std::strong_ordering::less;
  });
  const bool found = it != keys.end() && compare_bytes(it->as_bytes(), key) == 0;
  return {found, static_cast<std::size_t>(it - keys.begin())};
}

// Whether the stored key `stored` of `leaf` is the full key `key`.
bool is_key(const Node& leaf, const IVec& stored, const IVec& key) {
  const Bytes k = key.as_bytes();
  if (k.size() < leaf.prefix_len) return false;
  if (compare_bytes(k.first(leaf.prefix_len), leaf.prefix()) != 0) return false;
  return compare_bytes(stored.as_bytes(), k.subspan(leaf.prefix_len)) == 0;
}

// The full key of entry i of a leaf, against `key`, without building it.
std::strong_ordering compare_entry(const Node& leaf, std::size_t i, Bytes key) {
  const Bytes prefix = leaf.prefix();
  const Bytes stored = leaf.leaf().keys[i].as_bytes();
  if (key.size() < prefix.size()) {
    const auto c = compare_bytes(prefix.first(key.size()), key);
    return c != 0 ? c : std::strong_ordering::greater;
  }
  const auto c = compare_bytes(prefix, key.first(prefix.size()));
  if (c != 0) return c;
  return compare_bytes(stored, key.subspan(prefix.size()));
}

// The upper bound allows entry i of the leaf.
bool below_upper(const Bound& hi, const Node& leaf, std::size_t i) {
  switch (hi.kind) {
    case Bound::Kind::Unbounded:
      return true;
    case Bound::Kind::Included:
      return compare_entry(leaf, i, hi.key.as_bytes()) != std::strong_ordering::greater;
    case Bound::Kind::Excluded:
      return compare_entry(leaf, i, hi.key.as_bytes()) == std::strong_ordering::less;
  }
  return false;
}

// The lower bound allows entry i of the leaf.
bool above_lower(const Bound& lo, const Node& leaf, std::size_t i) {
  switch (lo.kind) {
    case Bound::Kind::Unbounded:
      return true;
    case Bound::Kind::Included:
      // The empty key, where every scan starts, is below every key.
      return lo.key.empty() ||
             compare_entry(leaf, i, lo.key.as_bytes()) != std::strong_ordering::less;
    case Bound::Kind::Excluded:
      return compare_entry(leaf, i, lo.key.as_bytes()) == std::strong_ordering::greater;
  }
  return false;
}

IVec full_key(const Node& leaf, std::size_t i) {
  const IVec& stored = leaf.leaf().keys[i];
  if (leaf.prefix_len == 0) return stored;
  return IVec::from_parts(leaf.prefix(), stored.as_bytes());
}

Place place_of(const View& view, std::size_t index) {
  return Place{RecordRef(view.node_view.read), view.node, view.pid, index, view.node_view.entry};
}

// Makes `place` the held leaf.
void hold(IterState& s, Place place) {
  s.place = std::move(place);
  s.key_node = nullptr;
  s.step_count = 0;
  s.step_back = false;
}

// Copies the kInlineMax inline bytes of an Inline value whole, whatever its
// length, in two fixed moves instead of a call: those past its length are
// unused, but there.
[[gnu::always_inline]] inline void copy_inline_whole(std::uint8_t* out,
                                                     const std::uint8_t* inline_bytes) {
  static_assert(IVec::kInlineMax > 16 && IVec::kInlineMax <= 32);
  std::memcpy(out, inline_bytes, 16);
  std::memcpy(out + IVec::kInlineMax - 16, inline_bytes + IVec::kInlineMax - 16, 16);
}

// Whether a lower bound lets every key through.
bool whole_below(const Bound& lo) {
  return lo.kind == Bound::Kind::Unbounded || (lo.kind == Bound::Kind::Included && lo.key.empty());
}

// Sets the fields of the steps inside the held leaf (see IterState) from the
// place, the direction and the bounds as they are after a step.
inline void arm(IterState& s) {
  s.step_count = 0;
  s.step_back = false;
  if (s.place && (s.forward ? s.hi.kind == Bound::Kind::Unbounded : whole_below(s.lo))) {
    const Node& node = *s.place->node;
    const Leaf& leaf = node.leaf();
    s.step_keys = leaf.keys.data();
    s.step_values = leaf.values.data();
    if (s.forward) {
      s.step_count = leaf.keys.size();
    } else {
      s.step_back = true;
    }
    s.step_prefix = node.prefix_len;
    s.step_short = node.prefix_len != 0 && node.prefix_len + IVec::kInlineMax <= s.key_short.size();
    if (s.step_short) {
      const Bytes lo = node.lo.as_bytes();
      if (node.lo.form() == IVec::Form::Inline) {
        // A short lo (as a split's separator mostly is) is copied whole; the
        // steps write the keys over what lies past the prefix.
        copy_inline_whole(s.key_short.data(), lo.data());
      } else {
        std::memcpy(s.key_short.data(), lo.data(), node.prefix_len);
      }
      s.key_node = &node;
      s.key_out = s.key_short.data();
    }
  }
}

// ---- hints to the memory ----

void prefetch_bytes(const void* p, std::size_t len) {
  const auto* b = static_cast<const char*>(p);
  for (std::size_t off = 0; off < len; off += 64) __builtin_prefetch(b + off);
}

// The record of a page as its slot holds it now, asked for. Under a guard.
void prefetch_record(PageCache& pc, PageId pid) {
  if (auto view = pc.page_table_get(pid)) prefetch_bytes(view->read, sizeof(PageRecord));
}

// The node a record holds in memory, or null.
const Node* node_of(const PageRecord& record) {
  if (!record.content) return nullptr;
  return std::get_if<Node>(&record.content->value);
}

// The leaf a page holds in memory now, with its record, or null. Under a guard.
std::pair<const PageRecord*, const Node*> cached_leaf(PageCache& pc, PageId pid) {
  auto view = pc.page_table_get(pid);
  if (!view) return {nullptr, nullptr};
  const Node* node = node_of(*view->read);
  if (node == nullptr || !node->is_leaf()) return {nullptr, nullptr};
  return {view->read, node};
}

// The bytes of a bound, when they sit in a buffer of their own whose address
// the value holds (short ones are inside the node; the other remote form
// would need a read to find them).
void prefetch_bound(const IVec& bound) {
  if (bound.form() == IVec::Form::Shared) __builtin_prefetch(bound.data());
}

// What the step that reaches a leaf reads of it: the bound it is checked by
// and its entries. The values are as many as the keys: the values' own count
// is not read, as it lies in the very block being asked for and would make
// the hint wait for it.
void prefetch_leaf(const Node& leaf, bool forward) {
  prefetch_bound(forward ? leaf.lo : leaf.hi);
  const Leaf& d = leaf.leaf();
  const auto* keys = reinterpret_cast<const char*>(d.keys.data());
  const auto* values = reinterpret_cast<const char*>(d.values.data());
  const std::size_t bytes = d.keys.size() * sizeof(IVec);
  for (std::size_t off = 0; off < bytes; off += 64) {
    __builtin_prefetch(keys + off);
    __builtin_prefetch(values + off);
  }
}

// On entering `leaf` going forward: what the step into the leaf after it
// reads there (its record was asked for by the previous leaf change) and the
// record of the one after that, so that each arrives while the leaves before
// it are read.
void prefetch_right(PageCache& pc, const Node& leaf) {
  if (!leaf.next) return;
  prefetch_bound(leaf.hi);  // compared with the next leaf's lo when leaving
  const auto [record, near] = cached_leaf(pc, *leaf.next);
  if (near == nullptr) {
    prefetch_record(pc, *leaf.next);
    return;
  }
  prefetch_leaf(*near, true);
  if (near->next) prefetch_record(pc, *near->next);
}

// a == b, inline: every leaf change compares two bounds. A split gives the
// left leaf's hi and the right one's lo the same buffer, whose bytes then need
// no reading.
bool same_bytes(const IVec& a, const IVec& b) {
  const Bytes x = a.as_bytes();
  const Bytes y = b.as_bytes();
  if (x.data() == y.data() && x.size() == y.size()) return true;
  return compare_bytes(x, y) == 0;
}

// Whether the held record is still its page's current one: then everything
// it says (its links, its children) is what the tree says now. The record
// itself, usually; else one of the same version (the page was moved in the
// log, paged out or in). The versions live in the records' fragment lists,
// which the usual case does not read.
bool still_current(PageCache& pc, const Place& place) {
  auto view = pc.page_table_get(place.pid);
  if (!view) return false;
  return view->read == place.record.get() || view->read->version() == place.record->version();
}

// The node of a page read under `guard`, as a place; none when the page is
// free or does not hold a node that may be read as it is. Without `fill`, as
// PageCache::read_page_uncached reads it (the place may then hold a record
// of its own, which its slot never holds).
Result<std::optional<Place>> read_place(PageCache& pc, PageId pid, ebr::Guard& guard, bool fill) {
  if (!fill) {
    auto read = pc.read_page_uncached(pid);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::optional<Place>();
    const Node* node = node_of(**read);
    if (node == nullptr) node = &(*read)->content->as_node();  // a fault: not a node
    if (node->merging) return std::optional<Place>();
    return std::optional<Place>(Place{std::move(*read), node, pid, 0, &pc.page_table_slot(pid)});
  }
  // load_page, its usual case inline (see PageCache::page_hit).
  PageView page = pc.page_hit(pid);
  if (page.read == nullptr) {
    auto loaded = pc.load_page_recorded(pid, guard);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::optional<Place>();
    page = **loaded;
  }
  const PageRecord* record = page.read;
  const Node* node = node_of(*record);
  if (node == nullptr) node = &record->content->as_node();  // a fault: not a node
  if (node->merging) return std::optional<Place>();
  return std::optional<Place>(Place{RecordRef(record), node, pid, 0, page.entry});
}

// The leaf to the right of `leaf`, by its link; none when the link cannot be
// trusted (the leaf changed since it was read, or the page there does not
// start where the leaf ends).
Result<std::optional<Place>> right_sibling(PageCache& pc, const Place& leaf, ebr::Guard& guard,
                                           bool fill) {
  const Node& node = *leaf.node;
  if (!node.next || !still_current(pc, leaf)) return std::optional<Place>();
  auto next = read_place(pc, *node.next, guard, fill);
  if (!next || !*next) return next;
  const Node& right = *(*next)->node;
  if (!right.is_leaf() || !same_bytes(right.lo, node.hi)) return std::optional<Place>();
  return next;
}

// Lets go of the leaves held ahead.
void drop_ahead(IterState& s) {
  for (std::size_t i = s.ahead_next; i < s.ahead_end; ++i) s.ahead[i] = Place{};
  s.ahead_next = 0;
  s.ahead_end = 0;
}

// Spells out the bound that the place stands for and gives the place up.
void settle(IterState& s) {
  s.step_count = 0;
  s.step_back = false;
  drop_ahead(s);
  s.parent.reset();
  s.parent_next.reset();
  if (!s.place) return;
  IVec key = full_key(*s.place->node, s.place->index);
  (s.forward ? s.lo : s.hi) = Bound::excluded(std::move(key));
  s.place.reset();
  s.key_node = nullptr;
}

// Whether the held record is still its page's current one, by its slot: no
// guard is needed, as the record is only compared, and it is never reused
// while it is counted.
inline bool is_current(PageCache& pc, const Place& place) {
  const auto& slot = place.slot != nullptr ? *place.slot : pc.page_table_slot(place.pid);
  return slot.load(std::memory_order_acquire) == place.record.get();
}

// ---- leaves held ahead (forward) ----

// The leaf a page holds in memory, read under `guard`; none when the page is
// not in memory (no file is read for a leaf not reached yet), is free, or
// holds no leaf that may be read as it is. Without `fill`, no access is
// recorded.
std::optional<std::pair<PageView, const Node*>> cached_leaf_view(PageCache& pc, PageId pid,
                                                                 ebr::Guard& guard, bool fill) {
  PageView page = fill ? pc.page_hit(pid) : PageView{};
  if (!fill) {
    auto current = pc.page_table_get(pid);
    if (!current || !current->read->content || current->read->is_free()) return std::nullopt;
    page = *current;
  } else if (page.read == nullptr) {
    // A hit to record, or a page not in memory: only the first is read.
    auto current = pc.page_table_get(pid);
    if (!current || !current->read->content || current->read->is_free()) return std::nullopt;
    auto loaded = pc.load_page_recorded(pid, guard);
    if (!loaded || !*loaded) return std::nullopt;
    page = **loaded;
  }
  const Node* node = node_of(*page.read);
  if (node == nullptr || !node->is_leaf() || node->merging) return std::nullopt;
  return std::pair{page, node};
}

// Reads into `ahead`, under `guard`, the leaves after the held one while each
// is in memory, holds entries and starts where the one before it ends, up to
// kAhead of them and not past the upper bound.
//
// The chain of records is walked first and the counts taken after: a count's
// atomic change holds back every read after it until its own line is there,
// which would make the records (asked for together by prefetch_children) and
// the leaves' rows arrive one after the other. The guard keeps every record
// read meanwhile alive.
void fill_ahead(IterState& s, PageCache& pc, ebr::Guard& guard) {
  drop_ahead(s);
  // A leaf read for this scan alone is never its page's current record, so
  // the leaves held after it could not be taken without a guard.
  if (!s.fill_cache && !is_current(pc, *s.place)) return;
  std::array<std::pair<PageView, const Node*>, IterState::kAhead> found;
  std::array<PageId, IterState::kAhead> pids;
  const Node* from = s.place->node;
  std::size_t n = 0;
  while (n < IterState::kAhead && from->next && !from->hi.empty()) {
    if (s.hi.kind != Bound::Kind::Unbounded && s.hi.key < from->hi) break;
    auto next = cached_leaf_view(pc, *from->next, guard, s.fill_cache);
    if (!next || !same_bytes(next->second->lo, from->hi)) break;
    // The keys' count, which the pass below reads, and the first values.
    const Leaf& d = next->second->leaf();
    __builtin_prefetch(d.keys.storage());
    __builtin_prefetch(d.values.data());
    pids[n] = *from->next;
    found[n] = *next;
    from = next->second;
    ++n;
  }
  std::size_t held = 0;
  for (; held < n; ++held) {
    const Node* node = found[held].second;
    if (node->leaf().keys.empty()) break;
    if (held < 2) prefetch_leaf(*node, true);
    s.ahead[held] =
        Place{RecordRef(found[held].first.read), node, pids[held], 0, found[held].first.entry};
  }
  s.ahead_end = held;
}

// Keeps the parent hint in step with a move of the place to the leaf `pid`:
// the parent's next child, or past its last one the first child of the
// parent's right sibling (when that was read); anything else drops the hint.
void follow_parent(IterState& s, PageId pid) {
  if (!s.parent) return;
  Place& p = *s.parent;
  const auto& pointers = p.node->index().pointers;
  if (p.index + 1 < pointers.size()) {
    if (pointers[p.index + 1] == pid) {
      p.index += 1;
    } else {
      s.parent.reset();
      s.parent_next.reset();
    }
    return;
  }
  if (s.parent_next && s.parent_next->node->index().pointers.front() == pid) {
    s.parent = std::move(s.parent_next);
  } else {
    s.parent.reset();
  }
  s.parent_next.reset();
}

// Under a guard: the parent's right sibling as the hint for the children
// after the parent's last, when it is in memory.
void read_parent_next(IterState& s, PageCache& pc) {
  if (!s.parent || s.parent_next || !s.parent->node->next) return;
  const PageId pid = *s.parent->node->next;
  auto view = pc.page_table_get(pid);
  const Node* node = view ? node_of(*view->read) : nullptr;
  if (node == nullptr || !node->is_index() || node->index().pointers.empty()) return;
  s.parent_next = Place{RecordRef(view->read), node, pid, 0};
}

// Asks for the record of the child `k` places after the place's in the parent
// hint (going on into the parent's right sibling), if there is one: one that
// a later leaf change under a guard reads.
inline void prefetch_child(PageCache& pc, const IterState& s, std::size_t k) {
  const auto& pointers = s.parent->node->index().pointers;
  std::size_t j = s.parent->index + k;
  PageId pid;
  if (j < pointers.size()) [[likely]] {
    pid = pointers[j];
  } else {
    if (!s.parent_next) return;
    const auto& after = s.parent_next->node->index().pointers;
    j -= pointers.size();
    if (j >= after.size()) return;
    pid = after[j];
  }
  // The slot is read without a guard: its record is only asked for, never read.
  const PageRecord* record = pc.page_table_slot(pid).load(std::memory_order_relaxed);
  if (record != nullptr) prefetch_bytes(record, sizeof(PageRecord));
}

// prefetch_child of the children [from, to) after the place's.
void prefetch_children(PageCache& pc, const IterState& s, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) prefetch_child(pc, s, k);
}

// Moves the place to the next leaf held (ahead of a forward scan, behind a
// backward one), without a guard, when the held leaf and that one are both
// still the current records of their pages: the held leaf's link then still
// leads there, and a read of that page now would give the very record held.
// Otherwise lets go of the held leaves.
inline bool take_held(IterState& s) {
  PageCache& pc = *s.page_cache;
  Place& next = s.ahead[s.ahead_next];
  if (!is_current(pc, *s.place) || !is_current(pc, next)) {
    drop_ahead(s);
    return false;
  }
  *s.place = std::move(next);
  s.key_node = nullptr;
  s.ahead_next += 1;
  return true;
}

// Moves the place to the first leaf held ahead (`take_held`).
inline bool step_ahead(IterState& s) {
  if (!take_held(s)) return false;
  if (s.ahead_next + 1 < s.ahead_end) {
    const Place& later = s.ahead[s.ahead_next + 1];
    prefetch_leaf(*later.node, true);
  }
  follow_parent(s, s.place->pid);
  if (s.parent) {
    // One of the records that the next fill reads, the leaves past the last
    // one held: that one lies ahead_end - ahead_next children further, so
    // this moves on by one child per step.
    prefetch_child(*s.page_cache, s, s.ahead_end);
  }
  return true;
}

// ---- leaves held ahead (backward) ----

// Whether keys below the start of `leaf` may still be within the lower bound:
// otherwise a backward scan ends in this leaf.
bool lower_bound_below(const Bound& lo, const Node& leaf) {
  if (leaf.lo.empty()) return false;
  return whole_below(lo) || lo.key < leaf.lo;
}

// Reads into `ahead`, under `guard`, the leaves before the held one, right to
// left from `parent`'s list of children (`parent` being the index node the
// search that found the held leaf came down through, read under the same
// guard): while each is in memory, holds entries, ends where the one after it
// starts and links to it, up to kAhead of them, not past the lower bound, and
// only until the held entries reach `want` (the held leaf's own from its
// place down included).
//
// As in fill_ahead, the chain is walked first and the counts taken after.
void fill_behind(IterState& s, PageCache& pc, ebr::Guard& guard, const PathStep& parent,
                 std::uint64_t want) {
  drop_ahead(s);
  const auto& pointers = parent.view->index().pointers;
  std::size_t at = parent.index;
  if (at >= pointers.size() || pointers[at] != s.place->pid) return;
  std::array<std::pair<PageView, const Node*>, IterState::kAhead> found;
  std::array<PageId, IterState::kAhead> pids;
  const Node* from = s.place->node;
  PageId from_pid = s.place->pid;
  std::uint64_t entries = s.place->index + 1;
  std::size_t n = 0;
  while (n < IterState::kAhead && at > 0 && entries < want && lower_bound_below(s.lo, *from)) {
    const PageId pid = pointers[at - 1];
    auto left = cached_leaf_view(pc, pid, guard, s.fill_cache);
    if (!left) break;
    const Node& node = *left->second;
    if (node.next != from_pid || !same_bytes(node.hi, from->lo)) break;
    const Leaf& d = node.leaf();
    // The keys' count, which this pass reads, and the values' block.
    __builtin_prefetch(d.keys.storage());
    __builtin_prefetch(d.values.storage());
    if (d.keys.empty()) break;
    pids[n] = pid;
    found[n] = *left;
    entries += d.keys.size();
    from = &node;
    from_pid = pid;
    --at;
    ++n;
  }
  for (std::size_t held = 0; held < n; ++held) {
    const Node* node = found[held].second;
    if (held < 2) prefetch_leaf(*node, false);
    s.ahead[held] = Place{RecordRef(found[held].first.read), node, pids[held],
                          node->leaf().keys.size() - 1, found[held].first.entry};
  }
  s.ahead_end = n;
}

// Moves the place to the first leaf held ahead of a backward scan, at its
// last entry (`take_held`).
inline bool step_behind(IterState& s) {
  if (!take_held(s)) return false;
  if (s.ahead_next + 1 < s.ahead_end) prefetch_leaf(*s.ahead[s.ahead_next + 1].node, false);
  return true;
}

// The outcome of a step: the entry at s.place->index, the end, or an error.
struct Step {
  enum class Kind : std::uint8_t { Entry, End, Failed };
  Kind kind = Kind::End;
  std::optional<Error> error;

  static Step entry() { return {Kind::Entry, std::nullopt}; }
  static Step end() { return {}; }
  static Step failed(const Error& e) { return {Kind::Failed, e}; }
};

bool search_key_below(SearchKey key, const IVec& bound) {
  if (key.infinite) return false;
  return compare_bytes(key.bytes, bound.as_bytes()) == std::strong_ordering::less;
}

// key >= hi, for a non-empty hi.
bool search_key_at_or_above(SearchKey key, const IVec& hi) {
  if (key.infinite) return true;
  return compare_bytes(key.bytes, hi.as_bytes()) != std::strong_ordering::less;
}

// view_for_key for a scan that leaves the cache as it found it: every page
// on the way is read with read_page_uncached and kept in `keep` (the views
// returned are valid while it holds them), and nothing is written, as a read
// whose repairs fail goes on in view_for_key: a split whose parent step is
// missing is followed by the right link, a node being merged is read as it
// stands (it holds every key of its range until its parent lets it go), and
// a freed page or a node that starts above the key (a merge moved the range)
// starts the search over.
Result<View> search_uncached(TreeRecord& tree, SearchKey key, std::vector<RecordRef>& keep,
                             std::vector<PathStep>* path) {
  PageCache& pc = *tree.page_cache;
  std::uint64_t passes = 0;
restart:
  if (path != nullptr) path->clear();
  keep.clear();
  PageId cursor = tree.root.load(std::memory_order_acquire);
  for (;;) {
    if (++passes >= kMaxIterPasses) {
      fatal(fmt::format("cannot find pid {} in a scan's search on {}", cursor, debug_tree(tree)));
    }
    if (cursor == kRemovedTreeRoot) {
      return std::unexpected(Error::collection_not_found(tree.name.as_string_view()));
    }
    auto read = pc.read_page_uncached(cursor);
    if (!read) return std::unexpected(read.error());
    if (!*read) goto restart;
    const View view = make_view(cursor, PageView{read->get(), &pc.page_table_slot(cursor)});
    keep.push_back(std::move(*read));
    const Node& node = *view;
    if (search_key_below(key, node.lo)) goto restart;
    if (!node.hi.empty() && search_key_at_or_above(key, node.hi)) {
      if (!node.next) fatal("if our hi bound is not Inf (inity), we should have a right sibling");
      cursor = *node.next;
      if (path != nullptr) path->clear();
      continue;
    }
    if (node.is_leaf()) return view;
    const std::size_t position =
        key.infinite ? node.index().pointers.size() - 1 : node.index_position(key.bytes);
    cursor = node.index().pointers[position];
    if (path != nullptr) path->push_back(PathStep{view, position});
  }
}

Result<View> search_leaf(IterState& s, SearchKey key, ebr::Guard& guard,
                         std::vector<PathStep>* path) {
  if (!s.fill_cache) return search_uncached(*s.tree, key, s.searched, path);
  return view_for_key(*s.tree, key, guard, Purpose::Read, path);
}

// The page to the right of a leaf a search read, by its link, read as the
// scan reads pages; none when it is free. Kept in s.searched when read for
// the scan alone.
Result<std::optional<View>> read_next(IterState& s, PageId pid, ebr::Guard& guard) {
  PageCache& pc = *s.page_cache;
  if (!s.fill_cache) {
    auto read = pc.read_page_uncached(pid);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::optional<View>();
    const View view = make_view(pid, PageView{read->get(), &pc.page_table_slot(pid)});
    s.searched.push_back(std::move(*read));
    return std::optional<View>(view);
  }
  auto loaded = pc.load_page(pid, guard);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return std::optional<View>();
  return std::optional<View>(make_view(pid, **loaded));
}

// After a forward leaf change under `guard`: the leaves ahead read and held,
// and the memory asked for what the next changes read.
void ahead_of(IterState& s, PageCache& pc, ebr::Guard& guard) {
  // After a run through a full set of held leaves, the steps of that run
  // have asked for the records this fill reads, one each: only the two past
  // them are asked for here. Asking for all of them again would fill the
  // memory's queue with lines that are already there or on the way.
  const bool asked = s.ahead_end == IterState::kAhead && s.ahead_next == s.ahead_end;
  read_parent_next(s, pc);
  if (s.parent) {
    prefetch_children(pc, s, asked ? IterState::kAhead : 1, IterState::kAhead + 2);
  }
  fill_ahead(s, pc, guard);
  if (s.ahead_end == 0) prefetch_right(pc, *s.place->node);
}

// A forward step by a search from the lower bound.
Step search_forward(IterState& s, ebr::Guard& guard) {
  TreeRecord& tree = *s.tree;
  PageCache& pc = *tree.page_cache;
  auto low_key = [&] {
    return SearchKey{s.lo.kind == Bound::Kind::Unbounded ? Bytes() : s.lo.key.as_bytes(), false};
  };
  // The search's path, kept by the thread (see search_backward); only its
  // last step is kept, as the parent hint.
  thread_local std::vector<PathStep> steps;
  auto found = search_leaf(s, low_key(), guard, &steps);
  if (!found) return Step::failed(found.error());
  View leaf = *found;

  for (std::uint64_t pass = 0;; ++pass) {
    if (pass >= kMaxIterPasses) {
      fatal(fmt::format("fucked up tree traversal next({}) on {}", debug_string(s.lo),
                        debug_tree(tree)));
    }
    if (bounds_crossed(s)) return Step::end();
    const Node& node = *leaf;
    if (!covers_upper_bound(node, s.lo)) {
      // The leaf lies wholly below the position.
      found = search_leaf(s, low_key(), guard, &steps);
      if (!found) return Step::failed(found.error());
      leaf = *found;
      continue;
    }
    if (!covers_lower_bound(node, s.lo, true)) {
      // The leaf lies above the position (a split moved it).
      auto below = seek_key_below(node.lo);
      if (!below) return Step::end();
      found = search_leaf(s, SearchKey{below->as_bytes(), false}, guard, &steps);
      if (!found) return Step::failed(found.error());
      leaf = *found;
      continue;
    }
    if (auto pos = first_after_position(node, s.lo)) {
      hold(s, place_of(leaf, *pos));
      s.forward = true;
      s.parent.reset();
      s.parent_next.reset();
      if (!steps.empty()) {
        const PathStep& up = steps.back();
        const auto& pointers = up.view->index().pointers;
        if (up.index < pointers.size() && pointers[up.index] == leaf.pid) {
          s.parent = place_of(up.view, up.index);
        }
      }
      // The leaves after it are read at its first leaf change: a scan that
      // ends inside this leaf (the start of a listing) reads no more.
      prefetch_right(pc, node);
      return below_upper(s.hi, node, *pos) ? Step::entry() : Step::end();
    }
    if (node.hi.empty()) return Step::end();
    s.lo = Bound::included(node.hi);
    // The leaf was read under this guard: its link leads to the next leaf.
    if (node.next) {
      auto loaded = read_next(s, *node.next, guard);
      if (!loaded) return Step::failed(loaded.error());
      if (*loaded) {
        const View& right = **loaded;
        if (right->is_leaf() && !right->merging && right->lo == node.hi) {
          leaf = right;
          steps.clear();
          continue;
        }
      }
    }
    found = search_leaf(s, low_key(), guard, &steps);
    if (!found) return Step::failed(found.error());
    leaf = *found;
  }
}

Step forward_move(IterState& s) {
  if (s.place && !s.forward) settle(s);
  if (s.place) {
    Place& p = *s.place;
    const std::size_t n = p.node->leaf().keys.size();
    if (p.index + 1 < n) {
      p.index += 1;
      return below_upper(s.hi, *p.node, p.index) ? Step::entry() : Step::end();
    }
    if (p.node->hi.empty()) {
      settle(s);
      return Step::end();
    }
    // The usual leaf change: to a leaf held ahead, without a guard.
    if (s.ahead_next < s.ahead_end && step_ahead(s)) {
      return below_upper(s.hi, *s.place->node, 0) ? Step::entry() : Step::end();
    }
  }
  ebr::Guard guard;
  auto cc = concurrency_read();
  if (s.place) {
    // Every key of the leaves to the right lies at or above the held leaf's
    // hi, so above the key it yielded last.
    PageCache& pc = *s.tree->page_cache;
    std::optional<Place> walked;  // an empty leaf on the way
    for (;;) {
      const Place& from = walked ? *walked : *s.place;
      auto right = right_sibling(pc, from, guard, s.fill_cache);
      if (!right) {
        settle(s);
        return Step::failed(right.error());
      }
      if (!*right) break;
      Place& r = **right;
      follow_parent(s, r.pid);
      if (!r.node->leaf().keys.empty()) {
        hold(s, std::move(r));
        ahead_of(s, pc, guard);
        return below_upper(s.hi, *s.place->node, 0) ? Step::entry() : Step::end();
      }
      if (r.node->hi.empty()) {
        settle(s);
        return Step::end();
      }
      walked = std::move(r);
    }
    settle(s);
  }
  return search_forward(s, guard);
}

[[gnu::noinline]] Step forward_step(IterState& s) {
  Step step = forward_move(s);
  arm(s);
  return step;
}

// The entries of one listing page (the store's lists show the newest 50):
// what a backward scan of unknown length reads ahead at its start (see
// fill_behind).
constexpr std::uint64_t kFirstBehind = 50;

// A backward step by a search from the upper bound, or first from `start`
// (a key at or below it). The leaf found, when the search came down to it
// through its parent, gets the leaves before it read ahead, for `want`
// entries at most.
Step search_backward(IterState& s, ebr::Guard& guard, const std::optional<IVec>& start,
                     std::uint64_t want) {
  TreeRecord& tree = *s.tree;
  // An unbounded upper end starts at the rightmost leaf.
  auto high_key = [&] {
    if (s.hi.kind == Bound::Kind::Unbounded) return SearchKey::above_all();
    return SearchKey{s.hi.key.as_bytes(), false};
  };
  // The search's path, kept by the thread: a scan's start allocates nothing
  // for it. Its views are only read under this guard.
  thread_local std::vector<PathStep> steps;
  auto found =
      search_leaf(s, start ? SearchKey{start->as_bytes(), false} : high_key(), guard, &steps);
  if (!found) return Step::failed(found.error());
  View leaf = *found;
  // Whether `steps` is the path down to `leaf`.
  bool on_path = true;

  for (std::uint64_t pass = 0;; ++pass) {
    if (pass >= kMaxIterPasses) {
      fatal(fmt::format("fucked up tree traversal next_back({}) on {}", debug_string(s.hi),
                        debug_tree(tree)));
    }
    if (bounds_crossed(s)) return Step::end();
    const Node& node = *leaf;
    if (!covers_upper_bound(node, s.hi)) {
      // The leaf ends before the position, as the leaf found below a leaf's lo
      // may (the key below is only an approximation): walk right along the level
      // to the leaf that covers it. Searching for the bound instead would find
      // the leaf the scan came from and go round for ever.
      if (node.next) {
        auto read = s.fill_cache ? read_view(tree, *node.next, guard, Purpose::Read)
                                 : read_next(s, *node.next, guard);
        if (!read) return Step::failed(read.error());
        if (*read && (*read)->node->is_leaf()) {
          leaf = **read;
          on_path = false;
          continue;
        }
      }
      found = search_leaf(s, high_key(), guard, &steps);
      if (!found) return Step::failed(found.error());
      leaf = *found;
      on_path = true;
      continue;
    }
    if (!covers_lower_bound(node, s.hi, false)) {
      // The leaf starts at or above the position: look at its left neighbour.
      auto below = seek_key_below(node.lo);
      if (!below) return Step::end();
      found = search_leaf(s, SearchKey{below->as_bytes(), false}, guard, &steps);
      if (!found) return Step::failed(found.error());
      leaf = *found;
      on_path = true;
      continue;
    }
    if (auto pos = last_before_position(node, s.hi)) {
      hold(s, place_of(leaf, *pos));
      s.forward = false;
      if (on_path && !steps.empty()) fill_behind(s, *tree.page_cache, guard, steps.back(), want);
      return above_lower(s.lo, node, *pos) ? Step::entry() : Step::end();
    }
    if (node.lo.empty()) return Step::end();
    s.hi = Bound::excluded(node.lo);
  }
}

// Gives up the place of a backward scan at the first entry of its leaf: the
// upper bound becomes Excluded(the leaf's lo).
void leave_backward(IterState& s) {
  s.step_count = 0;
  s.step_back = false;
  drop_ahead(s);
  s.parent.reset();
  s.parent_next.reset();
  s.hi = Bound::excluded(s.place->node->lo);
  s.place.reset();
  s.key_node = nullptr;
}

Step backward_move(IterState& s) {
  if (s.place && s.forward) settle(s);
  // What the search may read ahead: as much as a counted scan still asks for;
  // for one of unknown length, a listing page at its start, else all it may.
  std::uint64_t want = s.wanted != 0 ? s.wanted : kFirstBehind;
  if (s.place) {
    Place& p = *s.place;
    if (p.index > 0) {
      p.index -= 1;
      return above_lower(s.lo, *p.node, p.index) ? Step::entry() : Step::end();
    }
    if (!lower_bound_below(s.lo, *p.node)) {
      settle(s);
      return Step::end();
    }
    // The usual leaf change: to a leaf held ahead, without a guard.
    if (s.ahead_next < s.ahead_end && step_behind(s)) {
      return above_lower(s.lo, *s.place->node, s.place->index) ? Step::entry() : Step::end();
    }
    if (s.wanted == 0) want = UINT64_MAX;
  }
  ebr::Guard guard;
  auto cc = concurrency_read();
  if (!s.place) return search_backward(s, guard, std::nullopt, want);
  // Every key of the leaves to the left lies below the held leaf's lo, so
  // below the key it yielded last: the search starts just below the lo.
  std::optional<IVec> below = seek_key_below(s.place->node->lo);
  leave_backward(s);
  return search_backward(s, guard, below, want);
}

[[gnu::noinline]] Step backward_step(IterState& s) {
  Step step = backward_move(s);
  arm(s);
  return step;
}

std::optional<Item> owned(const Step& step, const IterState& s) {
  switch (step.kind) {
    case Step::Kind::End:
      return std::nullopt;
    case Step::Kind::Failed:
      return Item(std::unexpected(*step.error));
    case Step::Kind::Entry:
      break;
  }
  const Place& p = *s.place;
  return Item(std::pair{full_key(*p.node, p.index), p.node->leaf().values[p.index]});
}

// Copies n bytes; short keys take a few word moves instead of a call.
[[gnu::always_inline]] inline void copy_key_bytes(std::uint8_t* out, const std::uint8_t* in,
                                                  std::size_t n) {
  if (n > 32) {
    std::memcpy(out, in, n);
  } else if (n >= 16) {
    std::memcpy(out, in, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

// Whether a value keeps its bytes inside itself or in a buffer of its own,
// and those bytes, read without the call that a Window's check takes.
[[gnu::always_inline]] inline bool own_or_shared(const IVec& v) {
  return v.form() == IVec::Form::Inline || v.form() == IVec::Form::Shared;
}
[[gnu::always_inline]] inline Bytes own_or_shared_bytes(const IVec& v) {
  if (!own_or_shared(v)) __builtin_unreachable();
  return v.as_bytes();
}

// The bytes of a value, inline for the usual forms: a call here would hand
// them back through memory, and the step that enters a leaf would wait on
// reading them back.
[[gnu::always_inline]] inline Bytes bytes_of(const IVec& v) {
  if (own_or_shared(v)) return own_or_shared_bytes(v);
  return v.as_bytes();
}

// The held entry, in place. A leaf without a prefix hands its stored key out
// as it is; otherwise the key is spelled out in the key buffer, whose prefix is
// written once per leaf.
[[gnu::always_inline]] inline Iter::EntryView entry_view(IterState& s, const Node& node,
                                                         const IVec& key, const IVec& value,
                                                         std::size_t prefix_len) {
  const Bytes stored = bytes_of(key);
  if (prefix_len == 0) return Iter::EntryView{stored, bytes_of(value)};
  const std::size_t len = prefix_len + stored.size();
  std::uint8_t* out = s.key_short.data();
  if (len > s.key_short.size()) {
    if (s.key_long.size() < len) s.key_long.resize(2 * len);
    out = s.key_long.data();
  }
  if (s.key_node != &node || s.key_out != out) {
    std::memcpy(out, bytes_of(node.lo).data(), prefix_len);
    s.key_node = &node;
    s.key_out = out;
  }
  copy_key_bytes(out + prefix_len, stored.data(), stored.size());
  return Iter::EntryView{Bytes(out, len), bytes_of(value)};
}

[[gnu::always_inline]] inline Iter::EntryView entry_view(IterState& s) {
  const Place& p = *s.place;
  const Node& node = *p.node;
  const Leaf& leaf = node.leaf();
  return entry_view(s, node, leaf.keys[p.index], leaf.values[p.index], node.prefix_len);
}

std::optional<ViewItem> in_place(const Step& step, IterState& s) {
  switch (step.kind) {
    case Step::Kind::End:
      return std::nullopt;
    case Step::Kind::Failed:
      return ViewItem(std::unexpected(*step.error));
    case Step::Kind::Entry:
      break;
  }
  return ViewItem(entry_view(s));
}

// The entry i of the held leaf of a whole scan (see arm), made the place's,
// when its key and value keep their bytes in themselves or a shared buffer
// and the key is short enough for the buffer that already starts with the
// prefix: false, with nothing changed, otherwise.
[[gnu::always_inline]] inline bool quick_entry(IterState& s, std::size_t i, EntryView& view) {
  Place& p = *s.place;
  const IVec& key = s.step_keys[i];
  const IVec& value = s.step_values[i];
  if (s.step_short && key.form() == IVec::Form::Inline && own_or_shared(value)) {
    // The buffer starts with the prefix and has room for kInlineMax bytes
    // after it: the key's inline bytes are copied whole.
    const Bytes stored = key.as_bytes();
    std::uint8_t* out = s.key_short.data();
    copy_inline_whole(out + s.step_prefix, stored.data());
    p.index = i;
    view = EntryView{Bytes(out, s.step_prefix + stored.size()), own_or_shared_bytes(value)};
    return true;
  }
  if (own_or_shared(key) && own_or_shared(value)) {
    const Bytes stored = own_or_shared_bytes(key);
    if (s.step_prefix == 0) {
      p.index = i;
      view = EntryView{stored, own_or_shared_bytes(value)};
      return true;
    }
    std::uint8_t* out = s.key_short.data();
    const std::size_t len = s.step_prefix + stored.size();
    if (s.key_node == p.node && s.key_out == out && stored.size() <= 32 &&
        len <= s.key_short.size()) {
      p.index = i;
      copy_key_bytes(out + s.step_prefix, stored.data(), stored.size());
      view = EntryView{Bytes(out, len), own_or_shared_bytes(value)};
      return true;
    }
  }
  return false;
}

// The step inside the held leaf, which touches neither the page cache nor the
// epoch: Entry or End when there is one, none when the step must leave the
// leaf (or there is no place, or it was held for the other direction).
inline std::optional<Step::Kind> step_in_leaf(IterState& s, bool forward) {
  if (!s.place || s.forward != forward) return std::nullopt;
  Place& p = *s.place;
  // A whole scan has no bound on the side it moves to but the empty key.
  if (forward) {
    if (p.index + 1 >= p.node->leaf().keys.size()) return std::nullopt;
    p.index += 1;
    if (s.hi.kind == Bound::Kind::Unbounded) return Step::Kind::Entry;
    return below_upper(s.hi, *p.node, p.index) ? Step::Kind::Entry : Step::Kind::End;
  }
  if (p.index == 0) return std::nullopt;
  p.index -= 1;
  if (s.lo.kind == Bound::Kind::Included && s.lo.key.empty()) return Step::Kind::Entry;
  return above_lower(s.lo, *p.node, p.index) ? Step::Kind::Entry : Step::Kind::End;
}

// next_back_view past the usual step inside the held leaf.
[[gnu::noinline]] std::optional<ViewItem> next_back_view_step(IterState& s) {
  if (auto kind = step_in_leaf(s, false)) {
    if (*kind == Step::Kind::End) return std::nullopt;
    return ViewItem(entry_view(s));
  }
  const Step step = backward_step(s);
  return in_place(step, s);
}

// next_view past the usual step inside the held leaf, but for the usual leaf
// change of a whole scan.
[[gnu::noinline]] std::optional<ViewItem> next_view_other(IterState& s) {
  if (auto kind = step_in_leaf(s, true)) {
    if (*kind == Step::Kind::End) return std::nullopt;
    return ViewItem(entry_view(s));
  }
  const Step step = forward_step(s);
  return in_place(step, s);
}

// next_view past the usual step inside the held leaf.
[[gnu::noinline]] std::optional<ViewItem> next_view_step(IterState& s) {
  // A whole scan at the end of the held leaf: the usual leaf change, to a
  // leaf held ahead (never an empty one: it has a next entry), taken here
  // without a Step. A leaf held ahead was read from a leaf with an upper end.
  if (s.step_count != 0 && s.ahead_next < s.ahead_end && s.place->index + 1 >= s.step_count &&
      step_ahead(s)) {
    arm(s);
    EntryView view;
    if (quick_entry(s, 0, view)) return ViewItem(view);
    return ViewItem(entry_view(s));
  }
  return next_view_other(s);
}

}  // namespace

std::string debug_string(const Bound& bound) {
  switch (bound.kind) {
    case Bound::Kind::Included:
      return fmt::format("Included({})", debug_bytes(bound.key));
    case Bound::Kind::Excluded:
      return fmt::format("Excluded({})", debug_bytes(bound.key));
    case Bound::Kind::Unbounded:
      break;
  }
  return "Unbounded";
}

std::optional<IVec> seek_key_below(const IVec& key) {
  if (key.empty()) return std::nullopt;
  std::vector<std::uint8_t> bytes = key.to_vec();
  if (bytes.back() == 0) {
    bytes.pop_back();
  } else {
    bytes.back() -= 1;
    bytes.insert(bytes.end(), 4, 0xFF);
  }
  return IVec::from_vec(std::move(bytes));
}

bool covers_upper_bound(const Node& node, const Bound& bound) {
  if (node.hi.empty()) return true;
  switch (bound.kind) {
    case Bound::Kind::Included:
      return bound.key < node.hi;
    case Bound::Kind::Excluded:
      return !(node.hi < bound.key);
    case Bound::Kind::Unbounded:
      return false;
  }
  return false;
}

bool covers_lower_bound(const Node& node, const Bound& bound, bool forward) {
  switch (bound.kind) {
    case Bound::Kind::Included:
      return node.lo.empty() || !(bound.key < node.lo);
    case Bound::Kind::Excluded:
      return node.lo.empty() || node.lo < bound.key || (forward && node.lo == bound.key);
    case Bound::Kind::Unbounded:
      return forward ? node.lo.empty() : node.hi.empty();
  }
  return false;
}

std::optional<std::size_t> first_after_position(const Node& node, const Bound& lower) {
  if (node.is_index()) fatal("first_after called on an index node");
  const auto& leaf = std::get<Leaf>(node.data);
  const IVec* start = &node.lo;
  if (lower.kind != Bound::Kind::Unbounded && node.lo < lower.key) start = &lower.key;
  // A start at or above hi has nothing after it here.
  if (!node.hi.empty() && !(*start < node.hi)) return std::nullopt;
  const Bytes s = start->as_bytes();
  if (s.size() < node.prefix_len) (void)node.encode_suffix(s);  // a fault: outside the leaf
  auto [found, pos] = search(leaf.keys, s.subspan(node.prefix_len));
  (void)found;
  for (std::size_t i = pos; i < leaf.keys.size(); ++i) {
    if (lower.kind == Bound::Kind::Excluded && is_key(node, leaf.keys[i], lower.key)) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> last_before_position(const Node& node, const Bound& upper) {
  if (node.is_index()) fatal("last_before called on an index node");
  const auto& leaf = std::get<Leaf>(node.data);
  std::size_t end;  // one past the last candidate
  switch (upper.kind) {
    case Bound::Kind::Unbounded:
      end = leaf.keys.size();
      break;
    case Bound::Kind::Included: {
      const IVec stored = node.encode_suffix(upper.key.as_bytes());
      auto [found, pos] = search(leaf.keys, stored.as_bytes());
      end = found ? pos + 1 : pos;
      break;
    }
    case Bound::Kind::Excluded:
    default: {
      const Bytes k = upper.key.as_bytes();
      if (k.size() < node.prefix_len) fatal("last_before: bound shorter than the node's prefix");
      auto [found, pos] = search(leaf.keys, k.subspan(node.prefix_len));
      end = found ? pos + 1 : pos;
      break;
    }
  }
  for (std::size_t i = end; i-- > 0;) {
    if (upper.kind == Bound::Kind::Excluded && is_key(node, leaf.keys[i], upper.key)) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::pair<IVec, IVec>> first_after(const Node& node, const Bound& lower) {
  auto pos = first_after_position(node, lower);
  if (!pos) return std::nullopt;
  return std::pair{full_key(node, *pos), node.leaf().values[*pos]};
}

std::optional<std::pair<IVec, IVec>> last_before(const Node& node, const Bound& upper) {
  auto pos = last_before_position(node, upper);
  if (!pos) return std::nullopt;
  return std::pair{full_key(node, *pos), node.leaf().values[*pos]};
}

// ---- the public iterator ----

Iter Tree::iter() const {
  return Iter(std::make_unique<IterState>(record_));
}

Iter Tree::iter(ReadOptions options) const {
  auto state = std::make_unique<IterState>(record_);
  state->fill_cache = options.fill_cache;
  return Iter(std::move(state));
}

Iter::Iter(std::unique_ptr<IterState> state) : state_(std::move(state)) {}
Iter::Iter(Iter&&) noexcept = default;
Iter& Iter::operator=(Iter&&) noexcept = default;
Iter::~Iter() = default;

std::optional<Item> Iter::next() {
  if (auto kind = step_in_leaf(*state_, true)) return owned(Step{*kind, std::nullopt}, *state_);
  const Step step = forward_step(*state_);
  return owned(step, *state_);
}

std::optional<Item> Iter::next_back() {
  if (auto kind = step_in_leaf(*state_, false)) return owned(Step{*kind, std::nullopt}, *state_);
  const Step step = backward_step(*state_);
  return owned(step, *state_);
}

std::optional<Item> Iter::next_back_counted(std::uint64_t& remaining) {
  if (remaining == 0) return std::nullopt;
  // This step and the remaining ones: what a search may read ahead for.
  state_->wanted = remaining;
  remaining -= 1;
  auto item = next_back();
  state_->wanted = 0;
  return item;
}

std::optional<Item> Iter::next_ok() {
  // An error item is handed back, not skipped: a failed step leaves the position
  // where it was, so skipping would retry the same unreadable leaf for ever.
  return next();
}

// Flattened: the value's bytes are read inline as well (as_bytes, left to
// itself, stays a call here, which costs as much as the rest of the step).
// Aligned to a cache line, as next_back_view is: a scan runs little else, and
// where an unaligned step happened to fall moved its speed by some 10% from
// one build to the next.
[[gnu::flatten, gnu::aligned(64)]] std::optional<Iter::ViewItem> Iter::next_view() {
  IterState& s = *state_;
  // The usual step of a whole scan, the next entry of the held leaf, without
  // a call.
  if (s.step_count != 0) {
    const std::size_t i = s.place->index + 1;
    if (i < s.step_count) [[likely]] {
      EntryView view;
      if (quick_entry(s, i, view)) return ViewItem(view);
    }
  }
  return next_view_step(s);
}

// Flattened and aligned for the same reasons as next_view.
[[gnu::flatten, gnu::aligned(64)]] std::optional<Iter::ViewItem> Iter::next_back_view() {
  IterState& s = *state_;
  // The usual step of a whole scan, the entry before in the held leaf,
  // without a call.
  if (s.step_back) {
    const std::size_t i = s.place->index;
    if (i > 0) [[likely]] {
      EntryView view;
      if (quick_entry(s, i - 1, view)) return ViewItem(view);
    }
  }
  return next_back_view_step(s);
}

}  // namespace kovra
