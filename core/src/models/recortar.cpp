/*
 * Moves two byte offsets inwards, one code point at a time, and returns the part between them
 * without copying; only the optional form builds a new string.
 */
#include "models/recortar.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <cstdint>

#include "models/fallo_interno.hpp"

namespace velmora {

std::string_view recortar(std::string_view texto) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto largo = static_cast<std::int32_t>(texto.size());
  // ICU's macros work on 32-bit offsets here, so a size that changes in the cast would give wrong
  // bounds.
  if (static_cast<std::size_t>(largo) != texto.size()) fallo_interno("recortar: texto de 2 GiB");
  std::int32_t inicio = 0;
  while (inicio < largo) {
    std::int32_t siguiente = inicio;
    UChar32 c = 0;
    U8_NEXT(s, siguiente, largo, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    inicio = siguiente;
  }
  std::int32_t fin = largo;
  // Stopping at `inicio` makes blank text come out empty: for three spaces `inicio` is already 3,
  // so this loop does not run.
  while (fin > inicio) {
    std::int32_t anterior = fin;
    UChar32 c = 0;
    U8_PREV(s, inicio, anterior, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    fin = anterior;
  }
  return texto.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(fin - inicio));
}

std::optional<std::string> recortar_opcional(std::optional<std::string> texto) {
  if (!texto) return std::nullopt;
  return std::string(recortar(*texto));
}

}  // namespace velmora
