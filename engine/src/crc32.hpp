#pragma once
// CRC-32 as zlib computes it (ISO-HDLC: reflected polynomial 0xEDB88320,
// initial value all ones, final complement). Every check value the engine
// stores is built on it: log messages, segment headers, blob files, `conf` and
// snapshots. Long inputs are folded with carry-less multiplication where the
// processor has it; the values are zlib's either way.
//
// Thread safety: Crc32 is a plain value; use one per thread. crc32_update may
// be called from any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kovra {

// zlib's crc32_z: the check value of `data` continued from `crc`, the check
// value of what came before it (0 for nothing).
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t len);

class Crc32 {
 public:
  Crc32& update(std::span<const std::uint8_t> bytes) {
    state_ = crc32_update(state_, bytes.data(), bytes.size());
    return *this;
  }
  Crc32& update(std::string_view bytes) {
    state_ =
        crc32_update(state_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return *this;
  }
  std::uint32_t value() const { return state_; }

 private:
  std::uint32_t state_ = 0;
};

// The check value of `first` followed by `second`, as two updates give it; a
// short `second` after a long `first` (a log message's payload, then its
// header) costs one reduction instead of two.
std::uint32_t crc32_joined(std::span<const std::uint8_t> first,
                           std::span<const std::uint8_t> second);

inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  return Crc32().update(bytes).value();
}
inline std::uint32_t crc32(std::string_view bytes) {
  return Crc32().update(bytes).value();
}

}  // namespace kovra
