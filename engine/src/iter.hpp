#pragma once
// The state of an iterator over one tree (the public Iter's IterState).
//
// The position of an iterator is its two bounds: a forward step that yielded k
// makes the lower bound Excluded(k), a backward step that yielded k makes the
// upper bound Excluded(k); the bounds only move towards each other, so items
// come in strictly monotonic order and no key is yielded twice per direction.
//
// The iterator keeps its place: the leaf record of the last step (held by
// count, so it outlives the step's guard) and the entry it yielded there. While
// the place holds, the bound on the side it moves is that entry's key, which
// is only spelled out when the place is given up. A step inside the leaf
// touches neither the page cache nor the epoch. At the leaf's end a forward
// step takes the leaf's link to its right sibling, only while the leaf's
// record is still its page's current one (the same record, or one of the same
// version) and the sibling starts exactly where the leaf ends. A backward step
// there searches again from the root, for the key just below the leaf's lo
// (the upper bound becomes Excluded(lo): a key written since into the leaf
// below the position may be missed, as in any leaf the iterator holds).
// Anything else gives the place up for a fresh search from the bounds.
//
// Leaves are also read ahead of the scan, as far as they are in memory (at
// most kAhead), and held by count: going forward, the leaves after the one a
// leaf change under a guard takes, each starting where the one before it
// ends; going backward, the leaves before the one a search finds, taken from
// its parent's list of children right to left, each ending where the one
// after it starts and linking to it. The next leaf changes take them in turn
// without a guard or the concurrency gate: a held leaf is still what its page
// holds when the page's slot still points at its record (a record is never
// reused while it is counted), and two neighbouring leaves whose records are
// both still current still meet where they met (a split, a merge or a new
// link changes the record of the leaf it touches). So the step checks that
// slot for the leaf it leaves and the one it takes, and gives the held leaves
// up at the first that changed. A backward scan's search reads no more
// leaves than the entries a counted scan still asks for need (a scan of
// unknown length: those of one listing page at its start, kAhead later), so
// that the newest few entries cost the leaves that hold them.
//
// A leaf change also asks the memory for the leaves the next changes will
// read (their records and entries; going forward, the records named by the
// parent's list of children), so that a long scan does not wait on each leaf
// in turn. Those are hints only: every page is still read and checked as
// above when the step reaches it.
//
// A scan made with ReadOptions{.fill_cache = false} reads the same way, with
// the pages that are not in memory read into records of its own instead of
// their pages' slots: such a leaf is never its page's current record, so it
// is taken by the guarded step (whose check of the version holds for it),
// and the leaves after it are not read ahead.
//
// It is not a snapshot: entries of the held leaf changed after it was read may
// be missed; leaves not reached yet are read as they are when reached.
//
// Thread safety: one thread at a time; any number of iterators and writers may
// work on the same tree at once.

#include <kovra/kovra.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "node.hpp"
#include "pagecache/pagecache.hpp"
#include "tree.hpp"

namespace kovra {

struct Bound {
  enum class Kind : std::uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  IVec key;

  static Bound included(IVec k) { return {Kind::Included, std::move(k)}; }
  static Bound excluded(IVec k) { return {Kind::Excluded, std::move(k)}; }
  static Bound unbounded() { return {}; }
};

// "Included([97])", "Excluded([97])" or "Unbounded".
std::string debug_string(const Bound& bound);

// A node record held by count, with the position of interest in it: for a
// leaf the entry last yielded, for an index node the child taken.
struct Place {
  RecordRef record;
  const Node* node = nullptr;
  PageId pid = 0;
  std::size_t index = 0;
  // The page's slot in the page table, when known (a slot stays where it is
  // for the table's life): whether the record is still the page's current one
  // is then one load.
  const std::atomic<const PageRecord*>* slot = nullptr;
};

struct IterState {
  explicit IterState(std::shared_ptr<TreeRecord> tree)
      : tree(std::move(tree)), page_cache(this->tree->page_cache.get()) {}

  std::shared_ptr<TreeRecord> tree;
  // The tree's page cache, which the tree keeps alive.
  PageCache* page_cache;
  Bound hi = Bound::unbounded();
  Bound lo = Bound::included(IVec());
  // The leaf of the previous step; while set, it stands for the bound on the
  // side of `forward`.
  std::optional<Place> place;
  // The leaves after `place` in the scan's direction, ahead[ahead_next ..
  // ahead_end), read under the guard of the step that took `place` and held
  // by count. When read, each was a leaf next to the one before it (the
  // first: `place`), checked as the header says; none is empty. A backward
  // one's index is its last entry.
  static constexpr std::size_t kAhead = 16;
  std::array<Place, kAhead> ahead;
  std::size_t ahead_next = 0;
  std::size_t ahead_end = 0;
  // Backward only: the entries a counted scan may still ask for, the step
  // under way included; 0 when not known.
  std::uint64_t wanted = 0;
  // Forward only, when known: the index node that named `place` as its child
  // at position parent.index, and that node's right sibling. Hints of which
  // pages the next leaf changes read, and nothing more: they may be out of
  // date.
  std::optional<Place> parent;
  std::optional<Place> parent_next;
  // True after a forward step, false after a backward one.
  bool forward = true;
  // Set with step_count or step_back (see below) when the held leaf has a
  // prefix and key_short already starts with it, with room after it for any
  // Inline stored key: a step to an Inline key then only writes the key's
  // bytes after the prefix.
  bool step_short = false;
  // The full key of an entry handed out in place: in key_short while it fits,
  // else in key_long.
  std::array<std::uint8_t, 64> key_short;
  std::vector<std::uint8_t> key_long;
  // The held leaf whose prefix the buffer at key_out starts with, so that a
  // step inside the leaf writes only the stored key; null whenever the place
  // changes.
  const Node* key_node = nullptr;
  const std::uint8_t* key_out = nullptr;
  // While the place is held going forward with no upper bound, or backward
  // with no lower bound but the empty key (a whole scan): the held leaf's keys
  // and values, their count and its prefix length, so that a step inside it
  // reads nothing else. step_count (forward) is 0 otherwise, and step_back
  // (backward) false.
  const IVec* step_keys = nullptr;
  const IVec* step_values = nullptr;
  std::size_t step_count = 0;
  std::size_t step_prefix = 0;
  bool step_back = false;
  // Cleared for a scan that leaves the page cache as it found it
  // (ReadOptions): its pages are read with read_page_uncached, its searches
  // with a descent of their own, and no access is recorded.
  bool fill_cache = true;
  // Such a scan's pages read by its last search (or after it), kept while the
  // step that read them holds the views.
  std::vector<RecordRef> searched;
};

// The key just below the start of a leaf, to find its left neighbour: none for
// the empty key; a trailing zero byte is dropped; otherwise the last byte is
// decreased by one and four 0xFF bytes are appended.
std::optional<IVec> seek_key_below(const IVec& key);

// Coverage tests of a leaf against a bound (see iter.cpp).
bool covers_upper_bound(const Node& node, const Bound& bound);
bool covers_lower_bound(const Node& node, const Bound& bound, bool forward);

// The first entry of the leaf at or after the lower bound (after, for an
// Excluded bound), and the last one at or before the upper bound: as positions
// and as (full key, value).
std::optional<std::size_t> first_after_position(const Node& leaf, const Bound& lower);
std::optional<std::size_t> last_before_position(const Node& leaf, const Bound& upper);
std::optional<std::pair<IVec, IVec>> first_after(const Node& leaf, const Bound& lower);
std::optional<std::pair<IVec, IVec>> last_before(const Node& leaf, const Bound& upper);

}  // namespace kovra
