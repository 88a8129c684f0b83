#pragma once
// IVecRow: the keys or the values of a leaf, in key order.
//
// A writer publishes a changed leaf as a whole new copy of the old one, so a
// leaf whose entries each held a count of their own buffer took a count of
// every long key and value on each write and dropped as many when the old
// copy was released, each on a different cache line. Here the entries are
// images of the byte strings that hold no count; what keeps their buffers
// alive is a chain of counted layers shared by the copies of one leaf: a base
// layer owning the strings the row was made with, and above it one layer per
// long string added since. A copy with one entry set, added or removed shares
// the old chain (one count) and adds at most one layer. Strings a copy no
// longer shows stay owned by the chain until the row is compacted: a row
// rebuilds its chain as one base layer once more than a few strings in it are
// dead or the chain grows long, so the memory held for dead strings stays a
// bounded part of the row.
//
// The images and the chain's top sit in one counted block, never changed once
// made: a copy of a row shares its block, and a change makes a new one. Freed
// blocks of the usual sizes and freed one-string layers are kept per thread
// for the next writes (a write makes one of each), since the epoch releases
// them in batches that overflow the allocator's own per-thread caches.
//
// Invariants:
// - every image that is not Inline shows a string owned by a layer of the
//   row's chain, so it stays valid as long as the row does;
// - a layer is released with its last row; it releases its own values and
//   then its reference to the layer below;
// - a row's entries lie in one array (a search reads them as a span);
// - a block shared by more than one row is never changed.
//
// Thread safety: a row is a plain value. Rows that share layers may be copied
// and destroyed on different threads at once (the layer counts are atomic);
// an image read from a row is valid while the row lives, and a copy of it
// (an IVec) takes a count of its own.

#include <kovra/ivec.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace kovra {

class IVecRow {
 public:
  IVecRow() = default;
  // A row owning these strings (moved in: no count is taken).
  IVecRow(std::vector<IVec>&& values);  // NOLINT(google-explicit-constructor)
  IVecRow(std::initializer_list<IVec> values);
  IVecRow(const IVecRow& other) noexcept;
  IVecRow(IVecRow&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  IVecRow& operator=(const IVecRow& other) noexcept;
  IVecRow& operator=(IVecRow&& other) noexcept;
  ~IVecRow() { drop(block_); }

  std::size_t size() const { return block_ != nullptr ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  const IVec& operator[](std::size_t i) const { return block_->images()[i]; }
  // Bounds-checked; a position outside the row is a fault.
  const IVec& at(std::size_t i) const;
  const IVec& back() const { return at(size() - 1); }
  const IVec* data() const { return block_ != nullptr ? block_->images() : nullptr; }
  const IVec* begin() const { return data(); }
  const IVec* end() const { return data() + size(); }
  operator std::span<const IVec>() const { return {data(), size()}; }  // NOLINT
  // Where the row's block starts (its count of entries is there), or null: an
  // address to ask the memory for ahead of a read, nothing more.
  const void* storage() const { return block_; }

  // Asks memory, for writing, for the count of the row's chain top, which a
  // copy made by spliced takes: it was last written by the write that made
  // the row, and is seldom still in a near cache.
  void prefetch_chain() const {
    if (block_ != nullptr && block_->top != nullptr) __builtin_prefetch(block_->top, 1);
  }

  // In-place changes, for a row the caller owns.
  void reserve(std::size_t n);
  void push_back(IVec value) { insert(size(), std::move(value)); }
  void set(std::size_t pos, IVec value);
  void insert(std::size_t pos, IVec value);
  void erase(std::size_t pos);

  // This row with `item` put at `pos` (or, when `replace`, in place of the
  // string there), or with the string at `pos` left out (when `item` is
  // null): the copy a write publishes, sharing this row's layers.
  IVecRow spliced(std::size_t pos, const IVec* item, bool replace) const;
  // One change of a row made by spliced_many: `item` put at `pos` of this row
  // (or in place of the string there, when `replace`), or the string at `pos`
  // left out (a null `item`).
  struct Splice {
    std::size_t pos = 0;
    const IVec* item = nullptr;
    bool replace = false;
  };
  // This row with every splice made, in one copy that shares this row's
  // layers as spliced does. Splices are in ascending order of `pos`; at one
  // position any number of puts come first, and then at most one splice that
  // takes the string there (a replace or a removal).
  IVecRow spliced_many(std::span<const Splice> splices) const;
  // The strings [from, to) in a row of their own (owning just those); an
  // empty range gives an empty row.
  IVecRow slice(std::size_t from, std::size_t to) const;
  // This row followed by `other`'s strings, in a row of its own; either or
  // both may be empty.
  IVecRow joined(const IVecRow& other) const;

  friend bool operator==(const IVecRow& a, const IVecRow& b);

 private:
  struct Layer;
  struct Block {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    std::uint32_t capacity;
    std::uint32_t depth;  // layers in the chain
    std::uint32_t dead;   // long strings the chain owns and no image shows
    Layer* top;           // one reference of the chain, or null
    IVec* images() { return reinterpret_cast<IVec*>(this + 1); }
    const IVec* images() const { return reinterpret_cast<const IVec*>(this + 1); }
  };

  explicit IVecRow(Block* block) : block_(block) {}

  // A new block with one reference, room for n images, none yet and no chain.
  static Block* make_block(std::size_t n);
  // Drops one reference of a block, releasing it (and its reference of the
  // chain) with the last.
  static void drop(Block* block);
  // Drops one reference of a chain, releasing each layer that it was the
  // last of.
  static void release(Layer* top);
  // Appends an image of `v` (no count taken) to a block being made.
  static void push_image(Block* b, const IVec& v);
  static void push_images(Block* b, const IVec* from, std::size_t count);
  // Gives a block being made a base layer owning copies of its long strings,
  // in place of its chain.
  static void compact(Block* b);
  // compact, when the chain holds too many dead strings or is too long.
  static void compact_if_due(Block* b);
  // Puts `owned` (not Inline) in a new layer above a block's chain.
  static void push_layer(Block* b, IVec&& owned);

  Block* block_ = nullptr;
};

}  // namespace kovra
