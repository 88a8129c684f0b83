// A leaf's row of keys or values: count-free images in a shared block over a
// shared chain of counted layers (ivec_row.hpp).

#include "ivec_row.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "fatal.hpp"
#include "free_list.hpp"

namespace kovra {

namespace {

// A row is compacted once its chain owns more dead strings than this or half
// its size, whichever is more, or once it has more layers than kMaxDepth: a
// row that is overwritten in place holds at most that many strings it no
// longer shows, and a compaction (one count per shown string) is paid once
// per that many writes.
constexpr std::uint32_t kDeadFloor = 4;
constexpr std::uint32_t kMaxDepth = 32;

bool is_remote(const IVec& v) {
  return v.form() != IVec::Form::Inline;
}

// The block capacities kept for reuse (a leaf holds at most a little over 16
// entries), and how many freed blocks of each, and freed one-string layers,
// a thread keeps: about what one collection of the epoch frees (it runs once
// a few hundred releases wait), so that the writes until the next one find
// their blocks here. At most some 200 KiB a thread.
constexpr std::uint32_t kPooledCapacities[] = {8, 16, 24};
constexpr std::size_t kClasses = std::size(kPooledCapacities);
constexpr std::uint32_t kBlockPoolDepth = 128;
constexpr std::uint32_t kLayerPoolDepth = 256;

void free_storage(void* p) { ::operator delete(p); }

// Set once the thread's pools are gone: a release during the thread's end
// after that frees straight away. Trivially destructible, so it outlives them
// (see free_list.hpp).
thread_local bool pools_ended = false;

struct Pools {
  FreeList<void, kBlockPoolDepth, free_storage> blocks[kClasses];
  FreeList<void, kLayerPoolDepth, free_storage> layers;
  ~Pools() {
    for (auto& f : blocks) f.clear();
    layers.clear();
    pools_ended = true;
  }
};

thread_local Pools pools;

// The pooled class of a capacity, or kClasses.
std::size_t class_of(std::size_t capacity) {
  for (std::size_t c = 0; c < kClasses; ++c) {
    if (capacity <= kPooledCapacities[c]) return c;
  }
  return kClasses;
}

}  // namespace

// One counted layer: its reference count, how many strings it owns, the layer
// below (one reference of it, or null), then the owned strings.
struct IVecRow::Layer {
  std::atomic<std::uint32_t> refs;
  std::uint32_t count;
  Layer* below;

  IVec* owned() { return reinterpret_cast<IVec*>(this + 1); }

  // A layer with one reference and room for `count` strings, which the
  // caller constructs.
  static Layer* make(std::uint32_t count, Layer* below) {
    static_assert(sizeof(Layer) % alignof(IVec) == 0);
    void* mem = nullptr;
    if (count == 1 && !pools_ended) mem = pools.layers.pop();
    if (mem == nullptr) mem = ::operator new(sizeof(Layer) + count * sizeof(IVec));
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
    const std::uint32_t count = top->count;
    for (std::uint32_t i = 0; i < count; ++i) owned[i].~IVec();
    top->~Layer();
    if (count != 1 || pools_ended || !pools.layers.push(top)) ::operator delete(top);
    top = below;
  }
}

IVecRow::Block* IVecRow::make_block(std::size_t n) {
  if (n == 0) return nullptr;
  static_assert(sizeof(Block) % alignof(IVec) == 0);
  const std::size_t c = class_of(n);
  const std::size_t capacity = c < kClasses ? kPooledCapacities[c] : n;
  void* mem = nullptr;
  if (c < kClasses && !pools_ended) mem = pools.blocks[c].pop();
  if (mem == nullptr) mem = ::operator new(sizeof(Block) + capacity * sizeof(IVec));
  auto* b = new (mem) Block{};
  b->refs.store(1, std::memory_order_relaxed);
  b->capacity = static_cast<std::uint32_t>(capacity);
  return b;
}

void IVecRow::drop(Block* b) {
  if (b == nullptr) return;
  if (b->refs.load(std::memory_order_acquire) != 1 &&
      b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  release(b->top);
  // The images hold no counts: they are not destroyed, their storage is
  // freed or kept for another block.
  const std::size_t c = class_of(b->capacity);
  const bool pooled = c < kClasses && b->capacity == kPooledCapacities[c];
  b->~Block();
  if (!pooled || pools_ended || !pools.blocks[c].push(b)) ::operator delete(b);
}

void IVecRow::push_image(Block* b, const IVec& v) {
  if (b->size == b->capacity) fatal("a leaf's row was filled past its room");
  // An image is the string's bytes without a count of its own.
  IVec* dst = ::new (b->images() + b->size) IVec();
  std::memcpy(dst->raw_, v.raw_, sizeof v.raw_);
  ++b->size;
}

void IVecRow::push_images(Block* b, const IVec* from, std::size_t count) {
  if (count > b->capacity - b->size) fatal("a leaf's row was filled past its room");
  // Images are the strings' bytes without counts of their own: a run of them
  // is copied as one stretch of bytes, as push_image copies one.
  static_assert(sizeof(IVec) == sizeof(IVec::raw_));
  if (count != 0) std::memcpy(static_cast<void*>(b->images() + b->size), from, count * sizeof(IVec));
  b->size += static_cast<std::uint32_t>(count);
}

void IVecRow::push_layer(Block* b, IVec&& owned) {
  Layer* l = Layer::make(1, b->top);
  ::new (l->owned()) IVec(std::move(owned));
  b->top = l;
  ++b->depth;
}

void IVecRow::compact(Block* b) {
  if (b == nullptr) return;
  std::uint32_t remote = 0;
  for (std::uint32_t i = 0; i < b->size; ++i) {
    if (is_remote(b->images()[i])) ++remote;
  }
  Layer* base = nullptr;
  if (remote != 0) {
    base = Layer::make(remote, nullptr);
    IVec* owned = base->owned();
    for (std::uint32_t i = 0; i < b->size; ++i) {
      const IVec& v = b->images()[i];
      if (is_remote(v)) ::new (owned++) IVec(v);
    }
  }
  release(b->top);
  b->top = base;
  b->depth = base != nullptr ? 1 : 0;
  b->dead = 0;
}

void IVecRow::compact_if_due(Block* b) {
  if (b->dead > std::max(kDeadFloor, b->size / 2) || b->depth > kMaxDepth) compact(b);
}

IVecRow::IVecRow(std::vector<IVec>&& values) {
  Block* b = make_block(values.size());
  block_ = b;
  if (b == nullptr) return;
  std::uint32_t remote = 0;
  for (const IVec& v : values) {
    push_image(b, v);
    if (is_remote(v)) ++remote;
  }
  if (remote != 0) {
    b->top = Layer::make(remote, nullptr);
    IVec* owned = b->top->owned();
    for (IVec& v : values) {
      if (is_remote(v)) ::new (owned++) IVec(std::move(v));
    }
    b->depth = 1;
  }
  values.clear();
}

IVecRow::IVecRow(std::initializer_list<IVec> values) : IVecRow(std::vector<IVec>(values)) {}

IVecRow::IVecRow(const IVecRow& other) noexcept : block_(other.block_) {
  if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

IVecRow& IVecRow::operator=(const IVecRow& other) noexcept {
  if (block_ != other.block_) {
    if (other.block_ != nullptr) other.block_->refs.fetch_add(1, std::memory_order_relaxed);
    drop(block_);
    block_ = other.block_;
  }
  return *this;
}

IVecRow& IVecRow::operator=(IVecRow&& other) noexcept {
  if (this != &other) {
    drop(block_);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

const IVec& IVecRow::at(std::size_t i) const {
  if (i >= size()) fatal(fmt::format("entry {} of a leaf row of {}", i, size()));
  return block_->images()[i];
}

void IVecRow::reserve(std::size_t n) {
  if (n == 0 || (block_ != nullptr && n <= block_->capacity)) return;
  Block* grown = make_block(n);
  push_images(grown, data(), size());
  if (block_ != nullptr) {
    grown->top = block_->top;
    if (grown->top != nullptr) grown->top->refs.fetch_add(1, std::memory_order_relaxed);
    grown->depth = block_->depth;
    grown->dead = block_->dead;
  }
  *this = IVecRow(grown);
}

IVecRow IVecRow::spliced(std::size_t pos, const IVec* item, bool replace) const {
  const std::size_t n = size();
  const std::size_t skip = (replace || item == nullptr) ? 1 : 0;
  if (pos + skip > n) fatal(fmt::format("splice at {} of a leaf row of {}", pos, n));
  Block* out = make_block(n + (item != nullptr ? 1 : 0) - skip);
  if (out == nullptr) return IVecRow();  // the only entry left out
  const IVec* images = data();
  push_images(out, images, pos);
  // The new string's image shows the same buffer as the layer's copy of it.
  if (item != nullptr) push_image(out, *item);
  push_images(out, images + pos + skip, n - pos - skip);
  if (block_ != nullptr) {
    out->top = block_->top;
    if (out->top != nullptr) out->top->refs.fetch_add(1, std::memory_order_relaxed);
    out->depth = block_->depth;
    out->dead = block_->dead;
  }
  if (skip != 0 && is_remote(images[pos])) ++out->dead;
  if (item != nullptr && is_remote(*item)) push_layer(out, IVec(*item));
  compact_if_due(out);
  return IVecRow(out);
}

IVecRow IVecRow::spliced_many(std::span<const Splice> splices) const {
  const std::size_t n = size();
  std::size_t out_size = n;
  for (const Splice& s : splices) {
    const bool takes = s.item == nullptr || s.replace;
    if (s.pos + (takes ? 1 : 0) > n) fatal(fmt::format("splice at {} of a leaf row of {}", s.pos, n));
    if (s.item == nullptr) {
      --out_size;
    } else if (!s.replace) {
      ++out_size;
    }
  }
  Block* out = make_block(out_size);
  if (out == nullptr) return IVecRow();  // every entry left out
  const IVec* images = data();
  if (block_ != nullptr) {
    out->top = block_->top;
    if (out->top != nullptr) out->top->refs.fetch_add(1, std::memory_order_relaxed);
    out->depth = block_->depth;
    out->dead = block_->dead;
  }
  std::size_t from = 0;  // the next string of this row not yet copied or taken
  for (const Splice& s : splices) {
    if (s.pos < from) fatal(fmt::format("splice at {} after position {} was taken", s.pos, from));
    push_images(out, images + from, s.pos - from);
    from = s.pos;
    if (s.item != nullptr) {
      push_image(out, *s.item);
      if (is_remote(*s.item)) push_layer(out, IVec(*s.item));
    }
    if (s.item == nullptr || s.replace) {
      if (is_remote(images[from])) ++out->dead;
      ++from;
    }
  }
  push_images(out, images + from, n - from);
  compact_if_due(out);
  return IVecRow(out);
}

IVecRow IVecRow::slice(std::size_t from, std::size_t to) const {
  if (from > to || to > size()) {
    fatal(fmt::format("slice [{}, {}) of a leaf row of {}", from, to, size()));
  }
  // An empty row has no block at all: there is nothing to fill.
  Block* out = make_block(to - from);
  if (out == nullptr) return IVecRow();
  push_images(out, data() + from, to - from);
  compact(out);
  return IVecRow(out);
}

IVecRow IVecRow::joined(const IVecRow& other) const {
  // Two empty rows, as two leaves a batch emptied leave to their merge,
  // join to one without a block.
  Block* out = make_block(size() + other.size());
  if (out == nullptr) return IVecRow();
  push_images(out, data(), size());
  push_images(out, other.data(), other.size());
  compact(out);
  return IVecRow(out);
}

void IVecRow::set(std::size_t pos, IVec value) {
  if (pos >= size()) fatal(fmt::format("set at {} of a leaf row of {}", pos, size()));
  *this = spliced(pos, &value, true);
}

void IVecRow::insert(std::size_t pos, IVec value) {
  *this = spliced(pos, &value, false);
}

void IVecRow::erase(std::size_t pos) {
  if (pos >= size()) fatal(fmt::format("erase at {} of a leaf row of {}", pos, size()));
  *this = spliced(pos, nullptr, false);
}

bool operator==(const IVecRow& a, const IVecRow& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace kovra
