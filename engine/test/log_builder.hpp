#pragma once
// LogBuilder: writes log segments byte for byte for recovery tests: segment
// headers, page messages with their check values, canceled messages and caps,
// at chosen file offsets and Lsns. The image is kept in memory and written to a
// file at the end.
//
// Thread safety: a plain single-thread value.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "kovra/disk_pointer.hpp"
#include "pagecache/constants.hpp"
#include "pagecache/header.hpp"

namespace kovra {

class LogBuilder {
 public:
  explicit LogBuilder(std::uint64_t segment_size) : segment_size_(segment_size) {}

  // Starts a segment with base `lsn` at file offset `offset`; messages follow
  // at offset + 20.
  LogBuilder& segment(LogOffset offset, Lsn lsn, Lsn max_stable = -1);
  // Appends one message to the current segment; returns its Lsn.
  Lsn message(MessageKind kind, PageId pid, std::span<const std::uint8_t> payload);
  // A message with `len` bytes of filler payload.
  Lsn message(MessageKind kind, PageId pid, std::size_t len = 10);
  // Closes the current segment with a Cap message (or zeros when fewer than 32
  // bytes are left).
  LogBuilder& cap();
  // The Lsn and file offset the next message would get.
  Lsn next_lsn() const { return lsn_ + static_cast<Lsn>(pos_); }
  LogOffset next_offset() const { return offset_ + pos_; }

  std::vector<std::uint8_t>& bytes() { return image_; }
  // Writes the image as the whole file.
  void write_to(const std::filesystem::path& path) const;

 private:
  std::uint64_t segment_size_;
  std::vector<std::uint8_t> image_;
  LogOffset offset_ = 0;
  Lsn lsn_ = 0;
  std::size_t pos_ = 0;
};

}  // namespace kovra
