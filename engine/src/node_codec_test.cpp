// Byte-exact payload forms of nodes and links, and refusal of payloads that do
// not decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "node.hpp"

namespace kovra {
namespace {

using ByteVec = std::vector<std::uint8_t>;

IVec iv(std::string_view s) {
  return IVec::from_slice(s);
}

// The buffer is exactly as long as node_size says, so the check that nothing remains also tests
// that node_size and write_node agree. Tests that call this helper get that check on top of their
// own.
ByteVec encode(const Node& n) {
  ByteVec out(node_size(n));
  SliceWriter w(out);
  write_node(w, n);
  EXPECT_EQ(w.remaining(), 0u);
  return out;
}

ByteVec encode(const Link& l) {
  ByteVec out(link_size(l));
  SliceWriter w(out);
  write_link(w, l);
  EXPECT_EQ(w.remaining(), 0u);
  return out;
}

// The values differ in length, so a mixed-up length or order shows in the bytes. With no bounds
// and no siblings, each of the six header fields takes one zero byte, which puts the kind tag at
// byte 6; UndecodablePayloadsAreCorruption relies on that offset.
Node small_leaf() {
  Node n;
  n.data = Leaf{{iv("a"), iv("b")}, {iv("1"), iv("22")}};
  return n;
}

// The single key is empty because the node has no lower bound, and the first key of an index node
// has to match that bound.
Node fresh_root() {
  Node n;
  n.data = Index{{iv("")}, {2}};
  return n;
}

// Data stays at its default, an empty leaf, so the header is the only thing under test. The next
// page 300 needs a two-byte varint: 0xF1 followed by 0x3C, which is 240 + 60. The prefix length 3
// is allowed because every key from "abc" up to "abd" starts with "abc".
Node bounded_empty_leaf() {
  Node n;
  n.next = 300;
  n.merging_child = 5;
  n.merging = true;
  n.prefix_len = 3;
  n.lo = iv("abc");
  n.hi = iv("abd");
  return n;
}

// Written-out bytes pin the log format: a change made to the writer and the reader alike would
// still pass a round trip, but fails here. In order come next, merging child, merging flag, prefix
// length, lo, hi, kind tag, entry count, all keys, then all values or children. An absent page id
// is written as 0.
TEST(NodeCodec, NodesEncodeToTheirExactBytes) {
  struct Case {
    const char* name;
    Node node;
    ByteVec bytes;
  } cases[] = {
      {"leaf of two keys",
       small_leaf(),
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 'a', 0x01, 'b', 0x01, '1', 0x02, '2',
        '2'}},
      {"root of a new tree",
       fresh_root(),
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x02}},
      {"empty leaf with every header field set",
       bounded_empty_leaf(),
       {0xF1, 0x3C, 0x05, 0x01, 0x03, 0x03, 'a', 'b', 'c', 0x03, 'a', 'b', 'd', 0x00, 0x00}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(encode(c.node), c.bytes) << c.name;
    auto back = read_node(c.bytes);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(*back, c.node) << c.name;
  }
}

// The first byte is the link's position in the Link variant, so reordering the alternatives would
// change the stored form. Confirm and Cap carry no fields and are that one byte alone.
TEST(NodeCodec, LinksEncodeToTheirExactBytes) {
  struct Case {
    Link link;
    ByteVec bytes;
  } cases[] = {
      {LinkSet{iv("k"), iv("v")}, {0x00, 0x01, 'k', 0x01, 'v'}},
      {LinkDel{iv("k")}, {0x01, 0x01, 'k'}},
      {ParentMergeIntention{7}, {0x02, 0x07}},
      {ParentMergeConfirm{}, {0x03}},
      {ChildMergeCap{}, {0x04}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(encode(c.link), c.bytes) << debug_string(c.link);
    auto back = read_link(c.bytes);
    ASSERT_TRUE(back) << debug_string(c.link);
    EXPECT_EQ(*back, c.link);
  }
}

// Stored keys are 31 bytes, past the 22 that fit inline, and values run from 0 to 3800 bytes, so
// some lengths do not fit in one byte. The prefix covers all 40 bytes of lo.
TEST(NodeCodec, LongKeysAndValuesRoundTrip) {
  Node n;
  n.lo = iv(std::string(40, 'p'));
  n.prefix_len = 40;
  Leaf l;
  for (int i = 0; i < 20; ++i) {
    l.keys.push_back(iv(std::string(30, 'a') + static_cast<char>('a' + i)));
    l.values.push_back(iv(std::string(static_cast<std::size_t>(i * 200), 'v')));
  }
  n.data = l;
  auto back = read_node(encode(n));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, n);
}

TEST(NodeCodec, ShortKeysAndValuesOfEveryLengthWriteOnlyTheirOwnBytes) {
  // Keys and values of 0 to 22 bytes (the Inline ones), in a leaf and in an
  // index node, written into a buffer longer than the payload: the payload
  // is the format's bytes and nothing past it is touched.
  auto bytes_of = [](std::size_t len, char c) { return std::string(len, c); };
  Leaf leaf;
  Index index;
  for (std::size_t len = 0; len <= IVec::kInlineMax; ++len) {
    const std::string key = std::string(1, static_cast<char>('a' + len)) + bytes_of(len, 'k');
    // Lengths 0 and 1 both give a one-byte key, "a" and "b". An empty second key would break the
    // ascending order, which the first letter otherwise keeps.
    leaf.keys.push_back(iv(key.substr(0, std::max<std::size_t>(len, 1))));
    // Value lengths run against the key lengths, from 22 down to 0, so short keys meet long values
    // and the last value is empty.
    leaf.values.push_back(iv(bytes_of(IVec::kInlineMax - len, 'v')));
    index.keys.push_back(leaf.keys.back());
    index.pointers.push_back(static_cast<PageId>(2 + len));
  }
  for (const Data& data : {Data(leaf), Data(index)}) {
    Node n;
    n.data = data;
    const bool is_leaf = std::holds_alternative<Leaf>(data);
    // Six zero header bytes, the kind tag and the count. The 23 entries, like the lengths and
    // child ids below, are small enough for a one-byte varint, so plain casts can build the
    // expected payload without using the writer.
    ByteVec expected = {0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(is_leaf ? 0 : 1),
                        static_cast<std::uint8_t>(n.keys().size())};
    auto put = [&](const IVec& v) {
      expected.push_back(static_cast<std::uint8_t>(v.size()));
      expected.insert(expected.end(), v.as_bytes().begin(), v.as_bytes().end());
    };
    for (const IVec& k : n.keys()) put(k);
    if (is_leaf) {
      for (const IVec& v : leaf.values) put(v);
    } else {
      for (PageId p : index.pointers) expected.push_back(static_cast<std::uint8_t>(p));
    }
    ASSERT_EQ(node_size(n), expected.size());
    // The writer is given only the payload's part of the buffer. The 64 marker bytes behind it
    // belong to the same vector, so an overrun shows up as a lower count of 0xEE.
    ByteVec out(expected.size() + 64, 0xEE);
    SliceWriter w(std::span<std::uint8_t>(out).first(expected.size()));
    write_node(w, n);
    EXPECT_EQ(w.remaining(), 0u);
    EXPECT_EQ(ByteVec(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end(),
                         std::uint8_t{0xEE}),
              64);
    // Now the writer may use the whole buffer, so its own bounds no longer stop a store that is
    // wider than the value. Such a store would change the markers even if written() were right.
    ByteVec wide(expected.size() + 64, 0xEE);
    SliceWriter ww(wide);
    write_node(ww, n);
    EXPECT_EQ(ww.written(), expected.size());
    EXPECT_EQ(std::count(wide.begin() + static_cast<std::ptrdiff_t>(expected.size()), wide.end(),
                         std::uint8_t{0xEE}),
              64);
  }
}

TEST(NodeCodec, IndexEntriesOfEveryFormAreByteStringsAndVarints) {
  // Short and long keys (in the value itself or in a shared buffer) next to
  // children whose ids take one to nine bytes, in runs that start and end
  // on either kind: each key is its length and bytes, each child its varint.
  const std::vector<PageId> ids = {1,     240,         241,        2287, 2288, 67823, 67824,
                                   1u << 20, 1ull << 40, ~0ull >> 1};
  struct Case {
    const char* name;
    std::vector<std::size_t> key_lengths;
  };
  const Case cases[] = {
      {"short keys", {0, 1, 5, 21, 22, 3, 8, 8, 2, 9}},
      {"long keys", {23, 24, 40, 100, 300, 23, 64, 25, 30, 31}},
      {"mixed", {0, 30, 22, 23, 1, 200, 7, 24, 22, 40}},
  };
  for (const Case& c : cases) {
    Node n;
    Index index;
    std::string key;
    for (std::size_t i = 0; i < c.key_lengths.size(); ++i) {
      // Ascending: each key starts with its position.
      key = std::string(1, static_cast<char>('a' + i)) + std::string(c.key_lengths[i], 'k');
      // The first key is empty whatever length the case lists, since the node has no lower bound.
      // The others are cut to the listed length, but to no less than their ordering letter.
      index.keys.push_back(iv(i == 0 ? std::string() : key.substr(0, std::max<std::size_t>(
                                                                   c.key_lengths[i], 1))));
      index.pointers.push_back(ids[i]);
    }
    n.data = index;
    ByteVec expected(node_size(n));
    SliceWriter ew(expected);
    // The expected payload is put together field by field with the writer's basic calls, in header
    // order. It is sized by node_size, so the check for remaining bytes below also tests that
    // function against the format.
    ew.put_varint(0);
    ew.put_varint(0);
    ew.put_bool(false);
    ew.put_u8(0);
    ew.put_bytes(std::span<const std::uint8_t>());
    ew.put_bytes(std::span<const std::uint8_t>());
    ew.put_u8(1);
    ew.put_varint(index.keys.size());
    for (const IVec& k : index.keys) ew.put_bytes(k.as_bytes());
    for (PageId p : index.pointers) ew.put_varint(p);
    ASSERT_EQ(ew.remaining(), 0u) << c.name;
    EXPECT_EQ(encode(n), expected) << c.name;
    ByteVec wide(expected.size() + 64, 0xEE);
    SliceWriter ww(wide);
    write_node(ww, n);
    EXPECT_EQ(ByteVec(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected)
        << c.name;
    EXPECT_EQ(std::count(wide.begin() + static_cast<std::ptrdiff_t>(expected.size()), wide.end(),
                         std::uint8_t{0xEE}),
              64)
        << c.name;
    auto back = read_node(expected);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(*back, n) << c.name;
  }
}

TEST(NodeCodec, UndecodablePayloadsAreCorruption) {
  const ByteVec good = encode(small_leaf());
  ByteVec bad_tag = good;
  // Byte 6 is the kind tag, where 0 is a leaf and 1 an index node; 2 is neither.
  bad_tag[6] = 2;
  ByteVec truncated(good.begin(), good.end() - 1);
  ByteVec trailing = good;
  trailing.push_back(0);
  // The count claims millions of keys, yet no bytes follow it. The reader has to answer with an
  // error and not trust the count.
  ByteVec huge_count = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFA, 0xFF, 0xFF, 0xFF};
  // prefix_len 2 with an empty lo, and with a one-byte lo
  ByteVec prefix_without_lo = {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
  ByteVec prefix_longer_than_lo = {0x00, 0x00, 0x00, 0x02, 0x01, 'a', 0x00, 0x00, 0x00};
  // Both keys are readable, but "b" comes before "a". Searches depend on ascending keys, so the
  // reader refuses the payload although its bytes are well formed.
  ByteVec unsorted = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x02, 0x01, 'b',  0x01, 'a',  0x00, 0x00};
  const std::vector<ByteVec> bad = {bad_tag,    truncated,         trailing,
                                    huge_count, prefix_without_lo, prefix_longer_than_lo,
                                    unsorted,   ByteVec{}};
  for (const ByteVec& bytes : bad) {
    auto r = read_node(bytes);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<Error::Corruption>());
    // The reader sees a payload and not its place in the log, so the error carries no position.
    EXPECT_EQ(r.error().get_if<Error::Corruption>()->at, std::nullopt);
  }
  // In turn: no tag, two unknown tags, a Set without its value, a Confirm with a byte left over,
  // and a merge intention without its child id.
  for (const ByteVec& bytes : {ByteVec{}, ByteVec{0x05}, ByteVec{0xFF}, ByteVec{0x00, 0x01, 'k'},
                               ByteVec{0x03, 0x00}, ByteVec{0x02}}) {
    auto r = read_link(bytes);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<Error::Corruption>());
  }
}

}  // namespace
}  // namespace kovra
