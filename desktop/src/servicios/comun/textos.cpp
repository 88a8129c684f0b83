/*
 * Checks texts from the page in layers that stop at the first refusal. The base layer scans the
 * UTF-8 bytes for control and invisible format characters; the free text check puts a length bound
 * before it, and the name check adds tests for blanks and other invisible characters after it.
 * Empty text passes all of them, so a required field needs its own check elsewhere.
 */
#include "servicios/comun/textos.hpp"

#include <fmt/format.h>

#include "models/invisibles.hpp"

namespace velmora {

namespace {

// Code points of valid UTF-8: the bytes that do not continue a sequence.
std::size_t caracteres(std::string_view texto) {
  std::size_t n = 0;
  for (char c : texto) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The UTF-8 bytes of U+2028 to U+202E are E2 80 A8 to E2 80 AE, of U+2066 to
// U+2069 E2 81 A6 to E2 81 A9, of U+FEFF EF BB BF.
bool es_formato_invisible(std::string_view tres) {
  const auto b0 = static_cast<unsigned char>(tres[0]);
  const auto b1 = static_cast<unsigned char>(tres[1]);
  const auto b2 = static_cast<unsigned char>(tres[2]);
  if (b0 == 0xE2 && b1 == 0x80) return b2 >= 0xA8 && b2 <= 0xAE;
  if (b0 == 0xE2 && b1 == 0x81) return b2 >= 0xA6 && b2 <= 0xA9;
  return b0 == 0xEF && b1 == 0xBB && b2 == 0xBF;
}

// Builds the diagnosis from the field name and a verb phrase: "La nota" and "estar en blanco" give
// "La nota no puede estar en blanco".
UIError invalido(std::string_view mensaje, std::string_view campo, std::string_view que) {
  return UIError(mensaje, fmt::format("{} no puede {}", campo, que));
}

}  // namespace

bool tiene_formato_invisible(std::string_view texto) {
  // The addition keeps the bound right for texts under three bytes, where size() - 3 would wrap
  // around. Moving one byte at a time gives no false match in valid UTF-8, because E2 and EF only
  // ever start a character.
  for (std::size_t i = 0; i + 3 <= texto.size(); ++i) {
    if (es_formato_invisible(texto.substr(i, 3))) return true;
  }
  return false;
}

bool tiene_caracter_de_control(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (b == 0xC2 && i + 1 < texto.size()) {
      const auto sig = static_cast<unsigned char>(texto[i + 1]);
      if (sig >= 0x80 && sig <= 0x9F) return true;
    }
  }
  return false;
}

std::expected<void, UIError> exigir_texto_libre(std::string_view texto, std::string_view campo) {
  // A text never has more characters than bytes, so one of up to 200 bytes passes without a count.
  // With 200 two-byte letters the size is 400, the count is 200, and the text is accepted.
  if (texto.size() > kLargoMaximoTexto && caracteres(texto) > kLargoMaximoTexto) {
    return std::unexpected(UIError(kMensajeTextoLargo, fmt::format("{} admite hasta {} caracteres",
                                                                   campo, kLargoMaximoTexto)));
  }
  return exigir_sin_control(texto, campo);
}

std::expected<void, UIError> exigir_sin_control(std::string_view texto, std::string_view campo,
                                                std::string_view mensaje) {
  if (tiene_caracter_de_control(texto)) {
    return std::unexpected(invalido(mensaje, campo, "tener caracteres de control"));
  }
  if (tiene_formato_invisible(texto)) {
    return std::unexpected(invalido(mensaje, campo, "tener caracteres invisibles de formato"));
  }
  return {};
}

std::expected<void, UIError> exigir_nombre(std::string_view texto, std::string_view campo,
                                           std::string_view mensaje) {
  if (auto r = exigir_sin_control(texto, campo, mensaje); !r) return r;
  // This comes before the general invisible check so that a name made only of soft hyphens is
  // reported as blank, while one soft hyphen inside a word falls through to the check below.
  if (!texto.empty() && en_blanco_sin_invisibles(texto)) {
    return std::unexpected(invalido(mensaje, campo, "estar en blanco"));
  }
  if (primer_invisible(texto)) {
    return std::unexpected(invalido(mensaje, campo, "tener caracteres invisibles de formato"));
  }
  return {};
}

std::expected<void, UIError> exigir_nombre_libre(std::string_view texto, std::string_view campo) {
  // Length goes first, so a text that is both too long and holds a control character is reported
  // as too long. exigir_nombre then repeats the control check, which has already passed here.
  if (auto r = exigir_texto_libre(texto, campo); !r) return r;
  return exigir_nombre(texto, campo);
}

}  // namespace velmora
