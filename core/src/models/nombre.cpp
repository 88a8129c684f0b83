/*
 * Checks and copies a name into a fixed buffer inside the object, then hands it out as views that
 * are valid only while that object lives.
 */
#include "models/nombre.hpp"

#include <algorithm>

#include "models/fallo_interno.hpp"
#include "models/utf8.hpp"

namespace velmora {

std::expected<Nombre, std::string> Nombre::nuevo(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kCapacidad || !es_utf8_valido(bytes)) {
    return std::unexpected(std::string(kErrorLongitud));
  }
  Nombre nombre;
  std::copy(bytes.begin(), bytes.end(), nombre.buffer_.begin());
  // The size was checked to be at most 128, so it fits in one byte. The rest of the buffer stays
  // zero, which the defaulted `==` relies on because it compares all 128 bytes.
  nombre.longitud_ = static_cast<std::uint8_t>(bytes.size());
  return nombre;
}

std::span<const std::uint8_t> Nombre::como_bytes() const {
  if (longitud_ == 0 || longitud_ > kCapacidad) fallo_interno("Nombre con longitud fuera de 1-128");
  return std::span(buffer_.data(), longitud_);
}

std::string_view Nombre::como_texto() const {
  const auto b = como_bytes();
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace velmora
