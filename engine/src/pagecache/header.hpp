#pragma once
// The log message header, message kinds and the message check value.
//
//   crc32            u32 LE   check value (below)
//   kind             byte     MessageKind; 12 … 255 read as Corrupted
//   len              varint   payload length
//   segment_number   varint   segment the message was written in
//   pid              varint   page the message belongs to (kCapPid for Cap)
//
// The check value is the complement of the CRC-32 of the payload followed by
// the header bytes after the check field; the check field itself is not
// covered, so a writer stores it last. Byte tables and a worked example are in
// log_format.md beside this file.
//
// Thread safety: plain values and pure functions.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kovra/error.hpp"
#include "pagecache/constants.hpp"
#include "serialization.hpp"

namespace kovra {

enum class MessageKind : std::uint8_t {
  Corrupted = 0,
  Canceled = 1,
  Cap = 2,
  BatchManifest = 3,
  Free = 4,
  Counter = 5,
  InlineMeta = 6,
  BlobMeta = 7,
  InlineNode = 8,
  BlobNode = 9,
  InlineLink = 10,
  BlobLink = 11,
};

// How recovery files a message.
enum class LogKind : std::uint8_t {
  Replace = 0,
  Link = 1,
  Free = 2,
  Skip = 3,
  Corrupted = 4,
};

// The kind a stored byte stands for; 12 and above are Corrupted.
MessageKind message_kind_from_byte(std::uint8_t byte);
LogKind log_kind_of(MessageKind kind);
// True for the kinds whose payload is the 8-byte id of a blob file.
bool is_blob_kind(MessageKind kind);
// "Corrupted", "Canceled", ... for messages and debug texts.
const char* message_kind_name(MessageKind kind);
const char* log_kind_name(LogKind kind);

// What a logged page update does to its page.
enum class UpdateShape { Replace, Link, Free };

// The kind under which an update of page `pid` is logged; `as_blob` when its
// encoding goes to a blob file. A Free never goes to a blob (its payload is
// empty); asking for that is an internal fault.
MessageKind message_kind_for(PageId pid, UpdateShape shape, bool as_blob);

struct MessageHeader {
  std::uint32_t crc32 = 0;
  MessageKind kind = MessageKind::Corrupted;
  std::uint64_t len = 0;
  SegmentNumber segment_number = 0;
  PageId pid = 0;

  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

// 5 + the sizes of the three varints: 8 … 32 bytes.
std::size_t header_size(const MessageHeader& h);
void write_header(SliceWriter& w, const MessageHeader& h);
// Reads a header field by field; running out of input is Corruption.
[[nodiscard]] Result<MessageHeader> read_header(SliceReader& r);
// The header at the start of `bytes` as read_header reads it, straight from
// memory for the walks over a segment read whole: false exactly where
// read_header fails. `header_len` is header_size of the header read.
[[nodiscard]] bool decode_header(std::span<const std::uint8_t> bytes, MessageHeader& h,
                                 std::size_t& header_len);

// The check value of a message. `header` is the whole encoded header (its
// first 4 bytes, the check field, are skipped), `payload` the bytes covered
// after it.
std::uint32_t message_check_value(std::span<const std::uint8_t> header,
                                  std::span<const std::uint8_t> payload);
// Stores the check value of the message at the front of `message`, whose
// header is `header_len` bytes and whose covered payload is the next
// `payload_len` bytes.
void seal_message(std::span<std::uint8_t> message, std::size_t header_len, std::size_t payload_len);

// Fills `rest`, the tail of a segment from where a message would start, with
// a Cap message: a header of kind Cap, pid kCapPid, len = rest.size() - 32,
// then zeros to the end; its check value covers `len` of those zeros. The
// tail must be at least kMaxMsgHeaderLen bytes (shorter tails are simply
// zeroed by the log writer).
void write_cap(std::span<std::uint8_t> rest, SegmentNumber segment_number);

}  // namespace kovra
