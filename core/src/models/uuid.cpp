/*
 * Draws 16 random bytes, overwrites the version and variant bits, and writes the result as
 * hexadecimal text.
 */
#include "models/uuid.hpp"

#include <array>
#include <cstdint>

#include "models/aleatorio.hpp"

namespace velmora {

std::expected<std::string, std::string> nuevo_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  if (auto r = llenar_aleatorio_para_ids(b); !r) return std::unexpected(std::move(r).error());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // Keeps the low six bits: 0x08 becomes 0x88.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) texto += '-';
    texto += kDigitos[b[i] >> 4];
    texto += kDigitos[b[i] & 0x0F];
  }
  return texto;
}

}  // namespace velmora
