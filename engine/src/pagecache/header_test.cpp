/*
 * Pins the exact bytes of log messages and Cap tails, and the mapping from stored kind bytes to
 * message and log kinds. The table kMessages feeds several tests, which write its rows, read them
 * back, or pick rows by index to alter or shorten them. write_message shows the whole write
 * sequence in small: header, payload, seal. The two header readers are also held against each
 * other on every prefix of a set of inputs, so a change to one that the other lacks shows up here.
 */
#include "pagecache/header.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pagecache/constants.hpp"
#include "pagecache/pagetable.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Walks the kind bytes 0 to 11 and then both ends of the unknown range, 12 and 255.
TEST(MessageKind, StoredBytesMapToKindsAndLogKinds) {
  struct Case {
    std::uint8_t byte;
    MessageKind kind;
    LogKind log_kind;
    bool blob;
  };
  const Case cases[] = {
      {0, MessageKind::Corrupted, LogKind::Corrupted, false},
      {1, MessageKind::Canceled, LogKind::Skip, false},
      {2, MessageKind::Cap, LogKind::Skip, false},
      {3, MessageKind::BatchManifest, LogKind::Skip, false},
      {4, MessageKind::Free, LogKind::Free, false},
      {5, MessageKind::Counter, LogKind::Replace, false},
      {6, MessageKind::InlineMeta, LogKind::Replace, false},
      {7, MessageKind::BlobMeta, LogKind::Replace, true},
      {8, MessageKind::InlineNode, LogKind::Replace, false},
      {9, MessageKind::BlobNode, LogKind::Replace, true},
      {10, MessageKind::InlineLink, LogKind::Link, false},
      {11, MessageKind::BlobLink, LogKind::Link, true},
      {12, MessageKind::Corrupted, LogKind::Corrupted, false},
      {255, MessageKind::Corrupted, LogKind::Corrupted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(message_kind_from_byte(c.byte), c.kind);
    EXPECT_EQ(log_kind_of(c.kind), c.log_kind);
    EXPECT_EQ(is_blob_kind(c.kind), c.blob);
  }
  // Pins the numbers at both ends of LogKind.
  EXPECT_EQ(static_cast<int>(LogKind::Replace), 0);
  EXPECT_EQ(static_cast<int>(LogKind::Corrupted), 4);
}

// Each row gives the inline and the blob kind of one update. Page 1 is the odd one: inline its
// replacement is a Counter, in a blob an ordinary BlobNode. A link on the META page is a link like
// any other.
TEST(MessageKind, ChoiceForAPageUpdate) {
  struct Case {
    PageId pid;
    UpdateShape shape;
    MessageKind inline_kind;
    MessageKind blob_kind;
  };
  const Case cases[] = {
      {kMetaPageId, UpdateShape::Replace, MessageKind::InlineMeta, MessageKind::BlobMeta},
      {kCounterPageId, UpdateShape::Replace, MessageKind::Counter, MessageKind::BlobNode},
      {7, UpdateShape::Replace, MessageKind::InlineNode, MessageKind::BlobNode},
      {kMetaPageId, UpdateShape::Link, MessageKind::InlineLink, MessageKind::BlobLink},
      {7, UpdateShape::Link, MessageKind::InlineLink, MessageKind::BlobLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    EXPECT_EQ(message_kind_for(c.pid, c.shape, false), c.inline_kind);
    EXPECT_EQ(message_kind_for(c.pid, c.shape, true), c.blob_kind);
  }
  // Free has no blob kind and so does not fit the table; asking for one must end the process with
  // a message naming the page.
  EXPECT_EQ(message_kind_for(7, UpdateShape::Free, false), MessageKind::Free);
  EXPECT_DEATH((void)message_kind_for(7, UpdateShape::Free, true), "freed page 7");
}

// Messages written through the header code, with their exact bytes. The check
// values were computed independently with zlib over payload + header[4..].
struct MessageCase {
  const char* name;
  // The check field is 0 in each row, because write_message seals over it; the expected value
  // stands only in the bytes.
  MessageHeader header;
  Bytes payload;
  Bytes bytes;  // header then payload
};

// Tests use rows 1 and 2 by index and need them to differ in kind alone, so new rows belong at the
// end. Row 1 reads as four check bytes, kind 05, len 01, segment 03, pid 01 and the payload 07.
// The manifest's payload is a little-endian number: 55 00 08 is 0x080055, or 524373.
const MessageCase kMessages[] = {
    {"empty free of page 0",
     {0, MessageKind::Free, 0, 0, 0},
     {},
     {0xB4, 0xB7, 0xD9, 0x51, 0x04, 0x00, 0x00, 0x00}},
    {"counter 7 in segment 3",
     {0, MessageKind::Counter, 1, 3, kCounterPageId},
     {0x07},
     {0xA2, 0x2D, 0xCB, 0xE1, 0x05, 0x01, 0x03, 0x01, 0x07}},
    {"the same message canceled",
     {0, MessageKind::Canceled, 1, 3, kCounterPageId},
     {0x07},
     {0xF5, 0xBA, 0xA9, 0x6E, 0x01, 0x01, 0x03, 0x01, 0x07}},
    {"META map {ta: 2} in segment 1 (the example of log_format.md)",
     {0, MessageKind::InlineMeta, 4, 1, kMetaPageId},
     {0x02, 't', 'a', 0x02},
     {0x0D, 0x9A, 0xCE, 0x42, 0x06, 0x04, 0x01, 0x00, 0x02, 't', 'a', 0x02}},
    {"batch manifest reaching 524373 in segment 1 (the batch of log_format.md)",
     {0, MessageKind::BatchManifest, 8, 1, kManifestPageId},
     {0x55, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0xF7, 0xFC, 0xA6, 0x1F, 0x03, 0x08, 0x01, 0xFF, 0x65, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0x55, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"its first write, a Set of k1 in page 3",
     {0, MessageKind::InlineLink, 7, 1, 3},
     {0x00, 0x02, 'k', '1', 0x02, 'v', '1'},
     {0x6D, 0x2A, 0x99, 0x3B, 0x0A, 0x07, 0x01, 0x03, 0x00, 0x02, 'k', '1', 0x02, 'v', '1'}},
};

// The buffer gets its full size up front because SliceWriter fills a fixed span. Sealing must
// follow put_raw, or the check value would cover the zeros the vector started with.
Bytes write_message(const MessageHeader& h, const Bytes& payload) {
  Bytes out(header_size(h) + payload.size());
  SliceWriter w(out);
  write_header(w, h);
  w.put_raw(payload);
  seal_message(out, header_size(h), payload.size());
  return out;
}

TEST(MessageHeader, MessagesHaveTheirExactBytesAndCheckValues) {
  for (const auto& c : kMessages) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_message(c.header, c.payload), c.bytes);
  }
}

TEST(MessageHeader, ReadsBackWhatWasWritten) {
  for (const auto& c : kMessages) {
    SCOPED_TRACE(c.name);
    SliceReader r(c.bytes);
    auto h = read_header(r);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->kind, c.header.kind);
    EXPECT_EQ(h->len, c.header.len);
    EXPECT_EQ(h->segment_number, c.header.segment_number);
    EXPECT_EQ(h->pid, c.header.pid);
    // What is left is exactly the payload, so the read took neither too few nor too many header
    // bytes.
    EXPECT_EQ(r.remaining(), c.payload.size());
    // Works as the split between header and payload because the rows store each varint in its
    // shortest form.
    const std::size_t hs = header_size(*h);
    EXPECT_EQ(h->crc32,
              message_check_value(std::span(c.bytes).first(hs), std::span(c.bytes).subspan(hs)));
  }
}

// The two rows differ in the kind byte only, yet their check bytes must differ. Altering a check
// byte, in turn, must leave the computed value as it was.
TEST(MessageHeader, CheckValueCoversKindButNotItself) {
  const Bytes& counter = kMessages[1].bytes;
  const Bytes& canceled = kMessages[2].bytes;
  EXPECT_NE(std::vector(counter.begin(), counter.begin() + 4),
            std::vector(canceled.begin(), canceled.begin() + 4));
  Bytes other_check = counter;
  // Flipping all the bits changes the byte whatever it holds: A2 becomes 5D.
  other_check[0] ^= 0xFF;
  EXPECT_EQ(message_check_value(std::span(other_check).first(8), std::span(other_check).subspan(8)),
            message_check_value(std::span(counter).first(8), std::span(counter).subspan(8)));
}

// The smallest header has three one-byte varints, 5 + 3 = 8; the largest has three of nine bytes,
// 5 + 27 = 32. The Cap between them has a len of four bytes, a segment of one and a pid of nine.
TEST(MessageHeader, SizesRangeFromEightToThirtyTwo) {
  EXPECT_EQ(header_size({0, MessageKind::Free, 0, 0, 0}), 8u);
  EXPECT_EQ(header_size({0, MessageKind::Cap, 500000, 3, kCapPid}), 5u + 4 + 1 + 9);
  EXPECT_EQ(header_size({0, MessageKind::InlineNode, UINT64_MAX, UINT64_MAX, UINT64_MAX}),
            kMaxMsgHeaderLen);
}

TEST(MessageHeader, KindByteOfTwelveOrMoreReadsAsCorrupted) {
  Bytes b = kMessages[1].bytes;
  // Offset 4 is the kind, right after the check field. The stored check value no longer fits the
  // message, but read_header does not compare it, so the read still succeeds.
  b[4] = 12;
  SliceReader r(b);
  EXPECT_EQ(read_header(r)->kind, MessageKind::Corrupted);
}

TEST(MessageHeader, ShortInputIsCorruptionWithoutLocation) {
  const Bytes& full = kMessages[1].bytes;
  // This header is exactly 8 bytes long, so each cut from 0 to 7 leaves a field short: up to 3 the
  // check field, at 4 the kind, at 5 to 7 one of the varints.
  for (std::size_t cut = 0; cut < 8; ++cut) {
    SCOPED_TRACE(cut);
    SliceReader r{std::span(full).first(cut)};
    auto h = read_header(r);
    ASSERT_FALSE(h.has_value());
    EXPECT_EQ(h.error(), Error::corruption());
  }
}

// The decoding from memory agrees with read_header on every prefix of headers
// of every varint width, also on encodings no writer makes (a value in a
// longer form than it needs) and on kind bytes no writer uses.
TEST(MessageHeader, DecodingFromMemoryAgreesWithReadHeader) {
  std::vector<Bytes> inputs;
  // Neighbouring values such as 240 and 241, 2287 and 2288, or 67823 and 67824 lie on either side
  // of a step in varint width, where a wrong bound would show.
  for (const MessageHeader& h : {MessageHeader{0x01020304, MessageKind::Free, 0, 0, 0},
                                 MessageHeader{7, MessageKind::InlineNode, 240, 241, 2287},
                                 MessageHeader{9, MessageKind::InlineLink, 2288, 67823, 67824},
                                 MessageHeader{1, MessageKind::BlobNode, 1u << 24, 1ull << 40,
                                               UINT64_MAX}}) {
    // Three filler bytes follow the header, so the longer cuts also show that a reader stops where
    // the header ends.
    Bytes b(header_size(h) + 3, 0xAB);
    SliceWriter w(b);
    write_header(w, h);
    inputs.push_back(b);
  }
  // 240 in two bytes where one would do, 2293 in three, 1 in nine where one
  // would do; a kind byte of 200.
  inputs.push_back(Bytes{1, 2, 3, 4, 8, 241, 0, 249, 0, 5, 255, 1, 0, 0, 0, 0, 0, 0, 0, 9});
  inputs.push_back(Bytes{1, 2, 3, 4, 200, 10, 20, 30});
  for (const Bytes& full : inputs) {
    // Runs from the empty input up to and including the whole one.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << "input of " << full.size() << " cut at " << cut);
      const auto bytes = std::span(full).first(cut);
      SliceReader r(bytes);
      auto want = read_header(r);
      MessageHeader got;
      std::size_t len = 0;
      // Both must first agree on success or failure; on failure there is no header to compare.
      ASSERT_EQ(decode_header(bytes, got, len), want.has_value());
      if (!want) continue;
      EXPECT_EQ(got, *want);
      // On the long-form input the header takes 5 + 2 + 3 + 9 = 19 bytes, but the length must be 5
      // + 1 + 3 + 1 = 10, the size its values need.
      EXPECT_EQ(len, header_size(*want));
    }
  }
}

TEST(CapMessage, FillsTheTailWithAHeaderAndZeros) {
  // The filler is not zero, so a byte that write_cap left alone would be seen.
  Bytes tail(100, 0xEE);
  write_cap(tail, 2);
  // len = 100 - 32 = 68; pid 2^64-1 takes 9 bytes; the check value covers
  // 68 zero bytes and the header after its check field.
  const Bytes header = {0xE8, 0xCF, 0xAA, 0xF2, 0x02, 0x44, 0x02, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 16), header);
  // The 84 bytes are all that follows the 16-byte header, both the covered zeros and those beyond
  // len.
  EXPECT_EQ(Bytes(tail.begin() + 16, tail.end()), Bytes(84, 0));

  SliceReader r(tail);
  auto h = read_header(r);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->kind, MessageKind::Cap);
  EXPECT_EQ(h->len, 68u);
  EXPECT_EQ(h->pid, kCapPid);
}

// The smallest tail allowed: the header takes 16 bytes and 16 zeros follow. With len 0 the check
// value covers no payload, hence the empty span in the comparison.
TEST(CapMessage, ExactlyThirtyTwoBytesLeaveALengthOfZero) {
  Bytes tail(32, 0xEE);
  write_cap(tail, 0);
  SliceReader r(tail);
  auto h = read_header(r);
  EXPECT_EQ(h->len, 0u);
  EXPECT_EQ(h->crc32, message_check_value(std::span(tail).first(header_size(*h)), {}));
  // One byte less must stop the process before any header is written.
  EXPECT_DEATH(
      {
        Bytes short_tail(31);
        write_cap(short_tail, 0);
      },
      "a cap needs 32 bytes but only 31 are left");
}

}  // namespace
}  // namespace kovra
