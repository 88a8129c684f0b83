/*
 * Checks the in-memory operations of Node: applying links, searching, splitting and absorbing,
 * adding children, and the copies built in one pass. Small helpers build leaves and index nodes
 * from plain strings, and most tests then compare keys, children or whole nodes after an
 * operation. The one-pass copies are held against the result of changing a copy in place, so the
 * simpler path defines what is right. Broken preconditions are fatal faults, and the death tests
 * match part of the fault message, so rewording a message means changing its test. EXPECT_DEATH
 * runs its statement in a child process, so the nodes in the test itself stay as they were.
 */
#include "node.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kovra {
namespace {

IVec iv(std::string_view s) {
  return IVec::from_slice(s);
}
// A view and not a copy: the string must outlive the use of the returned bytes.
Bytes bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The keys are stored keys, without the prefix, while lo and hi are full keys. Nothing here sorts
// or checks them, so the caller must pass ascending keys that fit the bounds. Each value is "v"
// followed by its stored key, which lets a test see that keys and values moved together.
Node leaf_of(std::vector<std::string> keys, std::string lo = "", std::string hi = "",
             std::uint8_t prefix_len = 0) {
  Node n;
  n.lo = iv(lo);
  n.hi = iv(hi);
  n.prefix_len = prefix_len;
  Leaf l;
  for (auto& k : keys) {
    l.keys.push_back(iv(k));
    l.values.push_back(iv("v" + k));
  }
  n.data = std::move(l);
  return n;
}

// Both bounds stay empty and the prefix length 0, so stored and full keys are the same. The caller
// must pass as many children as keys, and a first key of "" if searches are to reach the leftmost
// child.
Node index_of(std::vector<std::string> keys, std::vector<PageId> children) {
  Node n;
  Index x;
  for (auto& k : keys) x.keys.push_back(iv(k));
  x.pointers = std::move(children);
  n.data = std::move(x);
  return n;
}

template <class Values>
std::vector<std::string> strs(const Values& v) {
  std::vector<std::string> out;
  for (auto& k : v) out.push_back(k.to_string());
  return out;
}

TEST(NodeLinks, SetInsertsInOrderAndReplacesInPlace) {
  Node n = leaf_of({"b", "d"});
  n.apply_link(LinkSet{iv("c"), iv("1")});
  n.apply_link(LinkSet{iv("a"), iv("2")});
  EXPECT_EQ(strs(n.leaf().keys), (std::vector<std::string>{"a", "b", "c", "d"}));
  // "b" is now at position 1, after "a". Setting it again must replace the value there and leave
  // the count at four.
  n.apply_link(LinkSet{iv("b"), iv("new")});
  EXPECT_EQ(n.size(), 4u);
  EXPECT_EQ(n.leaf().values[1], std::string_view("new"));
}

TEST(NodeLinks, DelRemovesAPresentKeyAndIgnoresAnAbsentOne) {
  Node n = leaf_of({"a", "b", "c"});
  Node before = n;
  // "bb" would go between "b" and "c", so the search ends inside the leaf without a match. The
  // whole node is compared, to show that no neighbour was removed in its place.
  n.apply_link(LinkDel{iv("bb")});
  EXPECT_EQ(n, before);
  n.apply_link(LinkDel{iv("b")});
  EXPECT_EQ(strs(n.leaf().keys), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(strs(n.leaf().values), (std::vector<std::string>{"va", "vc"}));
}

TEST(NodeLinks, MergeIntentionThenConfirmDropsTheChild) {
  Node n = index_of({"", "g", "p"}, {10, 11, 12});
  n.apply_link(ParentMergeIntention{11});
  EXPECT_EQ(n.merging_child, PageId{11});
  // Three keys are far below the index merge threshold of 64, so needs_merge would be true without
  // the pending merge. While a child is being merged, the node must neither split nor merge.
  EXPECT_FALSE(n.needs_split());
  EXPECT_FALSE(n.needs_merge());
  // Confirm names no child; it takes the one the intention recorded, which is why the order of the
  // two links matters. Key "g" goes together with page 11, so the keys from "g" up to "p" now lead
  // to page 10, the left neighbour.
  n.apply_link(ParentMergeConfirm{});
  EXPECT_FALSE(n.merging_child.has_value());
  EXPECT_EQ(strs(n.index().keys), (std::vector<std::string>{"", "p"}));
  EXPECT_EQ(n.index().pointers, (std::vector<PageId>{10, 12}));
}

TEST(NodeLinks, CapClosesTheNode) {
  Node n = leaf_of({"a"});
  n.apply_link(ChildMergeCap{});
  EXPECT_TRUE(n.merging);
  EXPECT_DEATH(n.apply_link(LinkSet{iv("b"), iv("x")}), "after it was merged");
}

TEST(NodeLinksDeathTest, WrongKindsAreFaults) {
  Node idx = index_of({""}, {5});
  EXPECT_DEATH(idx.apply_link(LinkSet{iv("a"), iv("x")}), "tried to Set a value to an index");
  EXPECT_DEATH(idx.apply_link(LinkDel{iv("a")}), "tried to attach a Del to an Index chain");
  Node l = leaf_of({"a"});
  EXPECT_DEATH(l.add_child(bytes("b"), 3), "ParentSplit to a Leaf");
  // This has to come after the Set and Del checks, since it leaves the node with a merge under
  // way. The next line needs that state: a second intention must not overwrite the first.
  idx.apply_link(ParentMergeIntention{5});
  EXPECT_DEATH(idx.apply_link(ParentMergeIntention{6}), "already merging another child");
  EXPECT_DEATH((void)idx.leaf_position(bytes("a")), "leaf_position called on index");
  EXPECT_DEATH((void)l.index_next_node(bytes("a")), "index_next_node called on leaf");
}

TEST(NodeSearch, LeafPositionUsesTheFullKey) {
  // The prefix is the five bytes "user:". As ';' is the byte right after ':', the range up to
  // "user;" holds exactly the keys that start with "user:".
  Node n = leaf_of({"a", "b"}, "user:", "user;", 5);
  // Searches take the full key, while the leaf holds only "b". The returned position serves both
  // rows, since key and value share an index.
  const LeafPosition hit = n.leaf_position(bytes("user:b"));
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(n.leaf().keys[hit.pos], std::string_view("b"));
  EXPECT_EQ(n.leaf().values[hit.pos], std::string_view("vb"));
  EXPECT_FALSE(n.leaf_position(bytes("user:c")).found);
  EXPECT_EQ(n.decode_key(bytes("b")), std::string_view("user:b"));
  EXPECT_EQ(n.encode_suffix(bytes("user:zz")), std::string_view("zz"));
}

// A key equal to an entry belongs to that entry's child: "g" goes to page 11, and "a", below it,
// to page 10. The last case, the byte 0xFF, lands after "p" only if bytes compare as unsigned.
TEST(NodeSearch, IndexNextNodePicksTheGreatestKeyNotAbove) {
  Node n = index_of({"", "g", "p"}, {10, 11, 12});
  struct Case {
    std::string key;
    bool leftmost;
    PageId child;
  } cases[] = {{"", true, 10},   {"a", true, 10},  {"g", false, 11},
               {"h", false, 11}, {"p", false, 12}, {"\xff", false, 12}};
  for (const auto& c : cases) {
    auto [leftmost, child] = n.index_next_node(bytes(c.key));
    EXPECT_EQ(leftmost, c.leftmost) << c.key;
    EXPECT_EQ(child, c.child) << c.key;
  }
  // The first key is "m", so no child covers "a". The search must fault here and not fall back to
  // the first child.
  Node high = index_of({"m"}, {4});
  EXPECT_DEATH((void)high.index_next_node(bytes("a")), "failed to traverse index");
}

// The index search orders keys by their first eight bytes first: keys that
// tie there, keys shorter than eight bytes (zero bytes included) and keys
// held in a shared buffer or a window of one must still find the greatest
// key not above, in nodes of every size.
TEST(NodeSearch, IndexPositionMatchesTheOrderOfTheKeys) {
  const std::string long_tail(40, 'z');
  std::vector<std::string> sorted = {"",
                                     std::string(1, '\0'),
                                     std::string(2, '\0'),
                                     "a",
                                     std::string("a\0", 2),
                                     "abcdefg",
                                     "abcdefgh",
                                     std::string("abcdefgh\0", 9),
                                     "abcdefghi",
                                     "abcdefghi" + long_tail,
                                     "abcdefgi",
                                     "b",
                                     "b" + long_tail};
  auto as_key = [&](const std::string& k) {
    // "a" and "b" + the tail sit in windows of a longer buffer.
    if (k == "a" || k == "b" + long_tail) {
      const IVec whole = iv(k + long_tail);
      return whole.subslice(0, k.size());
    }
    return iv(k);
  };
  // Each key is probed exactly, then with a zero byte added, which is the smallest key above it,
  // and then with 0xFF added, which jumps past many of its extensions. In the full list, "a" with
  // 0xFF passes every key that starts with "a" and must find "abcdefgi" at position 10, just
  // before "b".
  std::vector<std::string> probes;
  for (const auto& k : sorted) {
    probes.push_back(k);
    probes.push_back(k + std::string(1, '\0'));
    probes.push_back(k + "\xff");
  }
  for (std::size_t size = 1; size <= sorted.size(); ++size) {
    Node n;
    Index x;
    for (std::size_t i = 0; i < size; ++i) {
      x.keys.push_back(as_key(sorted[i]));
      x.pointers.push_back(100 + i);
    }
    n.data = std::move(x);
    for (const auto& probe : probes) {
      // A plain binary search over the strings gives the expected answer, using the same byte
      // order as the node. The first key is empty at every size, so upper_bound lands at least one
      // past the start and subtracting 1 cannot wrap.
      const auto above = std::upper_bound(sorted.begin(), sorted.begin() + size, probe,
                                          [](const std::string& a, const std::string& b) {
                                            return compare_bytes(bytes(a), bytes(b)) < 0;
                                          });
      const auto expected = static_cast<std::size_t>(above - sorted.begin()) - 1;
      EXPECT_EQ(n.index_position(bytes(probe)), expected)
          << "size " << size << " probe " << debug_bytes(bytes(probe));
    }
  }
}

// The range check does not depend on entries, so an empty leaf is enough. "d" is refused because
// hi is exclusive.
TEST(NodeSearchDeathTest, EncodingAKeyOutsideTheRangeIsAFault) {
  Node n = leaf_of({}, "b", "d");
  EXPECT_DEATH((void)n.encode_suffix(bytes("a")), "below lo");
  EXPECT_DEATH((void)n.encode_suffix(bytes("d")), "above hi");
}

// Both thresholds are strict. A leaf splits at 17 keys but not at 16, and merges at 3 but not at
// 4; an index node splits at 257 but not at 256, and merges at 63 but not at 64.
TEST(NodeSize, SplitAndMergeThresholds) {
  std::vector<std::string> keys;
  for (int i = 0; i < 17; ++i) keys.push_back(fmt::format("k{:02}", i));
  EXPECT_TRUE(leaf_of(keys).needs_split());
  keys.pop_back();
  EXPECT_FALSE(leaf_of(keys).needs_split());
  EXPECT_TRUE(leaf_of({"a", "b", "c"}).needs_merge());
  EXPECT_FALSE(leaf_of({"a", "b", "c", "d"}).needs_merge());
  std::vector<std::string> ik;
  std::vector<PageId> ip;
  for (int i = 0; i < 257; ++i) {
    ik.push_back(fmt::format("{:03}", i));
    ip.push_back(static_cast<PageId>(i + 2));
  }
  EXPECT_TRUE(index_of(ik, ip).needs_split());
  ik.pop_back();
  ip.pop_back();
  EXPECT_FALSE(index_of(ik, ip).needs_split());
  ik.resize(64);
  ip.resize(64);
  EXPECT_FALSE(index_of(ik, ip).needs_merge());
  ik.resize(63);
  ip.resize(63);
  EXPECT_TRUE(index_of(ik, ip).needs_merge());
}

TEST(NodeSplit, SeventeenKeyLeafSplitsIntoNineAndEight) {
  std::vector<std::string> keys;
  for (int i = 0; i < 17; ++i) keys.push_back(fmt::format("key{:02}", i));
  Node n = leaf_of(keys);
  // The old right neighbour follows the upper half, so the right node has to take over this value,
  // while the left is returned without a next page for the caller to fill in.
  n.next = 42;
  auto [left, right] = n.split_in_two();
  EXPECT_EQ(left.size(), 9u);
  EXPECT_EQ(right.size(), 8u);
  // key08 | key09: the separator is the shortest prefix of key09 above key08.
  EXPECT_EQ(left.hi, std::string_view("key09"));
  EXPECT_EQ(right.lo, std::string_view("key09"));
  EXPECT_TRUE(right.hi.empty());
  EXPECT_EQ(right.prefix_len, 0);
  EXPECT_EQ(right.next, PageId{42});
  EXPECT_FALSE(left.next.has_value());
  // The left range [empty, key09) shares no prefix with the empty lo.
  EXPECT_EQ(left.prefix_len, 0);
  EXPECT_EQ(strs(right.leaf().keys).front(), "key09");
  EXPECT_EQ(strs(right.leaf().values).back(), "vkey16");
}

TEST(NodeSplit, SeparatorIsTheShortestPrefixAboveTheLeftPart) {
  Node n = leaf_of({"aa", "ab", "ac", "apple", "apricot", "b", "c"});
  // The separator has to be above "apple" and no greater than "apricot". "a" and "ap" sort below
  // "apple", so "apr" is the first prefix that works. It need not be a key of either half.
  auto [left, right] = n.split_in_two();  // 7 / 2 + 1 = 4 keys stay left
  EXPECT_EQ(strs(left.leaf().keys).back(), "apple");
  EXPECT_EQ(left.hi, std::string_view("apr"));
  EXPECT_EQ(right.lo, std::string_view("apr"));
}

TEST(NodeSplit, PrefixesAreRecomputedForBothHalves) {
  // A node for [user:a, user:z) with prefix "user:" (5 bytes).
  Node n = leaf_of({"aa01", "aa02", "aa03", "ab01", "ab02"}, "user:a", "user:z", 5);
  auto [left, right] = n.split_in_two();  // 3 left, 2 right
  EXPECT_EQ(left.hi, std::string_view("user:ab"));
  EXPECT_EQ(right.lo, std::string_view("user:ab"));
  // left [user:a, user:ab) shares "user:a"; right [user:ab, user:z) shares "user:".
  EXPECT_EQ(left.prefix_len, 6);
  // The left prefix grew by one byte, so each stored key loses its first "a": "aa01" becomes
  // "a01". The prefix comes from the bounds, not from what the keys share, and so the right half
  // keeps its leading "ab".
  EXPECT_EQ(strs(left.leaf().keys), (std::vector<std::string>{"a01", "a02", "a03"}));
  EXPECT_EQ(right.prefix_len, 5);
  EXPECT_EQ(strs(right.leaf().keys), (std::vector<std::string>{"ab01", "ab02"}));
  EXPECT_EQ(left.decode_key(left.leaf().keys[0].as_bytes()), std::string_view("user:aa01"));
}

TEST(NodeSplit, IndexUsesTheWholeFirstRightKey) {
  std::vector<std::string> keys = {"", "apple", "apricot", "banana", "cherry"};
  Node n = index_of(keys, {2, 3, 4, 5, 6});
  auto [left, right] = n.split_in_two();
  EXPECT_EQ(left.size(), 3u);
  // A leaf split could shorten this to "b", which is already above "apricot". In an index node the
  // first key must equal the lower bound of its leftmost child, so the whole key "banana" becomes
  // the separator.
  EXPECT_EQ(right.lo, std::string_view("banana"));
  EXPECT_EQ(strs(right.index().keys).front(), "banana");
  EXPECT_EQ(right.index().pointers, (std::vector<PageId>{5, 6}));
}

TEST(NodeSplit, AbsorbingTheRightHalfRestoresTheNode) {
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) keys.push_back(fmt::format("{:02}", i * 3));
  Node n = leaf_of(keys, "ab0", "ab9", 2);
  n.next = 9;
  auto [left, right] = n.split_in_two();
  // Stands for the link that the caller sets after a split. The merged node must come out with
  // next 9, taken from the right node, and not with this 77.
  left.next = 77;
  Node merged = left.absorb_right(right);
  EXPECT_EQ(merged, n);

  // Here the halves get prefixes of 6 and 5 bytes; absorbing re-encodes back to 5.
  Node p = leaf_of({"aa01", "aa02", "aa03", "ab01", "ab02"}, "user:a", "user:z", 5);
  auto [pl, pr] = p.split_in_two();
  ASSERT_EQ(pl.prefix_len, 6);
  // The left keys get back the byte that their longer prefix had swallowed, so "a01" is "aa01"
  // again. Equality covers the bounds and prefix length as well as the entries.
  EXPECT_EQ(pl.absorb_right(pr), p);
}

TEST(NodeSplitDeathTest, AbsorbingAnotherKindIsAFault) {
  Node l = leaf_of({"a"}, "", "m");
  Node r = index_of({"m"}, {3});
  // With the right node starting where the left one ends, the ranges fit together and the kinds
  // are the only mismatch.
  r.lo = iv("m");
  EXPECT_DEATH((void)l.absorb_right(r), "Can't merge incompatible Data!");
}

TEST(NodeAddChild, InsertsInOrderAndRefusesADuplicate) {
  Node n = index_of({"", "m"}, {2, 3});
  EXPECT_TRUE(n.add_child(bytes("f"), 4));
  EXPECT_EQ(strs(n.index().keys), (std::vector<std::string>{"", "f", "m"}));
  EXPECT_EQ(n.index().pointers, (std::vector<PageId>{2, 4, 3}));
  Node before = n;
  // The second call names another child, 9, for the same separator. It must report false and leave
  // page 4 in place, so that the caller can tell that the separator was already there.
  EXPECT_FALSE(n.add_child(bytes("f"), 9));
  EXPECT_EQ(n, before);
}

// The one-pass copies make exactly the node that copying and then changing
// makes, for changes at the start, middle and end and for absent keys.
TEST(NodeCopies, WithLinkEqualsApplyLinkOnACopy) {
  // The upper bound "zz" leaves room for the key "z" behind the last entry.
  const Node leaf = leaf_of({"b", "d", "f"}, "", "zz");
  const Link links[] = {
      LinkSet{iv("a"), iv("1")},  LinkSet{iv("c"), iv("2")}, LinkSet{iv("z"), iv("3")},
      LinkSet{iv("b"), iv("4")},  LinkSet{iv("f"), iv("5")}, LinkDel{iv("b")},
      LinkDel{iv("d")},           LinkDel{iv("f")},          LinkDel{iv("c")},
      ParentMergeIntention{7},    ChildMergeCap{},
  };
  for (const Link& link : links) {
    Node expected = leaf;
    expected.apply_link(link);
    EXPECT_EQ(leaf.with_link(link), expected) << debug_string(link);
  }
  // With no entries there is nothing to copy before or after the new one, an edge the links above
  // do not reach.
  Node empty = leaf_of({});
  Node expected = empty;
  expected.apply_link(LinkSet{iv("a"), iv("1")});
  EXPECT_EQ(empty.with_link(LinkSet{iv("a"), iv("1")}), expected);
}

// A write searches the leaf once and makes the new node at that position:
// the node must be the one applying the link makes, for keys present, absent
// between entries, and past either end, with long values whose counts the
// copies share.
TEST(NodeCopies, WithLinkAtTheSearchedPositionEqualsApplyLink) {
  Node leaf = leaf_of({"b", "d", "f"}, "p:", "", 2);
  // At 100 bytes the value is too long to be held inline, so the copies share its counted memory.
  const std::string long_value(100, 'x');
  // Absent and present keys alternate, which covers a position before, on, between and after the
  // three entries. Each one gets both a Set and a Del, so the four cases of replace, insert,
  // remove and ignore are all compared.
  for (const char* key : {"p:a", "p:b", "p:c", "p:d", "p:e", "p:f", "p:g"}) {
    const LeafPosition at = leaf.leaf_position(bytes(key));
    EXPECT_EQ(at.found, leaf.leaf_value_for_key(bytes(key)) != nullptr) << key;
    const IVec stored = leaf.encode_suffix(bytes(key));
    for (const Link& link : {Link(LinkSet{stored, iv(long_value)}), Link(LinkDel{stored})}) {
      Node expected = leaf;
      expected.apply_link(link);
      EXPECT_EQ(leaf.with_link(link, at), expected) << key << " " << debug_string(link);
    }
  }
}

TEST(NodeCopies, WithChildEqualsAddChildOnACopy) {
  const Node index = index_of({"", "f", "m"}, {2, 3, 4});
  // The three separators go after the first entry, in the middle and at the end. None can go
  // before the first entry, because nothing sorts below the empty key.
  for (const char* separator : {"a", "g", "z"}) {
    Node expected = index;
    ASSERT_TRUE(expected.add_child(bytes(separator), 9));
    auto copy = index.with_child(bytes(separator), 9);
    ASSERT_TRUE(copy.has_value()) << separator;
    EXPECT_EQ(*copy, expected) << separator;
  }
  EXPECT_FALSE(index.with_child(bytes("f"), 9).has_value());
}

TEST(NodeCopies, WithChildInTheStorageOfReleasedIndexNodesHoldsOnlyItsEntries) {
  // Index nodes let go of leave their storage to the next ones built; a node
  // built in it must hold exactly its own entries, whatever the released
  // node held.
  std::vector<std::string> many_keys = {""};
  std::vector<PageId> many_children = {1};
  for (int i = 0; i < 200; ++i) {
    many_keys.push_back(fmt::format("k{:03}", i));
    many_children.push_back(static_cast<PageId>(100 + i));
  }
  const Node small = index_of({"", "f", "m"}, {2, 3, 4});
  // Built by add_child before the first storage is handed over, so the expected node does not
  // depend on reuse.
  Node expected = small;
  ASSERT_TRUE(expected.add_child(bytes("g"), 9));
  for (int round = 0; round < 3; ++round) {
    // Made anew each round, because keep_index_storage drops the entries of the node it is given.
    // This node has 201 entries and its grown copy 202, against four in the small copy, so
    // leftovers in reused storage would show as extra or wrong entries.
    Node released = index_of(many_keys, many_children);
    auto grown = released.with_child(bytes("zz"), 7);
    ASSERT_TRUE(grown.has_value());
    keep_index_storage(released);
    keep_index_storage(*grown);
    auto copy = small.with_child(bytes("g"), 9);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, expected) << "round " << round;
    // Handing over the small copy too means that later rounds may start from storage that held few
    // entries as well as many.
    keep_index_storage(*copy);
  }
  Node leaf = leaf_of({"a", "b"});
  keep_index_storage(leaf);  // a leaf keeps its entries
  EXPECT_EQ(strs(leaf.leaf().keys), (std::vector<std::string>{"a", "b"}));
}

TEST(NodeReencode, MovesBytesBetweenPrefixAndStoredKey) {
  // The full key is "user:abc" in all three cases; only the cut moves. A prefix of 7 bytes takes
  // "ab" from the stored key and leaves "c", one of 2 gives "er:" back, and one of 5 changes
  // nothing.
  EXPECT_EQ(reencode_suffix(bytes("user:"), bytes("abc"), 7), std::string_view("c"));
  EXPECT_EQ(reencode_suffix(bytes("user:"), bytes("abc"), 2), std::string_view("er:abc"));
  EXPECT_EQ(reencode_suffix(bytes("user:"), bytes("abc"), 5), std::string_view("abc"));
}

}  // namespace
}  // namespace kovra
