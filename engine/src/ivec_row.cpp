// A leaf's row of keys or values: count-free images over a shared chain of counted
// layers (ivec_row.hpp).

#include "ivec_row.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "fatal.hpp"

namespace kovra {

namespace {

// A row is compacted once its chain owns more dead values than this or half
// its size, whichever is more, or once it has more layers than kMaxDepth: a
// row that is overwritten in place holds at most that many values it no
// longer shows, and a compaction (one count per shown value) is paid once per
// that many writes.
constexpr std::uint32_t kDeadFloor = 4;
constexpr std::uint32_t kMaxDepth = 32;

bool is_remote(const IVec& v) {
  return v.form() != IVec::Form::Inline;
}

}  // namespace

// One counted layer: its reference count, how many values it owns, the layer
// below (one reference of it, or null), then the owned values.
struct IVecRow::Layer {
  std::atomic<std::uint32_t> refs;
  std::uint32_t count;
  Layer* below;

  IVec* owned() { return reinterpret_cast<IVec*>(this + 1); }

  // A layer with one reference and room for `count` values, which the caller
  // constructs.
  static Layer* make(std::uint32_t count, Layer* below) {
    static_assert(sizeof(Layer) % alignof(IVec) == 0);
    void* mem = ::operator new(sizeof(Layer) + count * sizeof(IVec));
    auto* l = new (mem) Layer{};
    l->refs.store(1, std::memory_order_relaxed);
    l->count = count;
    l->below = below;
    return l;
  }
};

void IVecRow::release(Layer* top) {
  while (top != nullptr) {
    // A holder of the only reference cannot race with anyone taking another
    // (that needs a reference already), so it skips the atomic change.
    if (top->refs.load(std::memory_order_acquire) != 1 &&
        top->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
      return;
    }
    Layer* below = top->below;
    IVec* owned = top->owned();
    for (std::uint32_t i = 0; i < top->count; ++i) owned[i].~IVec();
    top->~Layer();
    ::operator delete(top);
    top = below;
  }
}

void IVecRow::allocate(std::size_t n) {
  if (n == 0) return;
  images_ = static_cast<IVec*>(::operator new(n * sizeof(IVec)));
  capacity_ = static_cast<std::uint32_t>(n);
}

void IVecRow::push_image(const IVec& v) {
  if (size_ == capacity_) fatal("a leaf's value row was filled past its room");
  // An image is the value's bytes without a count of its own; it is never
  // destroyed, only its storage is freed.
  IVec* dst = ::new (images_ + size_) IVec();
  std::memcpy(dst->raw_, v.raw_, sizeof v.raw_);
  ++size_;
}

IVecRow::IVecRow(std::vector<IVec>&& values) {
  allocate(values.size());
  std::uint32_t remote = 0;
  for (const IVec& v : values) {
    push_image(v);
    if (is_remote(v)) ++remote;
  }
  if (remote != 0) {
    top_ = Layer::make(remote, nullptr);
    IVec* owned = top_->owned();
    for (IVec& v : values) {
      if (is_remote(v)) ::new (owned++) IVec(std::move(v));
    }
    depth_ = 1;
  }
  values.clear();
}

IVecRow::IVecRow(std::initializer_list<IVec> values)
    : IVecRow(std::vector<IVec>(values)) {}

IVecRow::IVecRow(const IVecRow& other)
    : top_(other.top_), depth_(other.depth_), dead_(other.dead_) {
  allocate(other.size_);
  for (const IVec& v : other) push_image(v);
  if (top_ != nullptr) top_->refs.fetch_add(1, std::memory_order_relaxed);
}

IVecRow::IVecRow(IVecRow&& other) noexcept
    : images_(std::exchange(other.images_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      top_(std::exchange(other.top_, nullptr)),
      depth_(std::exchange(other.depth_, 0)),
      dead_(std::exchange(other.dead_, 0)) {}

IVecRow& IVecRow::operator=(const IVecRow& other) {
  if (this != &other) *this = IVecRow(other);
  return *this;
}

IVecRow& IVecRow::operator=(IVecRow&& other) noexcept {
  if (this != &other) {
    release(top_);
    ::operator delete(images_);
    images_ = std::exchange(other.images_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    top_ = std::exchange(other.top_, nullptr);
    depth_ = std::exchange(other.depth_, 0);
    dead_ = std::exchange(other.dead_, 0);
  }
  return *this;
}

IVecRow::~IVecRow() {
  release(top_);
  ::operator delete(images_);
}

const IVec& IVecRow::at(std::size_t i) const {
  if (i >= size_) fatal(fmt::format("value {} of a leaf row of {}", i, size_));
  return images_[i];
}

void IVecRow::reserve(std::size_t n) {
  if (n <= capacity_) return;
  IVecRow grown;
  grown.allocate(n);
  for (const IVec& v : *this) grown.push_image(v);
  std::swap(images_, grown.images_);
  std::swap(size_, grown.size_);
  std::swap(capacity_, grown.capacity_);
  // `grown` now holds the old images and no chain: ending it frees only them.
}

void IVecRow::push_layer(IVec&& owned) {
  Layer* l = Layer::make(1, top_);
  ::new (l->owned()) IVec(std::move(owned));
  top_ = l;
  ++depth_;
}

void IVecRow::compact() {
  std::uint32_t remote = 0;
  for (const IVec& v : *this) {
    if (is_remote(v)) ++remote;
  }
  Layer* base = nullptr;
  if (remote != 0) {
    base = Layer::make(remote, nullptr);
    IVec* owned = base->owned();
    for (const IVec& v : *this) {
      if (is_remote(v)) ::new (owned++) IVec(v);
    }
  }
  release(top_);
  top_ = base;
  depth_ = base != nullptr ? 1 : 0;
  dead_ = 0;
}

void IVecRow::compact_if_due() {
  if (dead_ > std::max(kDeadFloor, size_ / 2) || depth_ > kMaxDepth) compact();
}

IVecRow IVecRow::spliced(std::size_t pos, const IVec* item, bool replace) const {
  const std::size_t skip = (replace || item == nullptr) ? 1 : 0;
  if (pos + skip > size_) {
    fatal(fmt::format("splice at {} of a leaf row of {}", pos, size_));
  }
  IVecRow out;
  out.allocate(size_ + (item != nullptr ? 1 : 0) - skip);
  for (std::size_t i = 0; i < pos; ++i) out.push_image(images_[i]);
  // The new value's image shows the same buffer as the layer's copy of it.
  if (item != nullptr) out.push_image(*item);
  for (std::size_t i = pos + skip; i < size_; ++i) out.push_image(images_[i]);
  out.top_ = top_;
  if (top_ != nullptr) top_->refs.fetch_add(1, std::memory_order_relaxed);
  out.depth_ = depth_;
  out.dead_ = dead_;
  if (skip != 0 && is_remote(images_[pos])) ++out.dead_;
  if (item != nullptr && is_remote(*item)) out.push_layer(IVec(*item));
  out.compact_if_due();
  return out;
}

IVecRow IVecRow::slice(std::size_t from, std::size_t to) const {
  if (from > to || to > size_) {
    fatal(fmt::format("slice [{}, {}) of a leaf row of {}", from, to, size_));
  }
  IVecRow out;
  out.allocate(to - from);
  for (std::size_t i = from; i < to; ++i) out.push_image(images_[i]);
  out.compact();
  return out;
}

IVecRow IVecRow::joined(const IVecRow& other) const {
  IVecRow out;
  out.allocate(size_ + other.size_);
  for (const IVec& v : *this) out.push_image(v);
  for (const IVec& v : other) out.push_image(v);
  out.compact();
  return out;
}

void IVecRow::set(std::size_t pos, IVec value) {
  if (pos >= size_) fatal(fmt::format("set at {} of a leaf row of {}", pos, size_));
  *this = spliced(pos, &value, true);
}

void IVecRow::insert(std::size_t pos, IVec value) {
  *this = spliced(pos, &value, false);
}

void IVecRow::erase(std::size_t pos) {
  if (pos >= size_) fatal(fmt::format("erase at {} of a leaf row of {}", pos, size_));
  *this = spliced(pos, nullptr, false);
}

bool operator==(const IVecRow& a, const IVecRow& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace kovra
