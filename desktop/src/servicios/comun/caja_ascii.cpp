/*
 * Scans the whole text before copying it, so a text that is turned down costs no allocation.
 */
#include "servicios/comun/caja_ascii.hpp"

#include <algorithm>

namespace velmora {

std::optional<std::string> caja_ascii(std::string_view texto, Caja caja) {
  // Without the cast, a signed char of 0x80 would be -128 and pass as ASCII.
  if (!std::all_of(texto.begin(), texto.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::nullopt;
  }
  std::string salida(texto);
  for (char& c : salida) {
    if (caja == Caja::Minusculas && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (caja == Caja::Mayusculas && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return salida;
}

}  // namespace velmora
