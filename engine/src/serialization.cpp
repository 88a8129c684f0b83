/*
 * Turns numbers and byte strings into little-endian or variable-length form and back. SliceWriter
 * claims room in its buffer before it stores a number, and overrun reports a lack of room as
 * fatal. SliceReader takes each value off the front of buf_, or returns Corruption and leaves buf_
 * as it was, so fields must be read in the order they were written.
 */
#include "serialization.hpp"

#include <cstring>

#include "fatal.hpp"

namespace kovra {
namespace {

std::unexpected<Error> out_of_input() {
  return std::unexpected(Error::corruption());
}

}  // namespace

// 2287 = 240 + 2047 and 67823 = 2288 + 65535 are the largest values the two- and three-byte forms
// hold. These limits must agree with put_varint_long, which chooses the form by size.
std::size_t varint_size_long(std::uint64_t v) {
  if (v <= 240) return 1;
  if (v <= 2287) return 2;
  if (v <= 67823) return 3;
  if (v < (1ULL << 24)) return 4;
  if (v < (1ULL << 32)) return 5;
  if (v < (1ULL << 40)) return 6;
  if (v < (1ULL << 48)) return 7;
  if (v < (1ULL << 56)) return 8;
  return 9;
}

void SliceWriter::overrun(std::size_t n) const {
  fatal(fmt::format("serialization wrote {} bytes into a buffer with {} bytes of room", n,
                    remaining()));
}

void SliceWriter::put_u32(std::uint32_t v) {
  std::uint8_t* p = claim(4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void SliceWriter::put_u64(std::uint64_t v) {
  std::uint8_t* p = claim(8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void SliceWriter::put_varint_long(std::uint64_t v) {
  const std::size_t size = varint_size(v);
  std::uint8_t* p = claim(size);
  if (size == 1) {
    p[0] = static_cast<std::uint8_t>(v);
  } else if (size == 2) {
    // 2287 gives w = 2047 and the bytes 248 and 255, so the first byte stays below 249, the mark
    // of the three-byte form.
    const std::uint64_t w = v - 240;
    p[0] = static_cast<std::uint8_t>(241 + w / 256);
    p[1] = static_cast<std::uint8_t>(w % 256);
  } else if (size == 3) {
    const std::uint64_t w = v - 2288;
    p[0] = 249;
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w);
  } else {
    // 250 … 255 announce 3 … 8 little-endian bytes.
    const std::size_t tail = size - 1;
    // Nothing is subtracted here: 67824 = 0x108f0 is stored as fa f0 08 01.
    p[0] = static_cast<std::uint8_t>(247 + tail);
    for (std::size_t i = 0; i < tail; ++i) p[1 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

void SliceWriter::put_bytes(std::string_view bytes) {
  put_bytes(as_bytes(bytes));
}

Result<std::uint8_t> SliceReader::u8() {
  if (buf_.empty()) return out_of_input();
  std::uint8_t v = buf_[0];
  buf_ = buf_.subspan(1);
  return v;
}

Result<bool> SliceReader::boolean() {
  auto b = u8();
  if (!b) return std::unexpected(b.error());
  return *b != 0;
}

Result<std::uint32_t> SliceReader::u32() {
  if (buf_.size() < 4) return out_of_input();
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(buf_[i]) << (8 * i);
  buf_ = buf_.subspan(4);
  return v;
}

Result<std::uint64_t> SliceReader::u64() {
  if (buf_.size() < 8) return out_of_input();
  const std::uint64_t v = load_u64_le(buf_.data());
  buf_ = buf_.subspan(8);
  return v;
}

Result<std::uint64_t> SliceReader::varint() {
  const std::uint8_t* p = buf_.data();
  std::uint64_t v = 0;
  // take_varint advances the local p, so buf_ shrinks only after a whole number was read.
  if (!take_varint(p, buf_.data() + buf_.size(), v)) return out_of_input();
  buf_ = buf_.subspan(static_cast<std::size_t>(p - buf_.data()));
  return v;
}

// The result points into the input and is valid only as long as that buffer.
Result<std::span<const std::uint8_t>> SliceReader::bytes() {
  // Read the length from a copy so that a failure consumes nothing.
  SliceReader probe = *this;
  auto len = probe.varint();
  if (!len) return std::unexpected(len.error());
  // Compared before the cast, so a huge length cannot be narrowed to one that fits.
  if (*len > probe.remaining()) return out_of_input();
  auto out = probe.buf_.first(static_cast<std::size_t>(*len));
  probe.buf_ = probe.buf_.subspan(static_cast<std::size_t>(*len));
  *this = probe;
  return out;
}

Result<std::string_view> SliceReader::bytes_view() {
  auto b = bytes();
  if (!b) return std::unexpected(b.error());
  return as_chars(*b);
}

Result<std::span<const std::uint8_t>> SliceReader::raw(std::size_t n) {
  if (n > buf_.size()) return out_of_input();
  auto out = buf_.first(n);
  buf_ = buf_.subspan(n);
  return out;
}

}  // namespace kovra
