#include "servicios/comun/busqueda.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "models/fallo_interno.hpp"
#include "models/recortar.hpp"
#include "servicios/comun/caja_ascii.hpp"

namespace velmora {
namespace {

// The ASCII letter of a folded Latin-1 letter, or 0 when it is not folded.
char16_t plegado(char16_t c) {
  if (c >= 0x00E0 && c <= 0x00E4) return u'a';
  if (c == 0x00E7) return u'c';
  if (c >= 0x00E8 && c <= 0x00EB) return u'e';
  if (c >= 0x00EC && c <= 0x00EF) return u'i';
  if (c == 0x00F1) return u'n';
  if (c >= 0x00F2 && c <= 0x00F6) return u'o';
  if (c >= 0x00F9 && c <= 0x00FC) return u'u';
  return 0;
}

}  // namespace

std::string normalizar_busqueda(std::string_view texto) {
  const std::string_view recortado = recortar(texto);
  if (recortado.size() > static_cast<std::size_t>(INT32_MAX)) {
    fallo_interno("normalizar_busqueda: texto de 2 GiB");
  }
  // ASCII alone: the lower-case mapping changes A-Z only and no ASCII letter
  // is folded, so the result is the same without ICU.
  if (auto ascii = caja_ascii(recortado, Caja::Minusculas)) return std::move(*ascii);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(recortado.data(), static_cast<std::int32_t>(recortado.size())));
  u.toLower(icu::Locale::getRoot());
  for (std::int32_t i = 0; i < u.length(); ++i) {
    if (const char16_t a = plegado(u.charAt(i)); a != 0) u.setCharAt(i, a);
  }
  std::string salida;
  u.toUTF8String(salida);
  return salida;
}

}  // namespace velmora
