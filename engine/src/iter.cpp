// Iteration over a tree in both directions. See iter.hpp.

#include "iter.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "concurrency_control.hpp"
#include "ebr.hpp"
#include "fatal.hpp"

namespace kovra {

namespace {

constexpr std::uint64_t kMaxIterPasses = 1'000'000;

using Item = Iter::Item;

bool bounds_crossed(const IterState& s) {
  if (s.lo.kind == Bound::Kind::Unbounded || s.hi.kind == Bound::Kind::Unbounded) return false;
  return s.lo.key > s.hi.key;
}

// Position of `key` among the stored keys: the match, or the insertion point.
std::pair<bool, std::size_t> search(const std::vector<IVec>& keys, Bytes key) {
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

// The upper bound allows key k.
bool below_upper(const Bound& hi, const IVec& k) {
  switch (hi.kind) {
    case Bound::Kind::Unbounded:
      return true;
    case Bound::Kind::Included:
      return !(hi.key < k);
    case Bound::Kind::Excluded:
      return k < hi.key;
  }
  return false;
}

// The lower bound allows key k.
bool above_lower(const Bound& lo, const IVec& k) {
  switch (lo.kind) {
    case Bound::Kind::Unbounded:
      return true;
    case Bound::Kind::Included:
      return !(k < lo.key);
    case Bound::Kind::Excluded:
      return lo.key < k;
  }
  return false;
}

// A leaf copy and its page, as the iterator holds it.
struct LeafCopy {
  PageId pid = 0;
  Node node;
};

Result<LeafCopy> search_leaf(TreeRecord& tree, SearchKey key, ebr::Guard& guard) {
  auto v = view_for_key(tree, key, guard, Purpose::Read);
  if (!v) return std::unexpected(v.error());
  return LeafCopy{v->pid, *v->node};
}

std::optional<Item> error_item(const Error& e) {
  return Item(std::unexpected(e));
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

std::optional<std::pair<IVec, IVec>> first_after(const Node& node, const Bound& lower) {
  if (node.is_index()) fatal("first_after called on an index node");
  const auto& leaf = std::get<Leaf>(node.data);
  IVec start = node.lo;
  if (lower.kind != Bound::Kind::Unbounded && node.lo < lower.key) start = lower.key;
  // A start at or above hi has nothing after it here.
  if (!node.hi.empty() && !(start < node.hi)) return std::nullopt;
  const IVec stored = node.encode_suffix(start.as_bytes());
  auto [found, pos] = search(leaf.keys, stored.as_bytes());
  (void)found;
  for (std::size_t i = pos; i < leaf.keys.size(); ++i) {
    if (lower.kind == Bound::Kind::Excluded && is_key(node, leaf.keys[i], lower.key)) continue;
    return std::pair{node.decode_key(leaf.keys[i].as_bytes()), leaf.values[i]};
  }
  return std::nullopt;
}

std::optional<std::pair<IVec, IVec>> last_before(const Node& node, const Bound& upper) {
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
    return std::pair{node.decode_key(leaf.keys[i].as_bytes()), leaf.values[i]};
  }
  return std::nullopt;
}

// ---- the public iterator ----

Iter Tree::iter() const {
  return Iter(std::make_unique<IterState>(record_));
}

Iter::Iter(std::unique_ptr<IterState> state) : state_(std::move(state)) {}
Iter::Iter(Iter&&) noexcept = default;
Iter& Iter::operator=(Iter&&) noexcept = default;
Iter::~Iter() = default;

std::optional<Item> Iter::next() {
  IterState& s = *state_;
  TreeRecord& tree = *s.tree;
  ebr::Guard guard;
  auto cc = concurrency_read();

  LeafCopy leaf;
  auto low_key = [&] {
    return SearchKey{s.lo.kind == Bound::Kind::Unbounded ? Bytes() : s.lo.key.as_bytes(), false};
  };
  if (s.forward && s.cached) {
    leaf = LeafCopy{s.cached->first, std::move(s.cached->second)};
    s.cached.reset();
  } else {
    auto found = search_leaf(tree, low_key(), guard);
    if (!found) return error_item(found.error());
    leaf = std::move(*found);
  }

  for (std::uint64_t pass = 0;; ++pass) {
    if (pass >= kMaxIterPasses) {
      fatal(fmt::format("fucked up tree traversal next({}) on {}", debug_string(s.lo),
                        debug_tree(tree)));
    }
    if (bounds_crossed(s)) return std::nullopt;
    if (!covers_upper_bound(leaf.node, s.lo)) {
      // The leaf lies wholly below the position.
      auto found = search_leaf(tree, low_key(), guard);
      if (!found) return error_item(found.error());
      leaf = std::move(*found);
      continue;
    }
    if (!covers_lower_bound(leaf.node, s.lo, true)) {
      // The leaf lies above the position (a split moved it).
      auto below = seek_key_below(leaf.node.lo);
      if (!below) return std::nullopt;
      auto found = search_leaf(tree, SearchKey{below->as_bytes(), false}, guard);
      if (!found) return error_item(found.error());
      leaf = std::move(*found);
      continue;
    }
    if (auto kv = first_after(leaf.node, s.lo)) {
      s.lo = Bound::excluded(kv->first);
      s.cached.emplace(leaf.pid, std::move(leaf.node));
      s.forward = true;
      if (!below_upper(s.hi, kv->first)) return std::nullopt;
      return Item(std::move(*kv));
    }
    if (leaf.node.hi.empty()) return std::nullopt;
    s.lo = Bound::included(leaf.node.hi);
  }
}

std::optional<Item> Iter::next_back() {
  IterState& s = *state_;
  TreeRecord& tree = *s.tree;
  ebr::Guard guard;
  auto cc = concurrency_read();

  // An unbounded upper end starts at the rightmost leaf.
  auto high_key = [&] {
    if (s.hi.kind == Bound::Kind::Unbounded) return SearchKey::above_all();
    return SearchKey{s.hi.key.as_bytes(), false};
  };
  LeafCopy leaf;
  // Whether `leaf` was read under this call's guard: only then may its next
  // page be followed (a page freed since an earlier call may hold anything).
  bool fresh = true;
  if (!s.forward && s.cached) {
    leaf = LeafCopy{s.cached->first, std::move(s.cached->second)};
    s.cached.reset();
    fresh = false;
  } else {
    auto found = search_leaf(tree, high_key(), guard);
    if (!found) return error_item(found.error());
    leaf = std::move(*found);
  }

  for (std::uint64_t pass = 0;; ++pass) {
    if (pass >= kMaxIterPasses) {
      fatal(fmt::format("fucked up tree traversal next_back({}) on {}", debug_string(s.hi),
                        debug_tree(tree)));
    }
    if (bounds_crossed(s)) return std::nullopt;
    if (!covers_upper_bound(leaf.node, s.hi)) {
      // The leaf ends before the position, as the leaf found below a leaf's lo
      // may (the key below is only an approximation): walk right along the level
      // to the leaf that covers it. Searching for the bound instead would find
      // the leaf the scan came from and go round for ever.
      if (fresh && leaf.node.next) {
        auto read = read_view(tree, *leaf.node.next, guard, Purpose::Read);
        if (!read) return error_item(read.error());
        if (*read && (*read)->node->is_leaf()) {
          leaf = LeafCopy{(*read)->pid, *(*read)->node};
          continue;
        }
      }
      auto found = search_leaf(tree, high_key(), guard);
      if (!found) return error_item(found.error());
      leaf = std::move(*found);
      fresh = true;
      continue;
    }
    if (!covers_lower_bound(leaf.node, s.hi, false)) {
      // The leaf starts at or above the position: look at its left neighbour.
      auto below = seek_key_below(leaf.node.lo);
      if (!below) return std::nullopt;
      auto found = search_leaf(tree, SearchKey{below->as_bytes(), false}, guard);
      if (!found) return error_item(found.error());
      leaf = std::move(*found);
      fresh = true;
      continue;
    }
    if (auto kv = last_before(leaf.node, s.hi)) {
      s.hi = Bound::excluded(kv->first);
      s.cached.emplace(leaf.pid, std::move(leaf.node));
      s.forward = false;
      if (!above_lower(s.lo, kv->first)) return std::nullopt;
      return Item(std::move(*kv));
    }
    if (leaf.node.lo.empty()) return std::nullopt;
    s.hi = Bound::excluded(leaf.node.lo);
  }
}

std::optional<Item> Iter::next_back_counted(std::uint64_t& remaining) {
  if (remaining == 0) return std::nullopt;
  remaining -= 1;
  return next_back();
}

std::optional<Item> Iter::next_ok() {
  // An error item is handed back, not skipped: a failed step leaves the position
  // where it was, so skipping would retry the same unreadable leaf for ever.
  return next();
}

}  // namespace kovra
