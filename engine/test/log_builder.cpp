/*
 * Lays out log segments in a memory image through a cursor made of the segment's file offset, its
 * base Lsn and a position inside it. segment() must come first, since it alone grows the image and
 * sets the cursor; messages then advance the position until cap() ends the segment.
 */
#include "log_builder.hpp"

#include <fstream>

#include "fatal.hpp"
#include "pagecache/segment_header.hpp"
#include "serialization.hpp"

namespace kovra {

LogBuilder& LogBuilder::segment(LogOffset offset, Lsn lsn, Lsn max_stable) {
  offset_ = offset;
  lsn_ = lsn;
  pos_ = kSegHeaderLen;
  // The image only grows, so segments may be placed in any file order, and gaps between them stay
  // zero.
  if (image_.size() < offset + segment_size_) image_.resize(offset + segment_size_, 0);
  write_segment_header(std::span(image_).subspan(offset, kSegHeaderLen), lsn, max_stable);
  return *this;
}

Lsn LogBuilder::message(MessageKind kind, PageId pid, std::span<const std::uint8_t> payload) {
  MessageHeader h;
  h.kind = kind;
  h.len = payload.size();
  // The number follows the Lsn, not the file offset: with 1024-byte segments, base Lsn 2048 gives
  // 2 wherever the segment lies.
  h.segment_number = static_cast<std::uint64_t>(lsn_) / segment_size_;
  h.pid = pid;
  const std::size_t header_len = header_size(h);
  const std::size_t total = header_len + payload.size();
  KOVRA_CHECK(pos_ + total <= segment_size_, "message does not fit the segment");
  auto msg = std::span(image_).subspan(offset_ + pos_, total);
  SliceWriter w(msg);
  write_header(w, h);
  w.put_raw(payload);
  // Sealing comes last, once header and payload are both in place.
  seal_message(msg, header_len, payload.size());
  const Lsn at = next_lsn();
  pos_ += total;
  return at;
}

Lsn LogBuilder::message(MessageKind kind, PageId pid, std::size_t len) {
  // The filler is the low byte of the page id, so page 258 is filled with 2.
  std::vector<std::uint8_t> payload(len, static_cast<std::uint8_t>(pid));
  return message(kind, pid, payload);
}

LogBuilder& LogBuilder::cap() {
  const std::size_t left = segment_size_ - pos_;
  if (left >= kMaxMsgHeaderLen) {
    write_cap(std::span(image_).subspan(offset_ + pos_, left),
              static_cast<std::uint64_t>(lsn_) / segment_size_);
  }
  // A message added now fails the fit check until segment() starts another one.
  pos_ = segment_size_;
  return *this;
}

void LogBuilder::write_to(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image_.data()),
            static_cast<std::streamsize>(image_.size()));
}

}  // namespace kovra
