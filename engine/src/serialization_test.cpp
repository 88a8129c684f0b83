/*
 * Checks the varint, fixed-width, bool and byte-string encodings against literal bytes, so a
 * change of format shows even when writer and reader change together. One table of varint
 * boundaries drives the size, writing, reading and truncation tests. Writing goes through
 * encode(), which hands the writer a buffer of exactly the expected size. The last test overruns a
 * buffer and expects the process to end.
 */
#include "serialization.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The caller states the size it expects as `room`. Too small a room ends the process inside the
// writer, too large a one fails the check on remaining(), so the two together pin the exact size.
template <class F>
Bytes encode(std::size_t room, F&& f) {
  Bytes out(room);
  SliceWriter w(out);
  f(w);
  EXPECT_EQ(w.remaining(), 0u) << "size function and writer disagree";
  return out;
}

struct VarintCase {
  std::uint64_t value;
  Bytes bytes;
};

// Values on both sides of the points where the encoded length or first byte changes. For 2287 the
// writer takes 2287 - 240 = 2047 = 7 * 256 + 255, giving 241 + 7 = 0xF8 and 0xFF. 67824 is
// 0x0108F0, whose three bytes follow 0xFA low byte first.
const VarintCase kVarints[] = {
    {0, {0x00}},
    {240, {0xF0}},
    {241, {0xF1, 0x01}},
    {496, {0xF2, 0x00}},
    {2287, {0xF8, 0xFF}},
    {2288, {0xF9, 0x00, 0x00}},
    {2289, {0xF9, 0x00, 0x01}},
    {67823, {0xF9, 0xFF, 0xFF}},
    {67824, {0xFA, 0xF0, 0x08, 0x01}},
    {(1ULL << 24) - 1, {0xFA, 0xFF, 0xFF, 0xFF}},
    {1ULL << 24, {0xFB, 0x00, 0x00, 0x00, 0x01}},
    {(1ULL << 32) - 1, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF}},
    {1ULL << 32, {0xFC, 0x00, 0x00, 0x00, 0x00, 0x01}},
    {1ULL << 40, {0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
    {1ULL << 48, {0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
    {(1ULL << 56) - 1, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {1ULL << 56, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
    {0x0102030405060708ULL, {0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(Varint, EncodesEveryBoundaryToItsBytes) {
  for (const auto& c : kVarints) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(varint_size(c.value), c.bytes.size());
    EXPECT_EQ(encode(c.bytes.size(), [&](SliceWriter& w) { w.put_varint(c.value); }), c.bytes);
  }
}

TEST(Varint, DecodesEveryBoundaryAndConsumesExactlyItsBytes) {
  // The fields after it must stay unread: one byte of them, and enough that a
  // long form is read with one load.
  for (std::size_t after : {1u, 9u}) {
    // take_varint takes the single load when 9 bytes are readable from the first byte on. With one
    // byte after it, a 4-byte form leaves only 5 and goes through the byte loop; with nine it
    // takes the load, and the mask must drop the 0xAB bytes.
    for (const auto& c : kVarints) {
      SCOPED_TRACE(testing::Message() << c.value << " with " << after << " bytes after it");
      Bytes input = c.bytes;
      input.insert(input.end(), after, 0xAB);
      SliceReader r(input);
      auto v = r.varint();
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(*v, c.value);
      ASSERT_EQ(r.remaining(), after);
      EXPECT_EQ(r.rest()[0], 0xAB);
    }
  }
}

TEST(Varint, TruncatedInputIsCorruptionWithoutLocation) {
  for (const auto& c : kVarints) {
    // `cut` runs from 0, the empty input, to one byte short of the full encoding, so each proper
    // prefix is tried.
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << c.value << " cut at " << cut);
      SliceReader r(std::span<const std::uint8_t>(c.bytes.data(), cut));
      auto v = r.varint();
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), Error::corruption());
    }
  }
}

TEST(FixedWidth, AreLittleEndian) {
  EXPECT_EQ(encode(1, [](SliceWriter& w) { w.put_u8(0x9C); }), (Bytes{0x9C}));
  EXPECT_EQ(encode(4, [](SliceWriter& w) { w.put_u32(0x01020304); }),
            (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(encode(8, [](SliceWriter& w) { w.put_u64(0x0102030405060708ULL); }),
            (Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(encode(2, [](SliceWriter& w) { w.put_bool(true), w.put_bool(false); }),
            (Bytes{0x01, 0x00}));

  // Both fields lie back to back, so the u64 is right only if u32() consumed exactly four bytes.
  const Bytes in = {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  SliceReader r(in);
  EXPECT_EQ(*r.u32(), 0x01020304u);
  EXPECT_EQ(*r.u64(), 0x0102030405060708ULL);
  EXPECT_TRUE(r.empty());
}

TEST(FixedWidth, AnyNonZeroByteReadsAsTrue) {
  const Bytes in = {0x00, 0x01, 0x02, 0xFF};
  SliceReader r(in);
  EXPECT_FALSE(*r.boolean());
  EXPECT_TRUE(*r.boolean());
  EXPECT_TRUE(*r.boolean());
  EXPECT_TRUE(*r.boolean());
}

TEST(FixedWidth, ShortInputIsCorruption) {
  const Bytes three = {1, 2, 3};
  const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(SliceReader(three).u32().error(), Error::corruption());
  EXPECT_EQ(SliceReader(seven).u64().error(), Error::corruption());
  EXPECT_EQ(SliceReader(std::span<const std::uint8_t>{}).u8().error(), Error::corruption());
}

TEST(ByteString, IsLengthVarintThenBytes) {
  EXPECT_EQ(bytes_size(0), 1u);
  EXPECT_EQ(encode(1, [](SliceWriter& w) { w.put_bytes(std::string_view()); }), (Bytes{0x00}));
  EXPECT_EQ(encode(3, [](SliceWriter& w) { w.put_bytes(std::string_view("ta")); }),
            (Bytes{0x02, 't', 'a'}));

  // 241 bytes need a two-byte length.
  const std::string long_name(241, 'x');
  // Two length bytes and 241 of content. The length is written as 241 - 240 = 1, hence 0xF1 0x01.
  EXPECT_EQ(bytes_size(long_name.size()), 243u);
  Bytes enc = encode(243, [&](SliceWriter& w) { w.put_bytes(std::string_view(long_name)); });
  EXPECT_EQ(enc[0], 0xF1);
  EXPECT_EQ(enc[1], 0x01);
  SliceReader r(enc);
  EXPECT_EQ(*r.bytes_view(), long_name);
  EXPECT_TRUE(r.empty());
}

TEST(ByteString, LengthPastTheEndIsCorruptionAndConsumesNothing) {
  const Bytes in = {0x05, 'a', 'b'};
  SliceReader r(in);
  auto b = r.bytes();
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), Error::corruption());
  // The length byte was readable, yet it counts as unread too: a failed read leaves the reader
  // where it stood.
  EXPECT_EQ(r.remaining(), 3u);
}

TEST(SliceWriterDeathTest, WritingPastTheRoomEndsTheProcess) {
  Bytes out(3);
  EXPECT_DEATH(
      {
        SliceWriter w(out);
        w.put_u32(1);
      },
      "serialization wrote 4 bytes into a buffer with 3 bytes of room");
}

}  // namespace
}  // namespace kovra
