/*
 * Turns a segment's base and stable Lsn into the 20 header bytes and back. Writing fills bytes 4
 * to 19 first and the check value last, since it is computed over them. Reading recomputes it over
 * the same range and reports the outcome in `ok`.
 */
#include "pagecache/segment_header.hpp"

#include "crc32.hpp"
#include "fatal.hpp"
#include "serialization.hpp"

namespace kovra {
namespace {

// XOR undoes itself, so one mask serves writing and reading.
constexpr std::uint64_t kLsnMask = 0x7FFFFFFFFFFFFFFFULL;

}  // namespace

void write_segment_header(std::span<std::uint8_t> buf, Lsn lsn, Lsn max_stable_lsn) {
  KOVRA_CHECK(buf.size() >= kSegHeaderLen, "a segment header needs {} bytes, the buffer has {}",
              kSegHeaderLen, buf.size());
  auto header = buf.first(kSegHeaderLen);
  SliceWriter body(header.subspan(4));
  body.put_u64(static_cast<std::uint64_t>(lsn) ^ kLsnMask);
  body.put_u64(static_cast<std::uint64_t>(max_stable_lsn) ^ kLsnMask);
  SliceWriter check(header.first(4));
  check.put_u32(~crc32(header.subspan(4)));
}

Result<SegmentHeader> read_segment_header(std::span<const std::uint8_t> buf) {
  if (buf.size() < kSegHeaderLen) return std::unexpected(Error::corruption());
  auto header = buf.first(kSegHeaderLen);
  SliceReader r(header);
  // The length check above guarantees 4 + 8 + 8 bytes, so these three reads cannot run short.
  const std::uint32_t stored = *r.u32();
  const std::uint64_t lsn = *r.u64();
  const std::uint64_t stable = *r.u64();
  SegmentHeader h;
  h.lsn = static_cast<Lsn>(lsn ^ kLsnMask);
  h.max_stable_lsn = static_cast<Lsn>(stable ^ kLsnMask);
  h.ok = stored == ~crc32(header.subspan(4));
  return h;
}

}  // namespace kovra
