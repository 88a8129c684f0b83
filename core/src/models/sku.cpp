/*
 * Checks and copies a product code into a buffer inside the object, then lends it out as views
 * that must not outlive it.
 */
#include "models/sku.hpp"

#include <algorithm>

#include "models/fallo_interno.hpp"
#include "models/utf8.hpp"

namespace velmora {

std::expected<Sku, std::string> Sku::nuevo(std::string_view bytes) {
  // The limit counts bytes, not characters: sixteen two-byte letters already fill the 32.
  if (bytes.empty() || bytes.size() > kCapacidad || !es_utf8_valido(bytes)) {
    return std::unexpected(std::string(kErrorLongitud));
  }
  Sku sku;
  std::copy(bytes.begin(), bytes.end(), sku.buffer_.begin());
  sku.longitud_ = static_cast<std::uint8_t>(bytes.size());
  return sku;
}

std::span<const std::uint8_t> Sku::como_bytes() const {
  // Stops before a span could reach past the buffer.
  if (longitud_ == 0 || longitud_ > kCapacidad) fallo_interno("Sku con longitud fuera de 1-32");
  return std::span(buffer_.data(), longitud_);
}

std::string_view Sku::como_texto() const {
  const auto b = como_bytes();
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace velmora
