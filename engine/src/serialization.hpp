#pragma once
// The engine's integer and byte-string encodings: the building blocks of every
// log message, blob file and snapshot.
//
//   byte      1 byte
//   u32       4 bytes little-endian
//   u64       8 bytes little-endian ("fixed")
//   bool      1 byte, written 0 or 1; any non-zero byte reads as true
//   varint    1 to 9 bytes, small values short (table in
//             pagecache/log_format.md; the 3-byte form's tail is big-endian)
//   bytes     varint length, then that many bytes
//
// Writers fill a buffer whose room was computed beforehand with the size
// functions below; writing past that room is an internal fault and ends the
// process. Readers consume from the front of a byte slice and report running
// out of input as a Corruption error without a location.
//
// Thread safety: SliceWriter and SliceReader are single-thread cursors over
// memory the caller owns.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "kovra/error.hpp"

namespace kovra {

// The 8 bytes at `p` as a little-endian number: one load where the machine is
// little-endian. The readers of fixed 8-byte fields and of the varint's long
// forms all take them this way.
inline std::uint64_t load_u64_le(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// Encoded size of varint `v`: 1 below 241, 2 below 2288, 3 below 67824, then
// 4 to 9 by the number of bytes the value needs.
// The one-byte case is inline: every key length and child id of a node is
// sized and written this way.
std::size_t varint_size_long(std::uint64_t v);
// The one- and two-byte cases inline: the child ids of index nodes mostly
// take two.
inline std::size_t varint_size(std::uint64_t v) {
  if (v <= 240) return 1;
  if (v <= 2287) return 2;
  return varint_size_long(v);
}
// Encoded size of a byte string of `len` bytes.
inline std::size_t bytes_size(std::size_t len) {
  return varint_size(len) + len;
}

// Reads one varint from [p, end) and moves `p` past it; false, with `p`
// unmoved, when the bytes end first. Inline, so that the log walk and the
// snapshot reader, which decode straight from memory, pay no call a field.
inline bool take_varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) {
  if (p == end) return false;
  const std::uint8_t b = *p;
  if (b <= 240) {
    v = b;
    ++p;
    return true;
  }
  const auto left = static_cast<std::size_t>(end - p);
  if (b <= 248) {
    if (left < 2) return false;
    v = (static_cast<std::uint64_t>(b) - 241) * 256 + p[1] + 240;
    p += 2;
    return true;
  }
  if (b == 249) {
    if (left < 3) return false;
    v = 2288 + (static_cast<std::uint64_t>(p[1]) << 8) + p[2];
    p += 3;
    return true;
  }
  // The long forms: 3 to 8 little-endian bytes after the first, most of them
  // log offsets. With 8 bytes readable after the first, one load and a mask.
  const std::size_t tail = static_cast<std::size_t>(b) - 247;
  if (left >= 9) {
    const std::uint64_t w = load_u64_le(p + 1);
    v = tail == 8 ? w : w & ((std::uint64_t{1} << (8 * tail)) - 1);
    p += 1 + tail;
    return true;
  }
  if (left < 1 + tail) return false;
  v = 0;
  for (std::size_t i = 0; i < tail; ++i) v |= static_cast<std::uint64_t>(p[1 + i]) << (8 * i);
  p += 1 + tail;
  return true;
}

// Writes into a fixed buffer, advancing over what it wrote.
class SliceWriter {
 public:
  explicit SliceWriter(std::span<std::uint8_t> buf) : buf_(buf) {}

  void put_u8(std::uint8_t v) { *claim(1) = v; }
  void put_bool(bool v) { put_u8(v ? 1 : 0); }
  void put_u32(std::uint32_t v);
  void put_u64(std::uint64_t v);
  void put_varint(std::uint64_t v) {
    if (v <= 240) {
      put_u8(static_cast<std::uint8_t>(v));
    } else if (v <= 2287) {
      const std::uint64_t w = v - 240;
      std::uint8_t* p = claim(2);
      p[0] = static_cast<std::uint8_t>(241 + w / 256);
      p[1] = static_cast<std::uint8_t>(w % 256);
    } else {
      put_varint_long(v);
    }
  }
  // A byte string: its length as a varint, then its bytes.
  void put_bytes(std::span<const std::uint8_t> bytes) {
    put_varint(bytes.size());
    put_raw(bytes);
  }
  void put_bytes(std::string_view bytes);
  // A byte string of at most kRoom bytes (below 241) whose bytes start
  // `kRoom` readable bytes: with room for all of them they go as one block of
  // that fixed size, sparing a call into memcpy, and only the string's own
  // bytes count as written. The caller must write at least kRoom - len more
  // bytes after it, which cover the rest of the block.
  template <std::size_t kRoom>
  void put_short_bytes(const std::uint8_t* data, std::size_t len) {
    static_assert(kRoom <= 240);
    if (len > kRoom || remaining() < 1 + kRoom) {
      put_bytes(std::span<const std::uint8_t>(data, len));
      return;
    }
    std::uint8_t* p = claim(1 + len);
    p[0] = static_cast<std::uint8_t>(len);
    std::memcpy(p + 1, data, kRoom);
  }
  // Bytes as they are, without a length.
  void put_raw(std::span<const std::uint8_t> bytes) {
    std::uint8_t* p = claim(bytes.size());
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  }

  // For an encoder that writes a run of small items itself, keeping its place
  // in a local pointer (a byte store through this writer's own pointer may
  // change its fields, as far as the compiler knows, so every item would
  // reload them): the place of the next byte, and then advance() by what it
  // wrote there, at most remaining().
  std::uint8_t* cursor() { return buf_.data() + pos_; }
  void advance(std::size_t n) { claim(n); }

  // Room left.
  std::size_t remaining() const { return buf_.size() - pos_; }
  // Bytes written so far.
  std::size_t written() const { return pos_; }

 private:
  std::uint8_t* claim(std::size_t n) {
    if (n > remaining()) [[unlikely]] overrun(n);
    std::uint8_t* p = buf_.data() + pos_;
    pos_ += n;
    return p;
  }
  [[noreturn]] void overrun(std::size_t n) const;
  void put_varint_long(std::uint64_t v);

  std::span<std::uint8_t> buf_;
  std::size_t pos_ = 0;
};

// Reads from the front of a byte slice.
class SliceReader {
 public:
  explicit SliceReader(std::span<const std::uint8_t> buf) : buf_(buf) {}
  explicit SliceReader(std::string_view buf)
      : buf_(reinterpret_cast<const std::uint8_t*>(buf.data()), buf.size()) {}

  [[nodiscard]] Result<std::uint8_t> u8();
  [[nodiscard]] Result<bool> boolean();
  [[nodiscard]] Result<std::uint32_t> u32();
  [[nodiscard]] Result<std::uint64_t> u64();
  [[nodiscard]] Result<std::uint64_t> varint();
  // A byte string; the result points into the input.
  [[nodiscard]] Result<std::span<const std::uint8_t>> bytes();
  [[nodiscard]] Result<std::string_view> bytes_view();
  // Exactly `n` bytes without a length.
  [[nodiscard]] Result<std::span<const std::uint8_t>> raw(std::size_t n);

  bool empty() const { return buf_.empty(); }
  std::size_t remaining() const { return buf_.size(); }
  // What has not been read yet.
  std::span<const std::uint8_t> rest() const { return buf_; }

 private:
  std::span<const std::uint8_t> buf_;
};

// Views between the two byte types the engine meets (std::string_view for keys
// and names, uint8_t spans for buffers).
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_chars(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace kovra
