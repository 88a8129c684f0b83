#pragma once
// Identifiers and fixed sizes shared by everything that reads or writes the
// log.
#include <cstddef>
#include <cstdint>

#include "kovra/disk_pointer.hpp"

namespace kovra {

// A page identifier.
using PageId = std::uint64_t;
// The number of the segment a message was written in: the base Lsn of its IO
// buffer divided by the segment size.
using SegmentNumber = std::uint64_t;

// Page 0 holds the META map of tree names, page 1 the engine's counter.
inline constexpr PageId kMetaPageId = 0;
inline constexpr PageId kCounterPageId = 1;

// The largest possible message header (5 bytes + three 9-byte varints). It is
// the slack reserved with every payload, the width of the red zone at the end
// of a segment in which no message may start, and the smallest tail worth
// keeping a buffer open for.
inline constexpr std::size_t kMaxMsgHeaderLen = 32;
// Every segment starts with this many header bytes; its first message follows.
inline constexpr std::size_t kSegHeaderLen = 20;
// The pid of the Cap message that closes a segment.
inline constexpr PageId kCapPid = UINT64_MAX;

}  // namespace kovra
