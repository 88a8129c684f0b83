#include "models/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace velmora {
namespace {

bool es_continuacion(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

std::optional<FalloUtf8> buscar_fallo_utf8(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight plain ASCII bytes at a time: the names and texts of a shop's
    // records are mostly that, and each decoded record checks all of them.
    if (n - i >= 8) {
      std::uint64_t ocho;
      std::memcpy(&ocho, bytes.data() + i, sizeof ocho);
      if ((ocho & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::uint8_t b0 = bytes[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // Lead byte: total length and the allowed range of the second byte (the
    // narrowed ranges exclude overlong forms, surrogates and code points above
    // U+10FFFF); later bytes are plain continuation bytes.
    std::size_t largo = 0;
    std::uint8_t min2 = 0x80, max2 = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      largo = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      largo = 3;
      if (b0 == 0xE0) min2 = 0xA0;
      if (b0 == 0xED) max2 = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      largo = 4;
      if (b0 == 0xF0) min2 = 0x90;
      if (b0 == 0xF4) max2 = 0x8F;
    } else {
      return FalloUtf8{i, 1};
    }
    for (std::size_t k = 1; k < largo; ++k) {
      if (i + k >= n) return FalloUtf8{i, std::nullopt};
      const std::uint8_t b = bytes[i + k];
      const bool ok = k == 1 ? (b >= min2 && b <= max2) : es_continuacion(b);
      if (!ok) return FalloUtf8{i, static_cast<std::uint8_t>(k)};
    }
    i += largo;
  }
  return std::nullopt;
}

std::optional<FalloUtf8> buscar_fallo_utf8(std::string_view bytes) {
  return buscar_fallo_utf8(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string describir_fallo_utf8(const FalloUtf8& fallo) {
  if (fallo.longitud) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fallo.longitud,
                       fallo.valido_hasta);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", fallo.valido_hasta);
}

}  // namespace velmora
