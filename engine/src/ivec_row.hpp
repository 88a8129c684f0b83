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
// Invariants:
// - every image that is not Inline shows a string owned by a layer of the
//   row's chain, so it stays valid as long as the row does;
// - a layer is released with its last row; it releases its own values and
//   then its reference to the layer below;
// - a row's entries lie in one array (a search reads them as a span).
//
// Thread safety: a row is a plain value. Rows that share layers may be copied
// and destroyed on different threads at once (the layer counts are atomic);
// an image read from a row is valid while the row lives, and a copy of it
// (an IVec) takes a count of its own.

#include <kovra/ivec.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace kovra {

class IVecRow {
 public:
  IVecRow() = default;
  // A row owning these values (moved in: no count is taken).
  IVecRow(std::vector<IVec>&& values);  // NOLINT(google-explicit-constructor)
  IVecRow(std::initializer_list<IVec> values);
  IVecRow(const IVecRow& other);
  IVecRow(IVecRow&& other) noexcept;
  IVecRow& operator=(const IVecRow& other);
  IVecRow& operator=(IVecRow&& other) noexcept;
  ~IVecRow();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const IVec& operator[](std::size_t i) const { return images_[i]; }
  // Bounds-checked; a position outside the row is a fault.
  const IVec& at(std::size_t i) const;
  const IVec& back() const { return at(size_ - 1); }
  const IVec* data() const { return images_; }
  const IVec* begin() const { return images_; }
  const IVec* end() const { return images_ + size_; }
  operator std::span<const IVec>() const { return {images_, size_}; }  // NOLINT

  // In-place changes, for a row the caller owns.
  void reserve(std::size_t n);
  void push_back(IVec value) { insert(size_, std::move(value)); }
  void set(std::size_t pos, IVec value);
  void insert(std::size_t pos, IVec value);
  void erase(std::size_t pos);

  // This row with `item` put at `pos` (or, when `replace`, in place of the
  // value there), or with the value at `pos` left out (when `item` is null);
  // the copy a write publishes, sharing this row's layers.
  IVecRow spliced(std::size_t pos, const IVec* item, bool replace) const;
  // The values [from, to) in a row of their own (owning just those).
  IVecRow slice(std::size_t from, std::size_t to) const;
  // This row followed by `other`'s values, in a row of its own.
  IVecRow joined(const IVecRow& other) const;

  friend bool operator==(const IVecRow& a, const IVecRow& b);

 private:
  struct Layer;

  // Drops one reference of a chain, releasing each layer that it was the
  // last of.
  static void release(Layer* top);
  // The row with room for n images and no values.
  void allocate(std::size_t n);
  // Appends an image of `v` (no count taken).
  void push_image(const IVec& v);
  // Rebuilds the chain as one base layer owning the shown values, when it
  // holds too many dead ones or has grown too long.
  void compact_if_due();
  void compact();
  // Puts `owned` (not Inline) in a new layer above the chain.
  void push_layer(IVec&& owned);

  IVec* images_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  Layer* top_ = nullptr;
  std::uint32_t depth_ = 0;  // layers in the chain
  std::uint32_t dead_ = 0;   // long values the chain owns and no image shows
};

}  // namespace kovra
