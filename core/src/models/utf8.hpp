#pragma once
// UTF-8 validation for texts that enter or leave the store. A stored text is
// accepted only when it is well-formed UTF-8 (no overlong forms, no surrogate
// code points, nothing above U+10FFFF); the first fault is located so that a
// decoding failure can say where the text broke.
//
// Thread safety: free functions without state; callable from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// Where a byte string stops being UTF-8.
struct FalloUtf8 {
  // Bytes before the fault, all valid UTF-8.
  std::size_t valido_hasta = 0;
  // Length (1 to 3) of the invalid sequence at `valido_hasta`; absent when the
  // bytes end in the middle of a sequence that was valid so far.
  std::optional<std::uint8_t> longitud;

  friend bool operator==(const FalloUtf8&, const FalloUtf8&) = default;
};

// The first fault of `bytes`, or nothing when all of it is valid UTF-8.
[[nodiscard]] std::optional<FalloUtf8> buscar_fallo_utf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<FalloUtf8> buscar_fallo_utf8(std::string_view bytes);

[[nodiscard]] inline bool es_utf8_valido(std::string_view bytes) {
  return !buscar_fallo_utf8(bytes).has_value();
}

// "invalid utf-8 sequence of {n} bytes from index {i}", or for a text cut in
// the middle of a sequence "incomplete utf-8 byte sequence from index {i}".
[[nodiscard]] std::string describir_fallo_utf8(const FalloUtf8& fallo);

}  // namespace velmora
