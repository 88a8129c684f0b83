#pragma once
// IVec: the immutable byte string of the engine, used for every key, value, node
// bound and tree name.
//
// A value has one of three forms:
//   Inline  up to 22 bytes kept inside the value itself, with a one-byte length;
//   Shared  a reference-counted heap buffer (a count word, the length, then the
//           bytes) holding the whole string;
//   Window  an offset and a length into a Shared buffer.
// Byte strings of at most 22 bytes always become Inline; longer ones are copied
// once into a new Shared buffer, and every later copy of the value shares that
// buffer by count, so copying a node never copies the bytes of its long keys.
//
// Order is unsigned bytewise lexicographic; when one string is a prefix of the
// other the shorter one is smaller, so the empty string is the smallest key.
// Equality and order look only at the bytes, never at the form.
//
// Thread safety: a value is immutable. Distinct IVec objects that share one
// buffer may be copied and destroyed on different threads at once (the count is
// atomic); one IVec object is like any other value type (no concurrent writes).

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

class IVec {
 public:
  enum class Form : std::uint8_t { Inline = 0, Shared = 1, Window = 2 };

  // The longest byte string kept inside the value.
  static constexpr std::size_t kInlineMax = 22;

  // The empty string (Inline).
  IVec() noexcept { std::memset(raw_, 0, sizeof raw_); }

  static IVec from_slice(std::span<const std::uint8_t> bytes);
  static IVec from_slice(std::string_view bytes);
  // Consumes the vector: its bytes are copied into the new value and the vector is
  // released.
  static IVec from_vec(std::vector<std::uint8_t>&& bytes);
  // The bytes of `first` followed by those of `second`, in one new value.
  static IVec from_parts(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);

  // Copying is the engine's clone: Inline bytes are copied, a shared buffer gains
  // one reference.
  // Defined here so that copying and destroying the short Inline keys of a node
  // costs no call; only a shared buffer's count goes out of line.
  IVec(const IVec& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    if (form() != Form::Inline) retain_remote();
  }
  IVec(IVec&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memset(other.raw_, 0, sizeof other.raw_);
  }
  IVec& operator=(const IVec& other) noexcept {
    if (this != &other) {
      if (other.form() != Form::Inline) other.retain_remote();
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
    }
    return *this;
  }
  IVec& operator=(IVec&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      std::memset(other.raw_, 0, sizeof other.raw_);
    }
    return *this;
  }
  ~IVec() { release(); }

  const std::uint8_t* data() const noexcept { return as_bytes().data(); }
  std::size_t size() const noexcept {
    if (form() == Form::Inline) return raw_[1];
    return remote_len();
  }
  bool empty() const noexcept { return size() == 0; }
  std::span<const std::uint8_t> as_bytes() const noexcept {
    switch (form()) {
      case Form::Inline:
        return {reinterpret_cast<const std::uint8_t*>(raw_ + 2), raw_[1]};
      case Form::Shared: {
        const unsigned char* buf;
        std::memcpy(&buf, raw_ + 8, sizeof buf);
        return {reinterpret_cast<const std::uint8_t*>(buf + kBufferHeader), remote_len()};
      }
      case Form::Window:
        break;
    }
    return window_bytes();
  }
  std::string_view as_string_view() const noexcept {
    auto b = as_bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  std::string to_string() const { return std::string(as_string_view()); }
  std::vector<std::uint8_t> to_vec() const {
    auto b = as_bytes();
    return {b.begin(), b.end()};
  }

  Form form() const noexcept { return static_cast<Form>(raw_[0]); }

  // The first eight bytes as one big-endian word, zero past the end. Two
  // values whose words differ are ordered as their words are; equal words
  // decide nothing (the rest, or the lengths, do). A search compares these
  // first, without a branch on the bytes.
  std::uint64_t head_word() const noexcept {
    std::uint64_t w = 0;
    std::size_t len;
    if (form() == Form::Inline) [[likely]] {
      // Within the value whatever its length; the bytes past it are masked.
      std::memcpy(&w, raw_ + 2, sizeof w);
      len = raw_[1];
    } else {
      const auto b = as_bytes();
      len = b.size();
      std::memcpy(&w, b.data(), len < 8 ? len : 8);
    }
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    if (len < 8) w &= len == 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * len);
    return w;
  }

  // The bytes [offset, offset + len) of this value. A range of an Inline value is a
  // new Inline value; a range of a Shared or Window value is a Window on the same
  // buffer. A range outside the value is a fault.
  IVec subslice(std::size_t offset, std::size_t len) const;

  friend bool operator==(const IVec& a, const IVec& b) noexcept;
  friend std::strong_ordering operator<=>(const IVec& a, const IVec& b) noexcept;
  friend bool operator==(const IVec& a, std::string_view b) noexcept {
    return a.as_string_view() == b;
  }

 private:
  struct Buffer;
  // A leaf's row of values keeps images of its values that take no count (the
  // row's own layers keep the buffers alive).
  friend class IVecRow;

  // Inline: raw_[0] tag, raw_[1] length, raw_[2..24) bytes.
  // Shared and Window: raw_[0] tag, raw_[1..8) window offset (56 bits), then the
  // buffer pointer and the length as two words.
  alignas(8) unsigned char raw_[24];

  // The bytes of a shared buffer start after its count word and its length.
  static constexpr std::size_t kBufferHeader = 16;

  Buffer* buffer() const noexcept;
  std::size_t remote_len() const noexcept {
    std::uint64_t len;
    std::memcpy(&len, raw_ + 16, sizeof len);
    return static_cast<std::size_t>(len);
  }
  // A Window's bytes, checked against its buffer.
  std::span<const std::uint8_t> window_bytes() const noexcept;
  std::size_t window_offset() const noexcept;
  void set_remote(Form form, Buffer* buf, std::size_t offset, std::size_t len) noexcept;
  void release() noexcept {
    if (form() != Form::Inline) release_remote();
  }
  void retain() const noexcept {
    if (form() != Form::Inline) retain_remote();
  }
  // The count changes of a Shared or Window value.
  void release_remote() noexcept;
  void retain_remote() const noexcept;
};

static_assert(sizeof(IVec) == 24);

// Unsigned bytewise comparison, a prefix before every longer string that starts
// with it: the key order of every tree. Inline, eight bytes at a time: the tree's
// binary searches compare short keys at every step, where a call into memcmp
// costs more than the bytes do.
inline std::strong_ordering compare_bytes(std::span<const std::uint8_t> a,
                                          std::span<const std::uint8_t> b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  const std::uint8_t* x = a.data();
  const std::uint8_t* y = b.data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t u;
    std::uint64_t v;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u != v) {
      // The first differing byte decides; read as big-endian words it is the
      // most significant one that differs.
      if constexpr (std::endian::native == std::endian::little) {
        u = __builtin_bswap64(u);
        v = __builtin_bswap64(v);
      }
      return u < v ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  for (; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.size() <=> b.size();
}

// The debug form of a byte string: its byte values as a list, as in [116, 97].
std::string debug_bytes(std::span<const std::uint8_t> bytes);
inline std::string debug_bytes(const IVec& v) {
  return debug_bytes(v.as_bytes());
}

}  // namespace kovra

template <>
struct std::hash<kovra::IVec> {
  std::size_t operator()(const kovra::IVec& v) const noexcept {
    return std::hash<std::string_view>{}(v.as_string_view());
  }
};
