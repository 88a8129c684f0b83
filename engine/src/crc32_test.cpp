#include "crc32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace kovra {
namespace {

std::uint32_t zlib_crc(const std::uint8_t* data, std::size_t len) {
  return static_cast<std::uint32_t>(::crc32_z(0, data, len));
}

TEST(Crc32, CheckValueOfTheStandardString) {
  EXPECT_EQ(crc32(std::string_view("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32(std::string_view("")), 0u);
}

// Every length around the folding sizes, at every alignment, whole and in
// two pieces, gives zlib's value.
TEST(Crc32, SameValuesAsZlibForEveryLengthAlignmentAndSplit) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> buf(4096 + 64);
  for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t len = 0; len <= 1100; ++len) {
      const std::uint8_t* p = buf.data() + offset;
      ASSERT_EQ(crc32(std::span(p, len)), zlib_crc(p, len))
          << "offset " << offset << " len " << len;
    }
  }
  for (std::size_t len : {4096u, 4000u, 2049u, 777u}) {
    for (std::size_t cut : {0u, 1u, 15u, 63u, 64u, 65u, 200u}) {
      if (cut > len) continue;
      const std::uint8_t* p = buf.data() + 3;
      const std::uint32_t pieces =
          Crc32().update(std::span(p, cut)).update(std::span(p + cut, len - cut)).value();
      ASSERT_EQ(pieces, zlib_crc(p, len)) << "len " << len << " cut " << cut;
    }
  }
}

// Continuing from a check value: every short piece after every prefix, the
// way a message's payload and then its header are checked.
TEST(Crc32, ContinuedValuesMatchZlibForShortPieces) {
  std::mt19937 rng(11);
  std::vector<std::uint8_t> buf(200);
  for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
  for (std::size_t first = 0; first <= 70; ++first) {
    for (std::size_t second = 0; second <= 70; ++second) {
      const std::uint8_t* p = buf.data() + 1;
      const std::uint32_t pieces =
          Crc32().update(std::span(p, first)).update(std::span(p + first, second)).value();
      ASSERT_EQ(pieces, zlib_crc(p, first + second)) << "first " << first << " second " << second;
    }
  }
}

// Two pieces apart in memory, checked as one input: every length of the first
// around the folding sizes with every short second piece, and second pieces
// too long to be joined, give zlib's continued value.
TEST(Crc32, JoinedPiecesMatchZlibContinued) {
  std::mt19937 rng(13);
  std::vector<std::uint8_t> a(600);
  std::vector<std::uint8_t> b(200);
  for (auto& x : a) x = static_cast<std::uint8_t>(rng());
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  auto zlib_two = [](const std::uint8_t* p, std::size_t n, const std::uint8_t* q, std::size_t m) {
    return static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, p, n), q, m));
  };
  for (std::size_t first = 0; first <= 300; ++first) {
    for (std::size_t second : {0u, 1u, 4u, 11u, 15u, 16u, 17u, 28u, 31u, 32u, 63u, 64u, 65u, 150u}) {
      const std::uint8_t* p = a.data() + 3;
      const std::uint8_t* q = b.data() + 5;
      ASSERT_EQ(crc32_joined(std::span(p, first), std::span(q, second)),
                zlib_two(p, first, q, second))
          << "first " << first << " second " << second;
    }
  }
}

// Long inputs, whose bulk is folded in wide steps: lengths around the step and
// block sizes, at several alignments, whole and joined with a header-sized
// second piece.
TEST(Crc32, LongInputsMatchZlibWholeAndJoined) {
  std::mt19937 rng(17);
  std::vector<std::uint8_t> buf(70000);
  for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
  const std::uint8_t* header = buf.data() + 69000;
  for (std::size_t offset : {0u, 1u, 8u, 63u}) {
    for (std::size_t len : {255u, 256u, 257u, 319u, 320u, 511u, 512u, 527u, 767u, 1024u, 2047u,
                            4096u, 4111u, 8191u, 65536u + 37u}) {
      const std::uint8_t* p = buf.data() + offset;
      ASSERT_EQ(crc32(std::span(p, len)), zlib_crc(p, len)) << "offset " << offset << " len " << len;
      for (std::size_t second : {0u, 9u, 20u, 64u}) {
        const std::uint32_t two =
            static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, p, len), header, second));
        ASSERT_EQ(crc32_joined(std::span(p, len), std::span(header, second)), two)
            << "offset " << offset << " len " << len << " second " << second;
      }
    }
  }
}

TEST(Crc32, AllOnesAndAllZerosOfASegment) {
  for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    const std::vector<std::uint8_t> seg(524288, fill);
    EXPECT_EQ(crc32(seg), zlib_crc(seg.data(), seg.size()));
  }
}

}  // namespace
}  // namespace kovra
