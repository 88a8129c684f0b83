#pragma once
// CRC-32 as zlib computes it (ISO-HDLC: reflected polynomial 0xEDB88320,
// initial value all ones, final complement). Every check value the engine
// stores is built on it: log messages, segment headers, blob files, `conf` and
// snapshots.
//
// Thread safety: Crc32 is a plain value; use one per thread.
#include <zlib.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace kovra {

class Crc32 {
 public:
  Crc32& update(std::span<const std::uint8_t> bytes) {
    state_ = ::crc32_z(state_, bytes.data(), bytes.size());
    return *this;
  }
  Crc32& update(std::string_view bytes) {
    state_ = ::crc32_z(state_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    return *this;
  }
  std::uint32_t value() const { return static_cast<std::uint32_t>(state_); }

 private:
  uLong state_ = ::crc32_z(0L, Z_NULL, 0);
};

inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  return Crc32().update(bytes).value();
}
inline std::uint32_t crc32(std::string_view bytes) {
  return Crc32().update(bytes).value();
}

}  // namespace kovra
