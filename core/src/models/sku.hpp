#pragma once
// `Sku`: a product code of 1 to 32 bytes of UTF-8, held inline (no allocation),
// so that catalogue columns and sale lines are flat arrays of codes.
//
// Invariants: 1 <= longitud <= 32; the bytes in use are valid UTF-8; bytes
// past the length are zero. Every `Sku` in memory satisfies them, because
// `nuevo` is the only way to build one.
//
// The type neither trims nor folds case: callers that want a canonical code do
// that first. A plain value: copy it freely; a const `Sku` may be read from
// any number of threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

class Sku {
 public:
  static constexpr std::size_t kCapacidad = 32;
  static constexpr std::string_view kErrorLongitud = "SKU invalido: longitud 1-32";

  // Copies 1 to 32 bytes of valid UTF-8. Any other length, and bytes that are
  // not UTF-8 (a code that could not be read back would stop every later load
  // of the catalogue), fail with `kErrorLongitud`.
  [[nodiscard]] static std::expected<Sku, std::string> nuevo(std::string_view bytes);

  // The code as text (always valid UTF-8, by the invariant).
  [[nodiscard]] std::string_view como_texto() const;
  // The code's bytes: the key of a product and the form signed in a sale.
  [[nodiscard]] std::span<const std::uint8_t> como_bytes() const;
  [[nodiscard]] std::size_t longitud() const { return longitud_; }

  friend bool operator==(const Sku&, const Sku&) = default;

 private:
  Sku() = default;

  std::array<std::uint8_t, kCapacidad> buffer_{};
  std::uint8_t longitud_ = 0;
};

}  // namespace velmora
