/*
 * Checks that an IVec acts as one byte string whether its bytes sit inline, in a shared buffer or
 * in a window onto one. Input lengths around 22 and 23 bytes pick the form; content is compared
 * through as_string_view, and sharing is shown by equal data() addresses. Ordering is tested
 * through the IVec operators and directly through compare_bytes, and the closing cases cover a
 * fatal subslice and copying across threads.
 */
#include <kovra/ivec.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kovra {
namespace {

TEST(IVec, FormFollowsTheInlineThreshold) {
  EXPECT_EQ(IVec().form(), IVec::Form::Inline);
  EXPECT_EQ(IVec::from_slice(std::string(22, 'x')).form(), IVec::Form::Inline);
  // 22 bytes is the longest inline value, so 23 is the first length that needs a shared buffer,
  // whichever factory built it.
  EXPECT_EQ(IVec::from_slice(std::string(23, 'x')).form(), IVec::Form::Shared);
  EXPECT_EQ(IVec::from_vec(std::vector<std::uint8_t>(22, 7)).form(), IVec::Form::Inline);
  EXPECT_EQ(IVec::from_vec(std::vector<std::uint8_t>(23, 7)).form(), IVec::Form::Shared);
}

TEST(IVec, KeepsItsBytesInEveryForm) {
  for (std::size_t n : {0u, 1u, 21u, 22u, 23u, 24u, 1000u}) {
    std::string s;
    // The product wraps when cut to a byte: i = 7 gives 259, stored as 3. Longer inputs thus mix
    // zero bytes and bytes above 127.
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 37));
    IVec v = IVec::from_slice(s);
    EXPECT_EQ(v.size(), n);
    EXPECT_EQ(v.as_string_view(), s);
    IVec copy = v;
    EXPECT_EQ(copy.as_string_view(), s);
    EXPECT_EQ(copy.form(), v.form());
  }
}

TEST(IVec, CopiesShareOneBuffer) {
  IVec v = IVec::from_slice(std::string(40, 'q'));
  IVec copy = v;
  EXPECT_EQ(copy.data(), v.data());
  IVec moved = std::move(copy);
  EXPECT_EQ(moved.data(), v.data());
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from value is empty
}

TEST(IVec, WindowOfASharedValue) {
  std::string s = "0123456789abcdefghijklmnopqrstuvwxyz";
  IVec v = IVec::from_slice(s);
  IVec w = v.subslice(4, 30);
  EXPECT_EQ(w.form(), IVec::Form::Window);
  EXPECT_EQ(w.as_string_view(), s.substr(4, 30));
  EXPECT_EQ(w.data(), v.data() + 4);
  // Offsets add up across nested windows: 4 + 2 = 6, so five bytes from index 6 are "6789a".
  IVec ww = w.subslice(2, 5);
  EXPECT_EQ(ww.form(), IVec::Form::Window);
  EXPECT_EQ(ww.as_string_view(), "6789a");
  // The window outlives the value it was taken from.
  v = IVec();
  w = IVec();
  EXPECT_EQ(ww.as_string_view(), "6789a");

  IVec small = IVec::from_slice("hello").subslice(1, 3);
  EXPECT_EQ(small.form(), IVec::Form::Inline);
  EXPECT_EQ(small, std::string_view("ell"));
}

TEST(IVec, EqualityIgnoresTheForm) {
  std::string s(30, 'z');
  IVec shared = IVec::from_slice(s);
  IVec window = IVec::from_slice(s + "tail").subslice(0, 30);
  EXPECT_EQ(shared, window);
  IVec inl = IVec::from_slice("zzz");
  IVec win3 = shared.subslice(0, 3);
  EXPECT_EQ(inl, win3);
  EXPECT_EQ(std::hash<IVec>{}(inl), std::hash<IVec>{}(IVec::from_slice(std::string(3, 'z'))));
  // The explicit length 2 keeps the zero byte, which a plain literal would lose; a trailing zero
  // must make the values differ.
  EXPECT_NE(IVec::from_slice("a"), IVec::from_slice(std::string_view("a\0", 2)));
}

TEST(IVec, OrderIsUnsignedBytewiseWithPrefixesFirst) {
  // Each row must sort strictly before the next.
  const std::vector<std::string> ordered = {
      std::string(),
      std::string("\x00", 1),
      "a",
      std::string("a\x00", 2),
      "ab",
      "b",
      "\x7f",
      "\x80",
      "\xff",
      "\xff\xff",
      std::string(30, '\xff'),
  };
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    IVec a = IVec::from_slice(ordered[i]);
    IVec b = IVec::from_slice(ordered[i + 1]);
    EXPECT_LT(a, b) << i;
    EXPECT_GT(b, a) << i;
  }
  std::vector<IVec> shuffled;
  // Starting from the reverse order makes the sort do real work; as the rows are all distinct,
  // only one result is right.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
    shuffled.push_back(IVec::from_slice(*it));
  std::sort(shuffled.begin(), shuffled.end());
  for (std::size_t i = 0; i < ordered.size(); ++i)
    EXPECT_EQ(shuffled[i], std::string_view(ordered[i]));
}

// The comparison reads eight bytes at a time: a difference in any byte of a
// word or of the tail decides by that byte alone, as an unsigned value.
TEST(IVec, OrderIsDecidedByTheFirstDifferingByteAtEveryPosition) {
  // Lengths just below, at and above multiples of eight exercise whole words, tails and both
  // together.
  for (std::size_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 40u}) {
    for (std::size_t at = 0; at < len; ++at) {
      std::string a(len, '\x40');
      std::string b = a;
      // Unsigned, 127 is below 128; read as signed chars, 0x80 would be -128 and the order would
      // flip.
      a[at] = '\x7f';
      b[at] = '\x80';
      // Later bytes that would order the other way must not count.
      for (std::size_t j = at + 1; j < len; ++j) a[j] = '\xff', b[j] = '\x00';
      const std::span<const std::uint8_t> x(reinterpret_cast<const std::uint8_t*>(a.data()),
                                            a.size());
      const std::span<const std::uint8_t> y(reinterpret_cast<const std::uint8_t*>(b.data()),
                                            b.size());
      EXPECT_EQ(compare_bytes(x, y), std::strong_ordering::less) << len << " " << at;
      EXPECT_EQ(compare_bytes(y, x), std::strong_ordering::greater) << len << " " << at;
      EXPECT_EQ(compare_bytes(x, x), std::strong_ordering::equal) << len << " " << at;
      // A string is below every longer one that starts with it.
      EXPECT_EQ(compare_bytes(x.first(at), x), std::strong_ordering::less) << len << " " << at;
    }
  }
}

TEST(IVec, DebugFormListsByteValues) {
  EXPECT_EQ(debug_bytes(IVec::from_slice("ta")), "[116, 97]");
  EXPECT_EQ(debug_bytes(IVec()), "[]");
  EXPECT_EQ(debug_bytes(IVec::from_slice("\xff")), "[255]");
}

TEST(IVecDeathTest, SubsliceOutsideTheValueIsAFault) {
  IVec v = IVec::from_slice(std::string(30, 'a'));
  // 20 + 11 = 31, one byte past the 30-byte value.
  EXPECT_DEATH((void)v.subslice(20, 11), "outside|subslice");
}

TEST(IVecConcurrent, SharedBufferSurvivesCopiesOnManyThreads) {
  IVec v = IVec::from_slice(std::string(100, 'k'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Capturing by value gives each thread its own IVec on the same buffer, so copies are made and
    // dropped concurrently.
    threads.emplace_back([v] {
      for (int i = 0; i < 10000; ++i) {
        IVec c = v;
        IVec w = c.subslice(1, 50);
        if (w.size() != 50 || w.data()[0] != 'k') std::abort();
      }
    });
  }
  // Joining must come before the vector is destroyed, since destroying a joinable std::thread
  // terminates the process.
  for (auto& t : threads) t.join();
  EXPECT_EQ(v.as_string_view(), std::string(100, 'k'));
}

}  // namespace
}  // namespace kovra
