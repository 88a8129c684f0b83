/*
 * Makes the invoke key by drawing random bytes and writing them as Z85, and compares a received
 * key with the expected one.
 */
#include "shell/clave_invocacion.hpp"

#include <openssl/crypto.h>

#include "models/aleatorio.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {

std::string codificar_z85(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) fallo_interno("codificar_z85: longitud no multiplo de 4");
  std::string texto;
  texto.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t valor = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char grupo[5];
    // Digits come out least significant first, so the group is filled from the end. Five are
    // enough because 85^5 exceeds 2^32. For 86 4F D2 6F the last digit is 24, "o", and the first
    // 43, "H", giving "Hello".
    for (int j = 4; j >= 0; --j) {
      grupo[j] = kAlfabetoZ85[valor % 85];
      valor /= 85;
    }
    texto.append(grupo, 5);
  }
  return texto;
}

std::string nueva_clave_invocacion() {
  std::array<std::uint8_t, kBytesClaveInvocacion> bytes{};
  auto lleno = llenar_aleatorio(bytes);
  if (!lleno) fallo_interno("no se obtuvo la clave de invocacion: " + lleno.error());
  return codificar_z85(bytes);
}

bool clave_coincide(std::string_view esperada, std::string_view recibida) {
  // CRYPTO_memcmp needs equal lengths; leaving early here reveals only the length, which is fixed
  // for a key.
  if (esperada.size() != recibida.size()) return false;
  return CRYPTO_memcmp(esperada.data(), recibida.data(), esperada.size()) == 0;
}

}  // namespace velmora
