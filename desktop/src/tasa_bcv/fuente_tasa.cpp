/*
 * Compares source names after folding ASCII case and copies a name into the fixed array of a
 * stored event.
 */
#include "tasa_bcv/fuente_tasa.hpp"

#include <algorithm>

#include "models/fallo_interno.hpp"

namespace velmora {

namespace {

char minuscula_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
  // The sizes are compared first because `std::equal` takes only the start of `b` and could read
  // past its end.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return minuscula_ascii(x) == minuscula_ascii(y);
         });
}

FuenteFija fuente_fija(std::string_view nombre) {
  if (nombre.size() > EventoTasaBcv::kCapacidadFuente) {
    fallo_interno("fuente_fija: nombre de fuente de mas de 32 bytes");
  }
  // The array starts zeroed, so "BCV" leaves 29 zero bytes behind it.
  FuenteFija f;
  std::copy(nombre.begin(), nombre.end(), f.bytes.begin());
  f.longitud = static_cast<std::uint8_t>(nombre.size());
  return f;
}

}  // namespace velmora
