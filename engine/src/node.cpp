// Node operations. Every function here works on a node value that the caller
// owns; none touches the page cache or another thread. Broken preconditions
// are faults: callers guarantee them, and well-formed stored data never breaks
// them.

#include "node.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>

#include "fatal.hpp"

namespace kovra {

namespace {

constexpr std::size_t kMaxPrefix = 255;

struct SearchResult {
  bool found;
  std::size_t pos;  // the match, or the insertion point
};

// Asks the memory for the key at `k` (it may straddle two cache lines).
inline void prefetch_key(const IVec* k) {
  __builtin_prefetch(k);
  __builtin_prefetch(reinterpret_cast<const char*>(k + 1) - 1);
}

// One three-way comparison per step, stopping at a match (the keys are
// strictly ascending, so a match is the only one). `ahead(lo, hi)` runs
// before each step, for the caller to ask memory for what the next steps
// will read.
template <class Ahead>
inline SearchResult search_keys(std::span<const IVec> keys, Bytes key, Ahead&& ahead) {
  std::size_t lo = 0;
  std::size_t hi = keys.size();
  const IVec* k = keys.data();
  while (lo < hi) {
    ahead(lo, hi);
    const std::size_t mid = lo + (hi - lo) / 2;
    const auto c = compare_bytes(k[mid].as_bytes(), key);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      return {true, mid};
    }
  }
  return {false, lo};
}

// While a key is compared, the two keys the next step may compare are
// already on their way: a search of a large node otherwise waits for memory
// once per step.
SearchResult search(std::span<const IVec> keys, Bytes key) {
  const IVec* k = keys.data();
  return search_keys(keys, key, [k](std::size_t lo, std::size_t hi) {
    if (hi - lo > 8) {
      const std::size_t mid = lo + (hi - lo) / 2;
      prefetch_key(k + lo + (mid - lo) / 2);
      prefetch_key(k + mid + 1 + (hi - mid - 1) / 2);
    }
  });
}

// IVec::head_word of a byte string.
std::uint64_t head_word(Bytes b) {
  std::uint64_t w = 0;
  if (!b.empty()) std::memcpy(&w, b.data(), b.size() < 8 ? b.size() : 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

std::size_t common_prefix(Bytes a, Bytes b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

IVec concat(Bytes a, Bytes b) {
  return IVec::from_parts(a, b);
}

bool less(Bytes a, Bytes b) {
  return compare_bytes(a, b) == std::strong_ordering::less;
}

std::string debug_opt(const std::optional<PageId>& p) {
  return p ? fmt::format("Some({})", *p) : std::string("None");
}

template <class Values>
std::string debug_list(const Values& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i != 0) out += ", ";
    out += debug_bytes(v[i]);
  }
  return out + "]";
}

// Re-encodes every key of `keys` from `old_prefix` to a prefix of `new_len` bytes.
void reencode_all(std::vector<IVec>& keys, Bytes old_prefix, std::size_t new_len) {
  for (IVec& k : keys) k = reencode_suffix(old_prefix, k.as_bytes(), new_len);
}

void verify_split_half(const Node& n, const char* side) {
  auto fail = [&](const char* what) {
    fatal(fmt::format("split produced an invalid {} node ({}): {}", side, what, debug_string(n)));
  };
  if (n.lo.empty() && n.hi.empty()) fail("both bounds are empty");
  if (n.lo.empty() && n.prefix_len != 0) fail("empty lo with a non-zero prefix_len");
  if (n.lo.size() < n.prefix_len) fail("lo is shorter than prefix_len");
  if (!n.hi.empty() && n.hi.size() < n.prefix_len) fail("hi is shorter than prefix_len");
  if (!n.lo.empty() && !n.hi.empty() && !(n.lo < n.hi)) fail("lo is not below hi");
}

}  // namespace

void Node::wrong_kind(const char* expected) const {
  fatal(fmt::format("expected {} node: {}", expected, debug_string(*this)));
}

IVec reencode_suffix(Bytes old_prefix, Bytes stored, std::size_t new_prefix_len) {
  const std::size_t total = old_prefix.size() + stored.size();
  if (new_prefix_len > total) {
    fatal(fmt::format("cannot re-encode a key of {} bytes to a prefix of {} bytes", total,
                      new_prefix_len));
  }
  if (new_prefix_len >= old_prefix.size()) {
    return IVec::from_slice(stored.subspan(new_prefix_len - old_prefix.size()));
  }
  return concat(old_prefix.subspan(new_prefix_len), stored);
}

IVec Node::encode_suffix(Bytes key) const {
  if (less(key, lo.as_bytes())) {
    fatal(fmt::format("encode_suffix: key {} lies below lo of {}", debug_bytes(key),
                      debug_string(*this)));
  }
  if (!hi.empty() && !less(key, hi.as_bytes())) {
    fatal(fmt::format("encode_suffix: key {} lies at or above hi of {}", debug_bytes(key),
                      debug_string(*this)));
  }
  if (key.size() < prefix_len) {
    fatal(fmt::format("encode_suffix: key {} is shorter than the prefix of {}", debug_bytes(key),
                      debug_string(*this)));
  }
  return IVec::from_slice(key.subspan(prefix_len));
}

IVec Node::decode_key(Bytes stored) const {
  return concat(prefix(), stored);
}

void Node::apply_link(const Link& link) {
  if (merging) fatal("somehow a link was applied to a node after it was merged");
  std::visit(
      [&](const auto& l) {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, LinkSet>) {
          if (!hi.empty() && !less(l.key.as_bytes(), hi.as_bytes().subspan(prefix_len))) {
            fatal(fmt::format("Set of stored key {} lies at or above hi of {}", debug_bytes(l.key),
                              debug_string(*this)));
          }
          if (is_index()) fatal("tried to Set a value to an index");
          Leaf& d = leaf();
          auto r = search(d.keys, l.key.as_bytes());
          if (r.found) {
            d.values.set(r.pos, l.value);
          } else {
            d.keys.insert(r.pos, l.key);
            d.values.insert(r.pos, l.value);
          }
        } else if constexpr (std::is_same_v<L, LinkDel>) {
          if (is_index()) fatal("tried to attach a Del to an Index chain");
          Leaf& d = leaf();
          auto r = search(d.keys, l.key.as_bytes());
          if (r.found) {
            d.keys.erase(r.pos);
            d.values.erase(r.pos);
          }
        } else if constexpr (std::is_same_v<L, ParentMergeIntention>) {
          if (merging_child) {
            fatal(fmt::format(
                "trying to merge {} into node {} which is already merging another child",
                debug_string(link), debug_string(*this)));
          }
          merging_child = l.child;
        } else if constexpr (std::is_same_v<L, ParentMergeConfirm>) {
          if (!merging_child) {
            fatal(fmt::format("ParentMergeConfirm applied to a node without a merging child: {}",
                              debug_string(*this)));
          }
          const PageId child = *merging_child;
          merging_child.reset();
          if (is_leaf()) fatal("parent_merge_confirm called on leaf data");
          Index& d = index();
          auto it = std::find(d.pointers.begin(), d.pointers.end(), child);
          if (it == d.pointers.end()) {
            fatal(fmt::format("merging child {} is not a child of {}", child, debug_string(*this)));
          }
          const auto i = it - d.pointers.begin();
          d.keys.erase(d.keys.begin() + i);
          d.pointers.erase(it);
        } else {
          static_assert(std::is_same_v<L, ChildMergeCap>);
          merging = true;
        }
      },
      link);
}

namespace {

// Every field of a node but its entries.
Node bare_copy(const Node& n) {
  Node out;
  out.prefix_len = n.prefix_len;
  out.next = n.next;
  out.merging_child = n.merging_child;
  out.merging = n.merging;
  out.lo = n.lo;
  out.hi = n.hi;
  return out;
}

// The storage of index nodes that this thread let go of, kept for the next
// index nodes it builds. Every split below an index node writes the whole node
// again as a copy with one more child; the copies are a few KiB each, their
// sizes grow by one entry each time, and the epoch frees the replaced ones in
// batches, so the allocator rarely had a block of the size at hand and merged
// and cut its free blocks on nearly every split. Rooms are handed out with
// capacity rounded up to a step, so a kept room fits the node that replaces
// the one it came from.
constexpr std::size_t kIndexRoomStep = 64;
constexpr std::size_t kKeptIndexRooms = 16;

// Set once the thread's kept rooms are gone: a release during the thread's end
// after that frees straight away (see free_list.hpp for the same order).
thread_local bool index_rooms_ended = false;

template <class T>
struct Rooms {
  std::vector<T> kept[kKeptIndexRooms];
  std::size_t n = 0;

  // An empty vector with room for at least `size` entries.
  std::vector<T> take(std::size_t size) {
    std::vector<T> out;
    if (n != 0) out = std::move(kept[--n]);
    if (out.capacity() < size) {
      out = std::vector<T>();
      out.reserve((size + kIndexRoomStep - 1) / kIndexRoomStep * kIndexRoomStep);
    }
    return out;
  }
  void keep(std::vector<T>& v) {
    if (n == kKeptIndexRooms || v.capacity() == 0) return;
    v.clear();
    kept[n++] = std::move(v);
  }
};

struct IndexRooms {
  Rooms<IVec> keys;
  Rooms<PageId> pointers;
  ~IndexRooms() { index_rooms_ended = true; }
};

thread_local IndexRooms index_rooms;

// `from` with `item` put at `pos`, in a room of this thread's.
template <class T>
std::vector<T> inserted(Rooms<T> IndexRooms::*rooms, const std::vector<T>& from, std::size_t pos,
                        const T& item) {
  std::vector<T> out;
  if (index_rooms_ended) {
    out.reserve(from.size() + 1);
  } else {
    out = (index_rooms.*rooms).take(from.size() + 1);
  }
  const auto at = from.begin() + static_cast<std::ptrdiff_t>(pos);
  out.insert(out.end(), from.begin(), at);
  out.push_back(item);
  out.insert(out.end(), at, from.end());
  return out;
}

}  // namespace

Node Node::with_link(const Link& link) const {
  LeafPosition at;
  if (!merging && is_leaf()) {
    const IVec* key = nullptr;
    if (const auto* set = std::get_if<LinkSet>(&link)) key = &set->key;
    if (const auto* del = std::get_if<LinkDel>(&link)) key = &del->key;
    if (key != nullptr) {
      const SearchResult r = search(leaf().keys, key->as_bytes());
      at = LeafPosition{r.found, r.pos};
    }
  }
  return with_link(link, at);
}

Node Node::with_link(const Link& link, LeafPosition at) const {
  if (!merging && is_leaf()) {
    if (const auto* set = std::get_if<LinkSet>(&link)) {
      if (!hi.empty() && !less(set->key.as_bytes(), hi.as_bytes().subspan(prefix_len))) {
        fatal(fmt::format("Set of stored key {} lies at or above hi of {}", debug_bytes(set->key),
                          debug_string(*this)));
      }
      const Leaf& d = leaf();
      Node out = bare_copy(*this);
      Leaf& nl = std::get<Leaf>(out.data);
      nl.keys = at.found ? d.keys : d.keys.spliced(at.pos, &set->key, false);
      nl.values = d.values.spliced(at.pos, &set->value, at.found);
      return out;
    }
    if (std::holds_alternative<LinkDel>(link)) {
      if (!at.found) return *this;
      const Leaf& d = leaf();
      Node out = bare_copy(*this);
      Leaf& nl = std::get<Leaf>(out.data);
      nl.keys = d.keys.spliced(at.pos, nullptr, false);
      nl.values = d.values.spliced(at.pos, nullptr, false);
      return out;
    }
  }
  Node copy = *this;
  copy.apply_link(link);
  return copy;
}

Node Node::with_changes(std::span<const LeafChange> changes) const {
  if (merging) fatal("somehow a link was applied to a node after it was merged");
  const Leaf& d = leaf();
  // The splices of both rows, kept per thread: a leaf's changes are made
  // without asking the allocator for them.
  thread_local std::vector<IVecRow::Splice> key_splices;
  thread_local std::vector<IVecRow::Splice> value_splices;
  key_splices.clear();
  value_splices.clear();
  const IVec* last = nullptr;
  for (const LeafChange& c : changes) {
    if (last != nullptr && !less(last->as_bytes(), c.key->as_bytes())) {
      fatal(fmt::format("leaf changes out of order: {} after {}", debug_bytes(*c.key),
                        debug_bytes(*last)));
    }
    last = c.key;
    if (c.value == nullptr) {
      if (!c.at.found) fatal(fmt::format("removal of absent key {}", debug_bytes(*c.key)));
      key_splices.push_back({c.at.pos, nullptr, false});
      value_splices.push_back({c.at.pos, nullptr, false});
      continue;
    }
    if (!hi.empty() && !less(c.key->as_bytes(), hi.as_bytes().subspan(prefix_len))) {
      fatal(fmt::format("Set of stored key {} lies at or above hi of {}", debug_bytes(*c.key),
                        debug_string(*this)));
    }
    if (!c.at.found) key_splices.push_back({c.at.pos, c.key, false});
    value_splices.push_back({c.at.pos, c.value, c.at.found});
  }
  Node out = bare_copy(*this);
  Leaf& nl = std::get<Leaf>(out.data);
  nl.keys = key_splices.empty() ? d.keys : d.keys.spliced_many(key_splices);
  nl.values = d.values.spliced_many(value_splices);
  return out;
}

namespace {

// A point read or a write reads the found entry's value right after the
// search, so memory is asked for it while the keys are searched: the leaf's
// values at once (a few cache lines), and once the search is down to a few
// entries, the bytes of those entries' values that sit in a shared buffer
// (whose address the value holds; the other remote form would need a read of
// its own).
[[gnu::always_inline]] inline SearchResult search_leaf_asking_values(const Leaf& d,
                                                                   Bytes suffix) {
  const auto* values = reinterpret_cast<const char*>(d.values.data());
  for (std::size_t off = 0; off < d.values.size() * sizeof(IVec); off += 64) {
    __builtin_prefetch(values + off);
  }
  bool asked = false;
  return search_keys(d.keys, suffix, [&](std::size_t lo, std::size_t hi) {
    if (asked || hi - lo > 4) return;
    asked = true;
    for (std::size_t i = lo; i < hi; ++i) {
      const IVec& v = d.values[i];
      if (v.form() == IVec::Form::Shared) __builtin_prefetch(v.data());
    }
  });
}

}  // namespace

const IVec* Node::leaf_value_for_key(Bytes key) const {
  if (is_index()) fatal("leaf_value_for_key called on index node");
  if (key.size() < prefix_len) {
    fatal(fmt::format("leaf_value_for_key: key {} is shorter than the prefix of {}",
                      debug_bytes(key), debug_string(*this)));
  }
  const Leaf& d = leaf();
  const SearchResult r = search_leaf_asking_values(d, key.subspan(prefix_len));
  return r.found ? &d.values[r.pos] : nullptr;
}

LeafPosition Node::leaf_position(Bytes key) const {
  if (is_index()) fatal("leaf_position called on index node");
  if (key.size() < prefix_len) {
    fatal(fmt::format("leaf_position: key {} is shorter than the prefix of {}", debug_bytes(key),
                      debug_string(*this)));
  }
  const Leaf& d = leaf();
  // The write takes the counts of the row's chain and of the previous value
  // next; by the search's end the row's first line, which names its chain,
  // has come in.
  const SearchResult r = search_leaf_asking_values(d, key.subspan(prefix_len));
  d.values.prefetch_chain();
  return LeafPosition{r.found, r.pos};
}

std::pair<bool, PageId> Node::index_next_node(Bytes key) const {
  const std::size_t pos = index_position(key);
  return {pos == 0, index().pointers[pos]};
}

std::size_t Node::index_position(Bytes key) const {
  if (is_leaf()) fatal("index_next_node called on leaf");
  if (key.size() < prefix_len) {
    fatal(fmt::format("index_next_node: key {} is shorter than the prefix of {}", debug_bytes(key),
                      debug_string(*this)));
  }
  const Index& d = index();
  const Bytes suffix = key.subspan(prefix_len);
  // The last key at or below the suffix. Each step halves the range by a
  // choice made without a branch (the keys' first words decide nearly every
  // step): a three-way search of a node of a few hundred keys mispredicted
  // about half its steps.
  const std::uint64_t word = head_word(suffix);
  const auto at_or_below = [&](const IVec& k) {
    const std::uint64_t w = k.head_word();
    if (w != word) [[likely]]
      return w < word;
    return compare_bytes(k.as_bytes(), suffix) != std::strong_ordering::greater;
  };
  const IVec* const keys = d.keys.data();
  const IVec* base = keys;
  std::size_t n = d.keys.size();
  if (n == 0 || !at_or_below(keys[0])) fatal("failed to traverse index");
  bool asked = false;
  while (n > 1) {
    const std::size_t half = n / 2;
    if (n > 16) {
      // Both keys the next step may read, while this one is compared.
      prefetch_key(base + (n - half) / 2);
      prefetch_key(base + half + (n - half) / 2);
    } else if (!asked) {
      // The child pointer the caller reads next lies among these.
      asked = true;
      const PageId* pointer = d.pointers.data() + (base - keys);
      __builtin_prefetch(pointer);
      __builtin_prefetch(pointer + n - 1);
    }
    // A mask, not a conditional: the compiler turns the latter into the very
    // branch this search avoids.
    base += half & (std::size_t{0} - static_cast<std::size_t>(at_or_below(base[half])));
    n -= half;
  }
  return static_cast<std::size_t>(base - keys);
}

std::pair<Node, Node> Node::split_in_two() const {
  const std::size_t n = size();
  if (n < 2) fatal(fmt::format("split_in_two of a node with {} keys", n));
  const std::size_t s = n / 2 + 1;
  const std::span<const IVec> ks = keys();
  const Bytes old_prefix = prefix();

  IVec separator;
  if (is_leaf()) {
    const Bytes last_left = ks[s - 1].as_bytes();
    const Bytes first_right = ks[s].as_bytes();
    const std::size_t c = common_prefix(last_left, first_right);
    separator = concat(old_prefix, first_right.first(std::min(c + 1, first_right.size())));
  } else {
    separator = concat(old_prefix, ks[s].as_bytes());
  }
  if (separator.empty())
    fatal(fmt::format("split produced an empty separator: {}", debug_string(*this)));

  std::size_t p = 0;
  if (!hi.empty()) p = std::min(kMaxPrefix, common_prefix(hi.as_bytes(), separator.as_bytes()));
  if (p < prefix_len) {
    fatal(fmt::format(
        "new prefix length {} should be greater than or equal to the old prefix length {}", p,
        prefix_len));
  }

  Node right;
  right.lo = separator;
  right.hi = hi;
  right.next = next;
  right.prefix_len = static_cast<std::uint8_t>(p);
  // Each half copies only its own entries: copying the whole node and then
  // cutting it would take and drop a count of every long value twice.
  Node left = bare_copy(*this);
  left.hi = separator;
  left.next.reset();
  const std::size_t lp = std::min(kMaxPrefix, common_prefix(lo.as_bytes(), separator.as_bytes()));
  left.prefix_len = static_cast<std::uint8_t>(lp);

  const auto cut = static_cast<std::ptrdiff_t>(s);
  // A half whose prefix changes takes its keys re-encoded straight from this
  // node's, not copies (a count each for long keys) that are then replaced.
  auto half_keys = [&](std::vector<IVec>& out, std::size_t from, std::size_t to,
                       std::size_t half_prefix) {
    const auto first = ks.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = ks.begin() + static_cast<std::ptrdiff_t>(to);
    if (half_prefix == prefix_len) {
      out.assign(first, last);
      return;
    }
    out.reserve(to - from);
    for (auto k = first; k != last; ++k) {
      out.push_back(reencode_suffix(old_prefix, k->as_bytes(), half_prefix));
    }
  };
  auto split_keys = [&](std::vector<IVec>& left_keys, std::vector<IVec>& right_keys) {
    half_keys(left_keys, 0, s, lp);
    half_keys(right_keys, s, n, p);
  };
  if (is_leaf()) {
    const IVecRow& vs = leaf().values;
    Leaf l;
    Leaf r;
    std::vector<IVec> left_keys;
    std::vector<IVec> right_keys;
    split_keys(left_keys, right_keys);
    l.keys = IVecRow(std::move(left_keys));
    r.keys = IVecRow(std::move(right_keys));
    l.values = vs.slice(0, s);
    r.values = vs.slice(s, vs.size());
    left.data = std::move(l);
    right.data = std::move(r);
  } else {
    const std::vector<PageId>& ps = index().pointers;
    Index l;
    Index r;
    split_keys(l.keys, r.keys);
    l.pointers.assign(ps.begin(), ps.begin() + cut);
    r.pointers.assign(ps.begin() + cut, ps.end());
    left.data = std::move(l);
    right.data = std::move(r);
  }

  verify_split_half(left, "left");
  verify_split_half(right, "right");
  if (left.hi.empty() && left.prefix_len != 0) {
    fatal(fmt::format("split produced a left node with an empty hi and a prefix: {}",
                      debug_string(left)));
  }
  return {std::move(left), std::move(right)};
}

Node Node::absorb_right(const Node& right) const {
  Node merged = *this;
  const std::size_t q = std::min(kMaxPrefix, common_prefix(right.hi.as_bytes(), lo.as_bytes()));
  if (is_leaf() != right.is_leaf()) fatal("Can't merge incompatible Data!");
  const Bytes left_prefix = prefix();
  const Bytes right_prefix = right.prefix();
  auto append = [&](std::vector<IVec>& into, const auto& from) {
    if (q != prefix_len) reencode_all(into, left_prefix, q);
    for (const IVec& k : from) {
      into.push_back(right.prefix_len == q ? k : reencode_suffix(right_prefix, k.as_bytes(), q));
    }
  };
  if (is_leaf()) {
    Leaf& d = std::get<Leaf>(merged.data);
    const Leaf& r = right.leaf();
    std::vector<IVec> keys(d.keys.begin(), d.keys.end());
    append(keys, r.keys);
    d.keys = IVecRow(std::move(keys));
    d.values = d.values.joined(r.values);
  } else {
    Index& d = std::get<Index>(merged.data);
    const Index& r = right.index();
    append(d.keys, r.keys);
    d.pointers.insert(d.pointers.end(), r.pointers.begin(), r.pointers.end());
  }
  merged.hi = right.hi;
  merged.next = right.next;
  merged.prefix_len = static_cast<std::uint8_t>(q);
  return merged;
}

bool Node::add_child(Bytes separator, PageId child) {
  if (is_leaf()) fatal("tried to attach a ParentSplit to a Leaf chain");
  if (separator.size() < prefix_len) {
    fatal(fmt::format("add_child: separator {} is shorter than the prefix of {}",
                      debug_bytes(separator), debug_string(*this)));
  }
  Index& d = index();
  const Bytes stored = separator.subspan(prefix_len);
  auto r = search(d.keys, stored);
  if (r.found) return false;
  d.keys.insert(d.keys.begin() + static_cast<std::ptrdiff_t>(r.pos), IVec::from_slice(stored));
  d.pointers.insert(d.pointers.begin() + static_cast<std::ptrdiff_t>(r.pos), child);
  return true;
}

std::optional<Node> Node::with_child(Bytes separator, PageId child) const {
  if (is_leaf()) fatal("tried to attach a ParentSplit to a Leaf chain");
  if (separator.size() < prefix_len) {
    fatal(fmt::format("add_child: separator {} is shorter than the prefix of {}",
                      debug_bytes(separator), debug_string(*this)));
  }
  const Index& d = index();
  const Bytes stored = separator.subspan(prefix_len);
  auto r = search(d.keys, stored);
  if (r.found) return std::nullopt;
  const IVec key = IVec::from_slice(stored);
  std::optional<Node> out = bare_copy(*this);
  Index nx;
  nx.keys = inserted(&IndexRooms::keys, d.keys, r.pos, key);
  nx.pointers = inserted(&IndexRooms::pointers, d.pointers, r.pos, child);
  out->data = std::move(nx);
  return out;
}

void keep_index_storage(Node& node) {
  Index* index = std::get_if<Index>(&node.data);
  if (index == nullptr || index_rooms_ended) return;
  index_rooms.keys.keep(index->keys);
  index_rooms.pointers.keep(index->pointers);
}

std::string debug_string(const Node& node) {
  std::string data;
  if (node.is_leaf()) {
    const Leaf& l = node.leaf();
    data = fmt::format("Leaf {{ keys: {}, values: {} }}", debug_list(l.keys), debug_list(l.values));
  } else {
    const Index& x = node.index();
    data = fmt::format("Index {{ keys: {}, pointers: [{}] }}", debug_list(x.keys),
                       fmt::join(x.pointers, ", "));
  }
  return fmt::format(
      "Node {{ prefix_len: {}, next: {}, merging_child: {}, merging: {}, lo: {}, hi: {}, data: {} "
      "}}",
      node.prefix_len, debug_opt(node.next), debug_opt(node.merging_child), node.merging,
      debug_bytes(node.lo), debug_bytes(node.hi), data);
}

std::string debug_string(const Link& link) {
  return std::visit(
      [](const auto& l) -> std::string {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, LinkSet>) {
          return fmt::format("Set({}, {})", debug_bytes(l.key), debug_bytes(l.value));
        } else if constexpr (std::is_same_v<L, LinkDel>) {
          return fmt::format("Del({})", debug_bytes(l.key));
        } else if constexpr (std::is_same_v<L, ParentMergeIntention>) {
          return fmt::format("ParentMergeIntention({})", l.child);
        } else if constexpr (std::is_same_v<L, ParentMergeConfirm>) {
          return "ParentMergeConfirm";
        } else {
          return "ChildMergeCap";
        }
      },
      link);
}

// ---- payload codecs ----

namespace {

std::unexpected<Error> undecodable() {
  return std::unexpected(Error::corruption());
}

// An Inline value is at most kInlineMax bytes long, below 241, so its length
// takes one byte: the short keys of index nodes are sized without a varint.
inline std::size_t ivec_size(const IVec& v) {
  if (v.form() == IVec::Form::Inline) return 1 + v.size();
  return bytes_size(v.size());
}

// A value as a byte string; an Inline one in one fixed-size copy of its room
// when at least `follow` bytes of the same encoding come after it to cover
// the part of the copy past its bytes.
inline void put_ivec(SliceWriter& w, const IVec& v, std::size_t follow) {
  if (v.form() == IVec::Form::Inline) {
    const Bytes b = v.as_bytes();
    if (IVec::kInlineMax - b.size() <= follow) {
      w.put_short_bytes<IVec::kInlineMax>(b.data(), b.size());
      return;
    }
  }
  w.put_bytes(v.as_bytes());
}

// Reads a byte string into a new IVec.
Result<IVec> read_ivec(SliceReader& r) {
  auto b = r.bytes();
  if (!b) return std::unexpected(b.error());
  return IVec::from_slice(*b);
}

}  // namespace

std::size_t node_size(const Node& node) {
  std::size_t size = 3;  // merging, prefix_len, data tag
  size += varint_size(node.next.value_or(0)) + varint_size(node.merging_child.value_or(0));
  size += ivec_size(node.lo) + ivec_size(node.hi);
  size += varint_size(node.size());
  std::visit(
      [&](const auto& d) {
        for (const IVec& k : d.keys) size += ivec_size(k);
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, Leaf>) {
          for (const IVec& v : d.values) size += ivec_size(v);
        } else {
          for (PageId p : d.pointers) size += varint_size(p);
        }
      },
      node.data);
  return size;
}

namespace {

// The keys and children of an index node, the bulk of every whole-node write
// of an index node (one per split below it). The same bytes as put_ivec and
// put_varint give, written through a local pointer: each item is a few bytes,
// and going through the writer reloaded its fields after every byte store.
// An item without the room a fast copy needs goes through the writer.
[[gnu::flatten]] void write_index_entries(SliceWriter& w, const Index& d) {
  const std::size_t n = d.keys.size();
  std::uint8_t* start = w.cursor();
  std::uint8_t* p = start;
  std::size_t room = w.remaining();
  auto through_writer = [&](auto&& put) {
    w.advance(static_cast<std::size_t>(p - start));
    put();
    start = p = w.cursor();
    room = w.remaining();
  };
  constexpr std::size_t kBlock = 1 + IVec::kInlineMax;
  for (std::size_t i = 0; i < n; ++i) {
    const IVec& k = d.keys[i];
    const std::size_t used = static_cast<std::size_t>(p - start);
    // As in write_node: at least (n - 1 - i) + n bytes follow key i.
    if (k.form() == IVec::Form::Inline && room - used >= kBlock &&
        IVec::kInlineMax - k.size() <= (n - 1 - i) + n) {
      const Bytes b = k.as_bytes();
      p[0] = static_cast<std::uint8_t>(b.size());
      std::memcpy(p + 1, b.data(), IVec::kInlineMax);
      p += 1 + b.size();
    } else {
      through_writer([&] { w.put_bytes(k.as_bytes()); });
    }
  }
  for (const PageId id : d.pointers) {
    const std::size_t used = static_cast<std::size_t>(p - start);
    if (id <= 240 && room - used >= 1) {
      *p++ = static_cast<std::uint8_t>(id);
    } else if (id <= 2287 && room - used >= 2) {
      const std::uint64_t v = id - 240;
      p[0] = static_cast<std::uint8_t>(241 + v / 256);
      p[1] = static_cast<std::uint8_t>(v % 256);
      p += 2;
    } else {
      through_writer([&] { w.put_varint(id); });
    }
  }
  w.advance(static_cast<std::size_t>(p - start));
}

}  // namespace

void write_node(SliceWriter& w, const Node& node) {
  w.put_varint(node.next.value_or(0));
  w.put_varint(node.merging_child.value_or(0));
  w.put_bool(node.merging);
  w.put_u8(node.prefix_len);
  w.put_bytes(node.lo.as_bytes());
  w.put_bytes(node.hi.as_bytes());
  std::visit(
      [&](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        w.put_u8(std::is_same_v<D, Leaf> ? 0 : 1);
        const std::size_t n = d.keys.size();
        w.put_varint(n);
        if constexpr (std::is_same_v<D, Leaf>) {
          // After entry i of a list at least one byte of each later key and
          // of every value follows: enough, for most short keys, to cover
          // the tail of a whole-room copy of an Inline value.
          for (std::size_t i = 0; i < n; ++i) put_ivec(w, d.keys[i], (n - 1 - i) + n);
          for (std::size_t i = 0; i < n; ++i) put_ivec(w, d.values[i], n - 1 - i);
        } else {
          write_index_entries(w, d);
        }
      },
      node.data);
}

Result<Node> read_node(std::span<const std::uint8_t> payload) {
  SliceReader r(payload);
  Node node;
  auto next = r.varint();
  if (!next) return std::unexpected(next.error());
  if (*next != 0) node.next = *next;
  auto merging_child = r.varint();
  if (!merging_child) return std::unexpected(merging_child.error());
  if (*merging_child != 0) node.merging_child = *merging_child;
  auto merging = r.boolean();
  if (!merging) return std::unexpected(merging.error());
  node.merging = *merging;
  auto prefix_len = r.u8();
  if (!prefix_len) return std::unexpected(prefix_len.error());
  node.prefix_len = *prefix_len;
  auto lo = read_ivec(r);
  if (!lo) return std::unexpected(lo.error());
  node.lo = std::move(*lo);
  auto hi = read_ivec(r);
  if (!hi) return std::unexpected(hi.error());
  node.hi = std::move(*hi);
  auto tag = r.u8();
  if (!tag) return std::unexpected(tag.error());
  if (*tag > 1) return undecodable();
  auto count = r.varint();
  if (!count) return std::unexpected(count.error());
  // Every key takes at least its one-byte length, so a count above the bytes
  // left cannot be honest; refusing it early also bounds the allocation.
  if (*count > r.remaining()) return undecodable();
  const auto n = static_cast<std::size_t>(*count);
  std::vector<IVec> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto k = read_ivec(r);
    if (!k) return std::unexpected(k.error());
    keys.push_back(std::move(*k));
  }
  if (*tag == 0) {
    Leaf leaf;
    std::vector<IVec> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto v = read_ivec(r);
      if (!v) return std::unexpected(v.error());
      values.push_back(std::move(*v));
    }
    leaf.values = IVecRow(std::move(values));
    leaf.keys = IVecRow(std::move(keys));
    node.data = std::move(leaf);
  } else {
    Index index;
    index.pointers.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto p = r.varint();
      if (!p) return std::unexpected(p.error());
      index.pointers.push_back(*p);
    }
    index.keys = std::move(keys);
    node.data = std::move(index);
  }
  if (!r.empty()) return undecodable();
  // A node that breaks the shape every node operation relies on would end the
  // process at its first use; it is corrupt data, so it is refused here.
  if (node.lo.size() < node.prefix_len || (!node.hi.empty() && node.hi.size() < node.prefix_len) ||
      (node.lo.empty() && node.prefix_len != 0)) {
    return undecodable();
  }
  const std::span<const IVec> ks = node.keys();
  for (std::size_t i = 1; i < ks.size(); ++i) {
    if (!(ks[i - 1] < ks[i])) return undecodable();
  }
  return node;
}

std::size_t link_size(const Link& link) {
  return 1 + std::visit(
                 [](const auto& l) -> std::size_t {
                   using L = std::decay_t<decltype(l)>;
                   if constexpr (std::is_same_v<L, LinkSet>) {
                     return ivec_size(l.key) + ivec_size(l.value);
                   } else if constexpr (std::is_same_v<L, LinkDel>) {
                     return ivec_size(l.key);
                   } else if constexpr (std::is_same_v<L, ParentMergeIntention>) {
                     return varint_size(l.child);
                   } else {
                     return 0;
                   }
                 },
                 link);
}

void write_link(SliceWriter& w, const Link& link) {
  w.put_u8(static_cast<std::uint8_t>(link.index()));
  std::visit(
      [&](const auto& l) {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, LinkSet>) {
          w.put_bytes(l.key.as_bytes());
          w.put_bytes(l.value.as_bytes());
        } else if constexpr (std::is_same_v<L, LinkDel>) {
          w.put_bytes(l.key.as_bytes());
        } else if constexpr (std::is_same_v<L, ParentMergeIntention>) {
          w.put_varint(l.child);
        }
      },
      link);
}

Result<Link> read_link(std::span<const std::uint8_t> payload) {
  SliceReader r(payload);
  auto tag = r.u8();
  if (!tag) return std::unexpected(tag.error());
  Link link;
  switch (*tag) {
    case 0: {
      auto k = read_ivec(r);
      if (!k) return std::unexpected(k.error());
      auto v = read_ivec(r);
      if (!v) return std::unexpected(v.error());
      link = LinkSet{std::move(*k), std::move(*v)};
      break;
    }
    case 1: {
      auto k = read_ivec(r);
      if (!k) return std::unexpected(k.error());
      link = LinkDel{std::move(*k)};
      break;
    }
    case 2: {
      auto p = r.varint();
      if (!p) return std::unexpected(p.error());
      link = ParentMergeIntention{*p};
      break;
    }
    case 3:
      link = ParentMergeConfirm{};
      break;
    case 4:
      link = ChildMergeCap{};
      break;
    default:
      return undecodable();
  }
  if (!r.empty()) return undecodable();
  return link;
}

}  // namespace kovra
