#pragma once
// The state of an iterator over one tree (the public Iter's IterState).
//
// The position of an iterator is its two bounds: a forward step that yielded k
// makes the lower bound Excluded(k), a backward step that yielded k makes the
// upper bound Excluded(k); the bounds only move towards each other, so items
// come in strictly monotonic order and no key is yielded twice per direction.
// The iterator keeps a private copy of the last leaf it read and continues from
// it while it covers the position; otherwise it searches again. It is not a
// snapshot: a key changed in the cached leaf after the copy may be missed.
//
// Thread safety: one thread at a time; any number of iterators and writers may
// work on the same tree at once.

#include <kovra/kovra.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "node.hpp"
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

struct IterState {
  explicit IterState(std::shared_ptr<TreeRecord> tree) : tree(std::move(tree)) {}

  std::shared_ptr<TreeRecord> tree;
  Bound hi = Bound::unbounded();
  Bound lo = Bound::included(IVec());
  // The leaf of the previous step, with its page.
  std::optional<std::pair<PageId, Node>> cached;
  // True after a forward step, false after a backward one.
  bool forward = true;
};

// The key just below the start of a leaf, to find its left neighbour: none for
// the empty key; a trailing zero byte is dropped; otherwise the last byte is
// decreased by one and four 0xFF bytes are appended.
std::optional<IVec> seek_key_below(const IVec& key);

// Coverage tests of a leaf copy against a bound (see iter.cpp).
bool covers_upper_bound(const Node& node, const Bound& bound);
bool covers_lower_bound(const Node& node, const Bound& bound, bool forward);

// The first entry of the leaf at or after the lower bound (after, for an
// Excluded bound), and the last one at or before the upper bound.
std::optional<std::pair<IVec, IVec>> first_after(const Node& leaf, const Bound& lower);
std::optional<std::pair<IVec, IVec>> last_before(const Node& leaf, const Bound& upper);

}  // namespace kovra
