/*
 * Builds a capability mask from a base set, then adds the bits of types 0x4 and 0x8.
 */
#include "servicios/negocio/capacidades.hpp"

namespace velmora {

std::uint16_t capacidades_de_rubros(std::uint16_t rubros) {
  if (rubros == 0) return 0xFF;
  std::uint16_t capacidades = 0x1;
  // 0x2 wins over 0x1, so 0x3 also gives 0x7.
  if ((rubros & 0x2) != 0) {
    capacidades = 0x7;
  } else if ((rubros & 0x1) != 0) {
    capacidades = 0x3;
  }
  if ((rubros & 0x4) != 0) capacidades |= 0x8;
  if ((rubros & 0x8) != 0) capacidades |= 0xF0;
  return capacidades;
}

}  // namespace velmora
