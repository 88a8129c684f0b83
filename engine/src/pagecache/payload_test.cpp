/*
 * Pins the exact bytes of the META, counter and blob id payloads, reads them back, and checks that
 * truncated, overlong or empty input is Corruption where the format forbids it.
 */
#include "pagecache/payload.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode_meta(const MetaMap& meta) {
  // The buffer gets exactly the computed size, so the zero remainder checked below proves that
  // meta_size and write_meta agree.
  Bytes out(meta_size(meta));
  SliceWriter w(out);
  write_meta(w, meta);
  EXPECT_EQ(w.remaining(), 0u);
  return out;
}

TEST(MetaPayload, EntriesInUnsignedByteOrderWithoutCount) {
  MetaMap meta = {{"\xC3\xB1", 9}, {"__kovra__default", 2}, {"ta", 300}};
  // 0x10 is the length of the 16-byte name; root 300 needs two varint bytes where 2 and 9 need
  // one.
  const Bytes expected = {0x10, '_',  '_',  'k',  'o',  'v', 'r', 'a', '_',
                          '_',  'd',  'e',  'f',  'a',  'u', 'l', 't', 0x02,  // root 2
                          0x02, 't',  'a',  0xF1, 0x3C,                       // root 300
                          0x02, 0xC3, 0xB1, 0x09};  // a name above 0x7F sorts last
  EXPECT_EQ(encode_meta(meta), expected);
  EXPECT_EQ(*read_meta(expected), meta);
}

TEST(MetaPayload, EmptyMapIsEmptyPayload) {
  EXPECT_TRUE(encode_meta({}).empty());
  auto m = read_meta({});
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->empty());
}

TEST(MetaPayload, TruncatedEntryIsCorruption) {
  // The first payload ends where the root should start; the second promises five name bytes and
  // holds two.
  const Bytes name_only = {0x02, 't', 'a'};
  const Bytes short_name = {0x05, 't', 'a'};
  EXPECT_EQ(read_meta(name_only).error(), Error::corruption());
  EXPECT_EQ(read_meta(short_name).error(), Error::corruption());
}

TEST(CounterPayload, IsOneVarint) {
  Bytes out(counter_size(67824));
  SliceWriter w(out);
  write_counter(w, 67824);
  // 67824 is 0x0108F0, stored low byte first after the 0xFA lead byte.
  EXPECT_EQ(out, (Bytes{0xFA, 0xF0, 0x08, 0x01}));
  EXPECT_EQ(*read_counter(out), 67824u);
  EXPECT_EQ(read_counter({}).error(), Error::corruption());
  // 0x01 alone would be a whole counter; the extra byte makes it fail.
  EXPECT_EQ(read_counter(Bytes{0x01, 0x00}).error(), Error::corruption());
}

TEST(BlobIdPayload, IsExactlyEightBytes) {
  Bytes out(kBlobIdPayloadLen);
  SliceWriter w(out);
  write_blob_id(w, 0x0102030405);
  // Low byte first, with the unused high bytes still written as zeros.
  EXPECT_EQ(out, (Bytes{0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0}));
  EXPECT_EQ(*read_blob_id(out), 0x0102030405);
  EXPECT_EQ(read_blob_id(Bytes(7)).error(), Error::corruption());
  EXPECT_EQ(read_blob_id(Bytes(9)).error(), Error::corruption());
}

}  // namespace
}  // namespace kovra
