/*
 * Checks the helpers that steps through a leaf rely on: finding a key just below a leaf's start,
 * testing whether a leaf covers a bound, and picking the nearest entry on either side of one.
 * Leaves are built by hand through leaf(), so no tree or store is involved.
 */
#include "iter.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

IVec iv(std::string_view s) {
  return IVec::from_slice(s);
}

TEST(IterSeek, KeyBelowALeafStart) {
  // The last byte drops by one and four 0xff bytes follow, which sorts below "ab".
  EXPECT_EQ(seek_key_below(iv("ab")), std::string_view("aa\xff\xff\xff\xff"));
  // A trailing zero byte cannot be lowered, so it is cut off; the string_view needs its explicit
  // length to keep that byte.
  EXPECT_EQ(seek_key_below(iv(std::string_view("a\0", 2))), std::string_view("a"));
  EXPECT_EQ(seek_key_below(IVec()), std::nullopt);
}

// The bounds are full keys, but stored holds keys without their first prefix_len bytes.
Node leaf(std::string lo, std::string hi, std::uint8_t prefix_len,
          std::vector<std::string> stored) {
  Node n;
  n.lo = iv(lo);
  n.hi = iv(hi);
  n.prefix_len = prefix_len;
  Leaf l;
  for (auto& s : stored) {
    l.keys.push_back(iv(s));
    l.values.push_back(iv("v" + s));
  }
  n.data = l;
  return n;
}

TEST(IterCoverage, BoundsAgainstALeafRange) {
  const Node n = leaf("b", "d", 0, {});
  EXPECT_TRUE(covers_upper_bound(n, Bound::included(iv("c"))));
  // The range is half open: "d" itself belongs to the next leaf.
  EXPECT_FALSE(covers_upper_bound(n, Bound::included(iv("d"))));
  EXPECT_TRUE(covers_upper_bound(n, Bound::excluded(iv("d"))));
  EXPECT_FALSE(covers_upper_bound(n, Bound::unbounded()));
  EXPECT_TRUE(covers_lower_bound(n, Bound::included(iv("b")), true));
  EXPECT_FALSE(covers_lower_bound(n, Bound::included(iv("a")), true));
  EXPECT_TRUE(covers_lower_bound(n, Bound::excluded(iv("b")), true));
  EXPECT_FALSE(covers_lower_bound(n, Bound::excluded(iv("b")), false));
  EXPECT_FALSE(covers_lower_bound(n, Bound::unbounded(), true));
  // An empty hi means the leaf has no upper end.
  const Node rightmost = leaf("b", "", 0, {});
  EXPECT_TRUE(covers_upper_bound(rightmost, Bound::unbounded()));
  EXPECT_TRUE(covers_lower_bound(rightmost, Bound::unbounded(), false));
}

TEST(IterLeafSteps, FirstAfterAndLastBeforeHonourTheBoundKind) {
  // Leaf [user:a, user:z) with prefix "user:" holding user:b, user:c, user:d.
  const Node n = leaf("user:a", "user:z", 5, {"b", "c", "d"});
  auto key = [](const std::optional<std::pair<IVec, IVec>>& kv) {
    return kv ? kv->first.to_string() : std::string("none");
  };
  EXPECT_EQ(key(first_after(n, Bound::included(iv("user:c")))), "user:c");
  EXPECT_EQ(key(first_after(n, Bound::excluded(iv("user:c")))), "user:d");
  EXPECT_EQ(key(first_after(n, Bound::excluded(iv("user:d")))), "none");
  EXPECT_EQ(key(first_after(n, Bound::included(iv("user:a")))), "user:b");
  EXPECT_EQ(key(first_after(n, Bound::unbounded())), "user:b");
  EXPECT_EQ(key(last_before(n, Bound::included(iv("user:c")))), "user:c");
  EXPECT_EQ(key(last_before(n, Bound::excluded(iv("user:c")))), "user:b");
  EXPECT_EQ(key(last_before(n, Bound::excluded(iv("user:z")))), "user:d");
  EXPECT_EQ(key(last_before(n, Bound::excluded(iv("user:b")))), "none");
  EXPECT_EQ(key(last_before(n, Bound::unbounded())), "user:d");
  // The bound falls between stored keys; values are named after the suffix, hence "vc".
  auto kv = first_after(n, Bound::included(iv("user:bb")));
  ASSERT_TRUE(kv);
  EXPECT_EQ(kv->second, std::string_view("vc"));
}

}  // namespace
}  // namespace kovra
