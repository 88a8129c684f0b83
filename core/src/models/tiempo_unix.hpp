#pragma once
// The one clock reading of the business records and the command services:
// whole Unix seconds, read through the clock seam (models/reloj.hpp) so that
// tests can fix the time.
//
// Thread safety: callable from any thread (as `reloj_ahora`).
#include <cstdint>

namespace velmora {

// Seconds since 1970-01-01T00:00:00 UTC, truncated; 0 when the clock reads a
// time before 1970 (never negative, never an error).
[[nodiscard]] std::int64_t ahora_unix();

}  // namespace velmora
