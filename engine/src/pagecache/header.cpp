/*
 * Encodes, decodes and seals the headers of log messages, and maps message kinds to the way
 * recovery files them. A writer puts down the header, then the payload, and calls seal_message
 * last, because the check value covers both. There are two readers of the same layout: read_header
 * takes fields from a SliceReader and returns errors, decode_header works on raw bytes and returns
 * false. Neither compares the check value; a caller does that with message_check_value. No state
 * is kept between calls.
 */
#include "pagecache/header.hpp"

#include <algorithm>

#include "crc32.hpp"
#include "fatal.hpp"

namespace kovra {

// The range test relies on BlobLink being the highest enumerator and on the values having no gaps.
// A new kind placed after it must move this bound, or its byte would read as Corrupted.
MessageKind message_kind_from_byte(std::uint8_t byte) {
  return byte <= static_cast<std::uint8_t>(MessageKind::BlobLink) ? static_cast<MessageKind>(byte)
                                                                  : MessageKind::Corrupted;
}

LogKind log_kind_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Corrupted:
      return LogKind::Corrupted;
    case MessageKind::Canceled:
    case MessageKind::Cap:
    case MessageKind::BatchManifest:
      return LogKind::Skip;
    case MessageKind::Free:
      return LogKind::Free;
    case MessageKind::Counter:
    case MessageKind::InlineMeta:
    case MessageKind::BlobMeta:
    case MessageKind::InlineNode:
    case MessageKind::BlobNode:
      return LogKind::Replace;
    case MessageKind::InlineLink:
    case MessageKind::BlobLink:
      return LogKind::Link;
  }
  // Reached only by a value that is no enumerator, which is then filed as Corrupted.
  return LogKind::Corrupted;
}

bool is_blob_kind(MessageKind kind) {
  return kind == MessageKind::BlobMeta || kind == MessageKind::BlobNode ||
         kind == MessageKind::BlobLink;
}

const char* message_kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Corrupted:
      return "Corrupted";
    case MessageKind::Canceled:
      return "Canceled";
    case MessageKind::Cap:
      return "Cap";
    case MessageKind::BatchManifest:
      return "BatchManifest";
    case MessageKind::Free:
      return "Free";
    case MessageKind::Counter:
      return "Counter";
    case MessageKind::InlineMeta:
      return "InlineMeta";
    case MessageKind::BlobMeta:
      return "BlobMeta";
    case MessageKind::InlineNode:
      return "InlineNode";
    case MessageKind::BlobNode:
      return "BlobNode";
    case MessageKind::InlineLink:
      return "InlineLink";
    case MessageKind::BlobLink:
      return "BlobLink";
  }
  return "Corrupted";
}

const char* log_kind_name(LogKind kind) {
  switch (kind) {
    case LogKind::Replace:
      return "Replace";
    case LogKind::Link:
      return "Link";
    case LogKind::Free:
      return "Free";
    case LogKind::Skip:
      return "Skip";
    case LogKind::Corrupted:
      return "Corrupted";
  }
  return "Corrupted";
}

// The page id matters only for Replace; a link or a free gets the same kind on pages 0 and 1 as on
// any other page.
MessageKind message_kind_for(PageId pid, UpdateShape shape, bool as_blob) {
  switch (shape) {
    case UpdateShape::Link:
      return as_blob ? MessageKind::BlobLink : MessageKind::InlineLink;
    case UpdateShape::Free:
      KOVRA_CHECK(!as_blob, "a freed page {} was asked to go to a blob file", pid);
      return MessageKind::Free;
    case UpdateShape::Replace:
      if (pid == kMetaPageId) return as_blob ? MessageKind::BlobMeta : MessageKind::InlineMeta;
      // The counter's payload is a varint; the blob case cannot arise with the
      // permitted segment sizes but is filed as a node blob like any page.
      if (pid == kCounterPageId) return as_blob ? MessageKind::BlobNode : MessageKind::Counter;
      return as_blob ? MessageKind::BlobNode : MessageKind::InlineNode;
  }
  fatal("unknown update shape");
}

// The 5 is the check field plus the kind byte. A Cap with len 68 in segment 2 takes 5 + 1 + 1 + 9
// = 16, its pid being the largest value.
std::size_t header_size(const MessageHeader& h) {
  return 5 + varint_size(h.len) + varint_size(h.segment_number) + varint_size(h.pid);
}

// Writes crc32 just as the struct holds it; seal_message later overwrites those four bytes. The
// field order must stay in step with both readers.
void write_header(SliceWriter& w, const MessageHeader& h) {
  w.put_u32(h.crc32);
  w.put_u8(static_cast<std::uint8_t>(h.kind));
  w.put_varint(h.len);
  w.put_varint(h.segment_number);
  w.put_varint(h.pid);
}

// The first field that runs short ends the read with that field's error. On success the reader
// stands at the first payload byte.
Result<MessageHeader> read_header(SliceReader& r) {
  MessageHeader h;
  auto crc = r.u32();
  if (!crc) return std::unexpected(crc.error());
  auto kind = r.u8();
  if (!kind) return std::unexpected(kind.error());
  auto len = r.varint();
  if (!len) return std::unexpected(len.error());
  auto seg = r.varint();
  if (!seg) return std::unexpected(seg.error());
  auto pid = r.varint();
  if (!pid) return std::unexpected(pid.error());
  h.crc32 = *crc;
  // An unknown kind byte does not fail the read: the header comes back with kind Corrupted and its
  // other fields intact.
  h.kind = message_kind_from_byte(*kind);
  h.len = *len;
  h.segment_number = *seg;
  h.pid = *pid;
  return h;
}

bool decode_header(std::span<const std::uint8_t> bytes, MessageHeader& h,
                   std::size_t& header_len) {
  // Covers the fixed reads of p[0] to p[4]; the varints after them are bounded by end.
  if (bytes.size() < 5) return false;
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  // Each byte is widened before the shift, since a byte promoted to int and shifted by 24 could
  // run into the sign bit.
  const std::uint32_t crc = static_cast<std::uint32_t>(p[0]) |
                            static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 |
                            static_cast<std::uint32_t>(p[3]) << 24;
  const std::uint8_t kind = p[4];
  p += 5;
  // The varints go to locals first, so h and header_len stay untouched when the result is false.
  std::uint64_t len;
  std::uint64_t segment_number;
  std::uint64_t pid;
  if (!take_varint(p, end, len) || !take_varint(p, end, segment_number) ||
      !take_varint(p, end, pid)) {
    return false;
  }
  h.crc32 = crc;
  h.kind = message_kind_from_byte(kind);
  h.len = len;
  h.segment_number = segment_number;
  h.pid = pid;
  // Computed from the values, not from how far p moved: a 1 stored in nine bytes still counts as
  // one byte here.
  header_len = header_size(h);
  return true;
}

// The payload enters the CRC first although it follows the header in memory. Skipping the check
// field means whatever it holds has no effect, so a reader can verify a message in place.
std::uint32_t message_check_value(std::span<const std::uint8_t> header,
                                  std::span<const std::uint8_t> payload) {
  KOVRA_CHECK(header.size() >= 4, "a message header of {} bytes has no check field", header.size());
  return ~crc32_joined(payload, header.subspan(4));
}

// Covers exactly header_len plus payload_len bytes; the message span may be longer, as it is for a
// Cap. Changing a covered byte afterwards makes the stored value stale.
void seal_message(std::span<std::uint8_t> message, std::size_t header_len,
                  std::size_t payload_len) {
  KOVRA_CHECK(header_len >= 4 && header_len + payload_len <= message.size(),
              "sealing a message of {} + {} bytes in {} bytes", header_len, payload_len,
              message.size());
  const std::uint32_t crc =
      message_check_value(message.first(header_len), message.subspan(header_len, payload_len));
  SliceWriter w(message.first(4));
  w.put_u32(crc);
}

void write_cap(std::span<std::uint8_t> rest, SegmentNumber segment_number) {
  // Also protects the subtraction below, which on unsigned sizes would wrap to a huge length for a
  // shorter tail.
  KOVRA_CHECK(rest.size() >= kMaxMsgHeaderLen, "a cap needs {} bytes but only {} are left",
              kMaxMsgHeaderLen, rest.size());
  MessageHeader h;
  h.kind = MessageKind::Cap;
  // Counted from the largest header rather than the real one, so len does not depend on the width
  // of its own varint. A tail of 100 bytes gives len 68; with a 16-byte header, 16 of the zeros at
  // the end stay outside the check value.
  h.len = rest.size() - kMaxMsgHeaderLen;
  h.segment_number = segment_number;
  h.pid = kCapPid;
  // Zeros go in before the header: old buffer bytes must not enter the check value, and a later
  // fill would wipe the header.
  std::fill(rest.begin(), rest.end(), std::uint8_t{0});
  SliceWriter w(rest);
  write_header(w, h);
  seal_message(rest, w.written(), static_cast<std::size_t>(h.len));
}

}  // namespace kovra
