#pragma once
// The 20-byte header at the start of every log segment.
//
//   0   4   u32 LE: complement of the CRC-32 of bytes 4 … 19
//   4   8   the segment's base Lsn XOR 0x7FFFFFFFFFFFFFFF, LE
//   12  8   the log's highest stable Lsn when the segment was started,
//           XOR 0x7FFFFFFFFFFFFFFF, LE
//
// Reading never fails on 20 bytes: a header whose check value does not match
// comes back with `ok` false, which recovery treats as a segment outside the
// log.
//
// Thread safety: plain values and pure functions.
#include <cstdint>
#include <span>

#include "kovra/error.hpp"
#include "pagecache/constants.hpp"

namespace kovra {

struct SegmentHeader {
  Lsn lsn = 0;             // base Lsn of the segment
  Lsn max_stable_lsn = 0;  // stable Lsn when the segment was started
  bool ok = false;         // the check value matched

  friend bool operator==(const SegmentHeader&, const SegmentHeader&) = default;
};

// Writes the header into the first kSegHeaderLen bytes of `buf`.
void write_segment_header(std::span<std::uint8_t> buf, Lsn lsn, Lsn max_stable_lsn);
// Reads a header from the first kSegHeaderLen bytes of `buf`; fewer bytes are
// Corruption.
[[nodiscard]] Result<SegmentHeader> read_segment_header(std::span<const std::uint8_t> buf);

}  // namespace kovra
