/*
 * Pins the header's byte layout, its round trip and the outcome for damaged, zeroed and short
 * input. The fixed bytes in kHeader serve as expected output, as valid input and as the base for
 * damage, so writer and reader are each held to the same constant rather than to one another.
 */
#include "pagecache/segment_header.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Base Lsn 524288, stable Lsn 1000; check value computed independently.
const Bytes kHeader = {0xF5, 0x80, 0x25, 0x19, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF,
                       0xFF, 0x7F, 0x17, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};

TEST(SegmentHeader, HasItsExactBytes) {
  // Four extra bytes of 0xAA would reveal a write past byte 19.
  Bytes buf(kSegHeaderLen + 4, 0xAA);
  write_segment_header(buf, 524288, 1000);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 20), kHeader);
  EXPECT_EQ(buf[20], 0xAA) << "the header must not spill into the first message";
}

TEST(SegmentHeader, ReadsBackWithItsCheckValue) {
  auto h = read_segment_header(kHeader);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, (SegmentHeader{524288, 1000, true}));
}

TEST(SegmentHeader, AnyChangedByteFailsTheCheckValue) {
  for (std::size_t i = 0; i < kSegHeaderLen; ++i) {
    SCOPED_TRACE(i);
    Bytes b = kHeader;
    b[i] ^= 0x01;
    auto h = read_segment_header(b);
    ASSERT_TRUE(h.has_value());
    EXPECT_FALSE(h->ok);
  }
}

TEST(SegmentHeader, AZeroedHeaderIsNotRight) {
  auto h = read_segment_header(Bytes(20, 0));
  ASSERT_TRUE(h.has_value());
  EXPECT_FALSE(h->ok);
  // 0 XOR 0x7FFFFFFFFFFFFFFF is INT64_MAX, so zeroed bytes do not pass for Lsn 0.
  EXPECT_EQ(h->lsn, INT64_MAX);
}

TEST(SegmentHeader, ShortInputIsCorruption) {
  EXPECT_EQ(read_segment_header(std::span(kHeader).first(19)).error(), Error::corruption());
}

}  // namespace
}  // namespace kovra
