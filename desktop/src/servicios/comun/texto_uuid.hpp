#pragma once
// The text form of the random identifiers given to new records: 36
// lower-case characters, 8-4-4-4-12 hexadecimal digits in the UUID's byte
// order ("00010203-0405-0607-0809-0a0b0c0d0e0f").
//
// Thread safety: a pure function.
#include <array>
#include <cstdint>
#include <string>

namespace velmora {

using Uuid = std::array<std::uint8_t, 16>;

[[nodiscard]] std::string texto_uuid(const Uuid& uuid);

}  // namespace velmora
