#include "models/invisibles.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>
#include <cstdint>

#include "models/fallo_interno.hpp"

namespace velmora {

namespace {

bool es_selector_de_variacion(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR) != 0;
}

bool es_selector_mongol(UChar32 c) { return (c >= 0x180B && c <= 0x180D) || c == 0x180F; }

// Whether a variation selector `selector` right after `base` selects a form
// of it. ASCII keeps none: the emoji property of the digits, "#" and "*"
// (keycap sequences) would let "1" and "1" with a selector stand apart.
bool selecciona(UChar32 base, UChar32 selector) {
  if (base < 0) return false;
  if (es_selector_mongol(selector)) {
    UErrorCode error = U_ZERO_ERROR;
    return uscript_getScript(base, &error) == USCRIPT_MONGOLIAN && U_SUCCESS(error) &&
           u_isalpha(base);
  }
  if (base < 0x80) return false;
  return u_hasBinaryProperty(base, UCHAR_EMOJI) != 0 ||
         u_hasBinaryProperty(base, UCHAR_IDEOGRAPHIC) != 0;
}

// Walks `texto` and calls `ver(inicio, c, invisible)` for every code point;
// stops early when `ver` answers true. A byte that is not UTF-8 is given as a
// negative `c`, never invisible.
template <typename Ver>
void recorrer(std::string_view texto, Ver ver) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto largo = static_cast<std::int32_t>(texto.size());
  if (static_cast<std::size_t>(largo) != texto.size()) fallo_interno("invisibles: texto de 2 GiB");
  UChar32 anterior = -1;
  std::int32_t i = 0;
  while (i < largo) {
    const std::int32_t inicio = i;
    UChar32 c = 0;
    U8_NEXT(s, i, largo, c);
    bool invisible = c >= 0 && es_invisible(static_cast<char32_t>(c));
    if (c >= 0 && es_selector_de_variacion(c)) invisible = !selecciona(anterior, c);
    if (ver(static_cast<std::size_t>(inicio), c, invisible)) return;
    // A selector that was taken keeps its base: a second one selects nothing.
    anterior = es_selector_de_variacion(c) ? -1 : c;
  }
}

}  // namespace

bool es_invisible(char32_t c) {
  switch (c) {
    case 0x034F:  // combining grapheme joiner
    case 0x115F:  // Hangul choseong filler
    case 0x1160:  // Hangul jungseong filler
    case 0x3164:  // Hangul filler
    case 0xFFA0:  // halfwidth Hangul filler
    case 0x2800:  // Braille pattern blank
      return true;
    default:
      break;
  }
  if (c >= 0xE0000 && c <= 0xE007F) return true;
  if (c > 0x10FFFF) return false;
  return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

std::optional<std::size_t> primer_invisible(std::string_view texto) {
  std::optional<std::size_t> donde;
  recorrer(texto, [&](std::size_t inicio, UChar32, bool invisible) {
    if (invisible) donde = inicio;
    return invisible;
  });
  return donde;
}

bool en_blanco_sin_invisibles(std::string_view texto) {
  bool en_blanco = true;
  recorrer(texto, [&](std::size_t, UChar32 c, bool invisible) {
    if (!invisible && (c < 0 || !u_isUWhiteSpace(c))) en_blanco = false;
    return !en_blanco;
  });
  return en_blanco;
}

}  // namespace velmora
