/*
 * Checks free texts for length in code points and names also for control characters, returning a
 * UIError that names the field. The checks read the UTF-8 bytes directly and rely on the text
 * being valid.
 */
#include "servicios/textos.hpp"

#include <fmt/format.h>

namespace velmora {

namespace {

// Code points of valid UTF-8: the bytes that do not continue a sequence.
std::size_t caracteres(std::string_view texto) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 counts and A9 does not, so it adds
  // one.
  for (char c : texto) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

bool tiene_caracter_de_control(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    // Bytes of longer sequences are 0x80 or above, so neither test can match part of an accented
    // letter.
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
  // A text never has more characters than bytes, so one of 200 bytes or fewer passes without being
  // counted.
  if (texto.size() > kLargoMaximoTexto && caracteres(texto) > kLargoMaximoTexto) {
    return std::unexpected(UIError(kMensajeTextoLargo, fmt::format("{} admite hasta {} caracteres",
                                                                   campo, kLargoMaximoTexto)));
  }
  return {};
}

std::expected<void, UIError> exigir_sin_control(std::string_view texto, std::string_view campo,
                                                std::string_view mensaje) {
  if (tiene_caracter_de_control(texto)) {
    return std::unexpected(
        UIError(mensaje, fmt::format("{} no puede tener caracteres de control", campo)));
  }
  return {};
}

std::expected<void, UIError> exigir_nombre_libre(std::string_view texto, std::string_view campo) {
  // Length goes first: a long text that also holds a control character is reported as too long.
  if (auto r = exigir_texto_libre(texto, campo); !r) return r;
  return exigir_sin_control(texto, campo);
}

}  // namespace velmora
