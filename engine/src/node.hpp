#pragma once
// Node: the content of one tree page, and Link: a delta appended to a page and
// applied to its node.
//
// A node covers the key range [lo, hi) (an empty lo means no lower bound, an
// empty hi no upper bound). Its prefix is the first prefix_len bytes of lo, which
// every key of the range shares; stored keys omit it. A leaf maps stored keys to
// values; an index node maps stored keys to child pages, child i holding the keys
// from keys[i] up to keys[i + 1] (the last child up to hi).
//
// Invariants (checked where they matter; a violation is a fatal fault):
// - prefix_len <= 255, lo and hi are at least prefix_len bytes long, and a node
//   whose lo is empty has prefix_len 0;
// - stored keys are strictly ascending, and every full key k (prefix + stored
//   key) satisfies lo <= k and, when hi is not empty, k < hi;
// - keys and values (or keys and pointers) have equal lengths;
// - the first key of an index node is the encoded lower bound of its leftmost
//   child; a search below it is a fault;
// - a node made by a split never has both bounds empty.
//
// Thread safety: a Node is a plain value. Published nodes are never changed;
// writers copy a node, change the copy and publish it through the page cache, so
// any number of threads may read one node at once. The copies of a leaf share
// the counted memory of its keys and values (ivec_row.hpp), which the last of
// them releases, on whichever thread that is.

#include <kovra/error.hpp>
#include <kovra/ivec.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ivec_row.hpp"
#include "pagecache/constants.hpp"
#include "serialization.hpp"

namespace kovra {

using Bytes = std::span<const std::uint8_t>;

// Split and merge thresholds, in keys.
inline constexpr std::size_t kLeafSplitAbove = 16;
inline constexpr std::size_t kLeafMergeBelow = 4;
inline constexpr std::size_t kIndexSplitAbove = 256;
inline constexpr std::size_t kIndexMergeBelow = 64;

struct Leaf {
  IVecRow keys;
  IVecRow values;
  bool operator==(const Leaf&) const = default;
};

struct Index {
  std::vector<IVec> keys;
  std::vector<PageId> pointers;
  bool operator==(const Index&) const = default;
};

using Data = std::variant<Index, Leaf>;

// Link variants, in their order.
struct LinkSet {
  IVec key;  // stored key (without the node's prefix)
  IVec value;
  bool operator==(const LinkSet&) const = default;
};
struct LinkDel {
  IVec key;  // stored key
  bool operator==(const LinkDel&) const = default;
};
struct ParentMergeIntention {
  PageId child = 0;
  bool operator==(const ParentMergeIntention&) const = default;
};
struct ParentMergeConfirm {
  bool operator==(const ParentMergeConfirm&) const = default;
};
struct ChildMergeCap {
  bool operator==(const ChildMergeCap&) const = default;
};

using Link =
    std::variant<LinkSet, LinkDel, ParentMergeIntention, ParentMergeConfirm, ChildMergeCap>;

// Where a stored key is in a leaf (found), or where it would go.
struct LeafPosition {
  bool found = false;
  std::size_t pos = 0;
};

// One change of a leaf's entries, for Node::with_changes: `value` put under
// the stored key `key`, or the entry of that key removed (a null `value`);
// `at` is the key's leaf_position in the node changed.
struct LeafChange {
  LeafPosition at;
  const IVec* key = nullptr;
  const IVec* value = nullptr;
};

struct Node {
  std::uint8_t prefix_len = 0;
  std::optional<PageId> next;
  std::optional<PageId> merging_child;
  bool merging = false;
  IVec lo;
  IVec hi;
  Data data = Leaf{};

  bool operator==(const Node&) const = default;

  bool is_index() const { return std::holds_alternative<Index>(data); }
  bool is_leaf() const { return std::holds_alternative<Leaf>(data); }
  const Index& index() const {
    if (auto* p = std::get_if<Index>(&data)) return *p;
    wrong_kind("an index");
  }
  Index& index() {
    if (auto* p = std::get_if<Index>(&data)) return *p;
    wrong_kind("an index");
  }
  const Leaf& leaf() const {
    if (auto* p = std::get_if<Leaf>(&data)) return *p;
    wrong_kind("a leaf");
  }
  Leaf& leaf() {
    if (auto* p = std::get_if<Leaf>(&data)) return *p;
    wrong_kind("a leaf");
  }
  // The fault of an accessor used on the other kind of node.
  [[noreturn]] void wrong_kind(const char* expected) const;

  // The number of keys: the size used by the split and merge decisions.
  std::size_t size() const { return keys().size(); }
  std::span<const IVec> keys() const {
    if (const auto* p = std::get_if<Leaf>(&data)) return p->keys;
    return std::get<Index>(data).keys;
  }

  // The first prefix_len bytes of lo.
  Bytes prefix() const { return lo.as_bytes().first(prefix_len); }

  // Applies a delta in place (the caller owns this node).
  void apply_link(const Link& link);
  // A copy of this node with the delta applied, the same node apply_link makes
  // of a copy; a Set or Del on a leaf builds the new entries in one pass instead
  // of copying them all and then shifting them for the change.
  Node with_link(const Link& link) const;
  // with_link for a link whose key was already searched in this leaf: `at`
  // is leaf_position of that key (a Set or Del on a leaf; any other link or
  // node ignores it).
  Node with_link(const Link& link, LeafPosition at) const;
  // A copy of this leaf with every change made, in one pass over its
  // entries: the node that apply_link makes of a copy given each change's
  // Set or Del in turn. Changes are in ascending key order, each key once,
  // and a removal names a present key.
  Node with_changes(std::span<const LeafChange> changes) const;

  // The key without the node's prefix; the key must lie in the node's range.
  IVec encode_suffix(Bytes key) const;
  // The full key of a stored key: the prefix followed by it.
  IVec decode_key(Bytes stored) const;

  // The position of this full key among the leaf's entries. A write reads the
  // value there next and then copies the value row, so memory is asked for
  // those while the keys are searched. Leaves only.
  LeafPosition leaf_position(Bytes key) const;
  // The value stored under exactly this full key, in place, or null. Leaves only.
  const IVec* leaf_value_for_key(Bytes key) const;

  // The child whose range holds the key, and whether it is the leftmost child.
  // Index nodes only.
  std::pair<bool, PageId> index_next_node(Bytes key) const;
  // The position of that child among the pointers.
  std::size_t index_position(Bytes key) const;

  // Inline: every level of every search asks both.
  bool needs_split() const {
    if (merging_child || merging) return false;
    return size() > (is_index() ? kIndexSplitAbove : kLeafSplitAbove);
  }
  bool needs_merge() const {
    if (merging_child || merging) return false;
    return size() < (is_index() ? kIndexMergeBelow : kLeafMergeBelow);
  }

  // Splits a node that needs_split into a left and a right node. The left keeps
  // the first n / 2 + 1 entries and its next is absent (the caller links it to
  // the right node's page); the right node's lo is the separator.
  std::pair<Node, Node> split_in_two() const;

  // The left sibling after taking over the right node's range and entries.
  Node absorb_right(const Node& right) const;

  // Adds the separator (a full key) and child to an index node. False, and
  // nothing changed, when the separator is already there.
  bool add_child(Bytes separator, PageId child);
  // A copy of this index node with the separator and child added as add_child
  // adds them, built in one pass; none when the separator is already there.
  std::optional<Node> with_child(Bytes separator, PageId child) const;
};

// Keeps the storage of an index node that is being let go of (a leaf is left
// as it is) for the next index nodes this thread builds; the node's entries
// are dropped. For the last release of a node's record.
void keep_index_storage(Node& node);

// The stored key, made for a node whose prefix is the first new_prefix_len bytes
// of old_prefix + stored.
IVec reencode_suffix(Bytes old_prefix, Bytes stored, std::size_t new_prefix_len);

// Payload codecs of the log (node_format.md). The size functions give exactly the
// bytes the writers put; a reader refuses a payload that does not decode, or that
// would break a node invariant, with a Corruption error.
std::size_t node_size(const Node& node);
void write_node(SliceWriter& w, const Node& node);
[[nodiscard]] Result<Node> read_node(std::span<const std::uint8_t> payload);
std::size_t link_size(const Link& link);
void write_link(SliceWriter& w, const Link& link);
[[nodiscard]] Result<Link> read_link(std::span<const std::uint8_t> payload);

// Debug forms, used in fault messages and by the page cache's content debug form.
std::string debug_string(const Node& node);
std::string debug_string(const Link& link);

}  // namespace kovra
