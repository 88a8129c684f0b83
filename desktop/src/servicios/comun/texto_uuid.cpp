/*
 * Writes each byte as two hexadecimal digits, high half first, with a dash before bytes 4, 6, 8
 * and 10; 32 digits and 4 dashes fill the 36 characters reserved.
 */
#include "servicios/comun/texto_uuid.hpp"

namespace velmora {

std::string texto_uuid(const Uuid& uuid) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) texto += '-';
    texto += kDigitos[uuid[i] >> 4];
    texto += kDigitos[uuid[i] & 0x0F];
  }
  return texto;
}

}  // namespace velmora
