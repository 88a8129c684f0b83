// Invariants:
// - An Inline value holds at most kInlineMax bytes; every byte string of that
//   size or less is made Inline, so two equal strings of up to 22 bytes are always
//   byte-for-byte equal objects.
// - A Shared or Window value owns exactly one reference of its buffer; the buffer
//   is freed by the release that takes the count to zero.
// - A Window's offset + length lies within its buffer (checked on every access).

#include <kovra/ivec.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "fatal.hpp"

namespace kovra {

// The shared heap block: the count word and the byte length, then the bytes.
struct IVec::Buffer {
  // Counts the IVec values that point here, Shared and Window alike.
  std::atomic<std::uint64_t> count;
  std::uint64_t len;

  // The bytes sit directly behind the header in the same allocation, so one delete frees both.
  std::uint8_t* bytes() noexcept { return reinterpret_cast<std::uint8_t*>(this + 1); }

  static Buffer* make(std::span<const std::uint8_t> src) { return make(src, {}); }
  // Returns with a count of 1, which the caller must hand to exactly one IVec.
  static Buffer* make(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    const std::size_t len = first.size() + second.size();
    void* mem = ::operator new(sizeof(Buffer) + len, std::nothrow);
    if (mem == nullptr) fatal("failed to allocate Arc");
    auto* b = new (mem) Buffer{};
    // Relaxed is enough because no other thread can know the block yet.
    b->count.store(1, std::memory_order_relaxed);
    b->len = len;
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!first.empty()) std::memcpy(b->bytes(), first.data(), first.size());
    if (!second.empty()) std::memcpy(b->bytes() + first.size(), second.data(), second.size());
    return b;
  }
};

namespace {
// Half of the counter's range, so an overflow is caught long before the count could wrap to zero
// and free a live buffer.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::int64_t>::max();
}

IVec IVec::from_slice(std::span<const std::uint8_t> bytes) {
  IVec v;
  if (bytes.size() <= kInlineMax) {
    v.raw_[0] = static_cast<unsigned char>(Form::Inline);
    v.raw_[1] = static_cast<unsigned char>(bytes.size());
    if (!bytes.empty()) std::memcpy(v.raw_ + 2, bytes.data(), bytes.size());
    return v;
  }
  // set_remote takes over the reference from make, so no retain follows.
  v.set_remote(Form::Shared, Buffer::make(bytes), 0, bytes.size());
  return v;
}

IVec IVec::from_slice(std::string_view bytes) {
  return from_slice(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Joins both parts without a temporary: parts of 5 and 3 bytes give length 8, with the second part
// starting at raw_[7].
IVec IVec::from_parts(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  const std::size_t len = first.size() + second.size();
  IVec v;
  if (len <= kInlineMax) {
    v.raw_[0] = static_cast<unsigned char>(Form::Inline);
    v.raw_[1] = static_cast<unsigned char>(len);
    if (!first.empty()) std::memcpy(v.raw_ + 2, first.data(), first.size());
    if (!second.empty()) std::memcpy(v.raw_ + 2 + first.size(), second.data(), second.size());
    return v;
  }
  v.set_remote(Form::Shared, Buffer::make(first, second), 0, len);
  return v;
}

IVec IVec::from_vec(std::vector<std::uint8_t>&& bytes) {
  // The caller's vector ends up empty and its storage is freed on return; the bytes are copied,
  // not adopted.
  std::vector<std::uint8_t> owned = std::move(bytes);
  return from_slice(std::span<const std::uint8_t>(owned));
}

IVec::Buffer* IVec::buffer() const noexcept {
  // The header reads a Shared value's bytes right after the count and length.
  static_assert(sizeof(Buffer) == kBufferHeader);
  Buffer* b;
  std::memcpy(&b, raw_ + 8, sizeof b);
  return b;
}

// Reads the seven bytes after the tag, lowest first: 44 then 1 gives 44 + 256 = 300.
std::size_t IVec::window_offset() const noexcept {
  std::uint64_t off = 0;
  for (int i = 0; i < 7; ++i) off |= static_cast<std::uint64_t>(raw_[1 + i]) << (8 * i);
  return static_cast<std::size_t>(off);
}

// Lays out tag, 7-byte offset, pointer and length. It leaves the count alone, so the caller must
// already hold a reference for this value, and the offset must fit in 56 bits.
void IVec::set_remote(Form form, Buffer* buf, std::size_t offset, std::size_t len) noexcept {
  raw_[0] = static_cast<unsigned char>(form);
  auto off = static_cast<std::uint64_t>(offset);
  for (int i = 0; i < 7; ++i) raw_[1 + i] = static_cast<unsigned char>(off >> (8 * i));
  std::memcpy(raw_ + 8, &buf, sizeof buf);
  auto l = static_cast<std::uint64_t>(len);
  std::memcpy(raw_ + 16, &l, sizeof l);
}

void IVec::retain_remote() const noexcept {
  // The value being copied already holds a reference, so the buffer cannot vanish meanwhile and no
  // ordering is needed.
  auto before = buffer()->count.fetch_add(1, std::memory_order_relaxed);
  if (before >= kMaxCount) fatal("IVec buffer reference count overflowed");
}

void IVec::release_remote() noexcept {
  Buffer* b = buffer();
  // Acquire-release makes every other holder's use of the buffer happen before the delete.
  if (b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Buffer();
    ::operator delete(b);
  }
  // Wiped even when the buffer lives on, so this object keeps no pointer to a reference it gave
  // up.
  std::memset(raw_, 0, sizeof raw_);
}

std::span<const std::uint8_t> IVec::window_bytes() const noexcept {
  if (form() != Form::Window) fatal("IVec holds an unknown form tag");
  Buffer* b = buffer();
  std::size_t off = window_offset();
  std::size_t len = remote_len();
  // The first test catches a sum that wraps around. In a buffer of 100 bytes, offset 60 with
  // length 40 passes and 41 is fatal.
  if (off + len < off || off + len > b->len) {
    fatal(
        fmt::format("IVec window [{}, +{}) lies outside its buffer of {} bytes", off, len, b->len));
  }
  return {b->bytes() + off, len};
}

IVec IVec::subslice(std::size_t offset, std::size_t len) const {
  const std::size_t n = size();
  // Checking offset first keeps n - offset from wrapping below zero.
  if (offset > n || len > n - offset) {
    fatal(fmt::format("IVec subslice [{}, +{}) of a value of {} bytes", offset, len, n));
  }
  if (form() == Form::Inline) return from_slice(as_bytes().subspan(offset, len));
  IVec v;
  // The new value needs a count of its own, as it may outlive this one; the whole buffer stays
  // alive as long as the window does.
  retain();
  // Offsets add up, so a window at 10 sliced at 5 starts at 15 of the same buffer and windows
  // never nest.
  v.set_remote(Form::Window, buffer(), window_offset() + offset, len);
  return v;
}

// Compares content, not form, so a Window equals a Shared value with the same bytes.
bool operator==(const IVec& a, const IVec& b) noexcept {
  auto x = a.as_bytes();
  auto y = b.as_bytes();
  return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

std::strong_ordering operator<=>(const IVec& a, const IVec& b) noexcept {
  return compare_bytes(a.as_bytes(), b.as_bytes());
}

// Prints bytes as decimal numbers: "ab" gives [97, 98], and no bytes give [].
std::string debug_bytes(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("{}", bytes[i]);
  }
  out += ']';
  return out;
}

}  // namespace kovra
