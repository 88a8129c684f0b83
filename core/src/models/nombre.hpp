#pragma once
// `Nombre`: a product or business name of 1 to 128 bytes of UTF-8, held inline
// (no allocation), so that catalogue columns and sale lines are flat arrays of
// names.
//
// Invariants: 1 <= longitud <= 128; the bytes in use are valid UTF-8; bytes
// past the length are zero. Every `Nombre` in memory satisfies them, because
// `nuevo` is the only way to build one.
//
// The type does not trim: callers that want a trimmed name do that first. A
// plain value: copy it freely; a const `Nombre` may be read from any number of
// threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

class Nombre {
 public:
  static constexpr std::size_t kCapacidad = 128;
  static constexpr std::string_view kErrorLongitud = "Nombre invalido: longitud 1-128";

  // Copies 1 to 128 bytes of valid UTF-8. Any other length, and bytes that are
  // not UTF-8 (a name that could not be read back would make its record
  // unreadable), fail with `kErrorLongitud`.
  [[nodiscard]] static std::expected<Nombre, std::string> nuevo(std::string_view bytes);

  // The name as text (always valid UTF-8, by the invariant).
  [[nodiscard]] std::string_view como_texto() const;
  // The name's bytes.
  [[nodiscard]] std::span<const std::uint8_t> como_bytes() const;
  [[nodiscard]] std::size_t longitud() const { return longitud_; }

  friend bool operator==(const Nombre&, const Nombre&) = default;

 private:
  Nombre() = default;

  std::array<std::uint8_t, kCapacidad> buffer_{};
  std::uint8_t longitud_ = 0;
};

}  // namespace velmora
