/*
 * Scans the text once, skipping UTF-8 continuation bytes, and stops at the 65th character, so long
 * input costs little.
 */
#include "models/cita_breve.hpp"

namespace velmora {

std::string cita_breve(std::string_view texto) {
  std::size_t caracteres = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if ((static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) continue;
    if (caracteres == kLargoMaximoCita) return std::string(texto.substr(0, i)) + "\u2026";
    ++caracteres;
  }
  return std::string(texto);
}

}  // namespace velmora
