#include "servicios/respaldos/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace velmora {

namespace {

constexpr std::uint8_t kInvalido = 0xFF;
constexpr char kRelleno = '=';

constexpr std::array<std::uint8_t, 256> tabla_decodificacion() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalido);
  constexpr std::string_view alfabeto =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alfabeto.size(); ++i) {
    t[static_cast<std::uint8_t>(alfabeto[i])] = static_cast<std::uint8_t>(i);
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kTabla = tabla_decodificacion();

std::uint8_t byte_de(char c) {
  return static_cast<std::uint8_t>(c);
}

std::string simbolo_invalido(std::uint8_t byte, std::size_t posicion) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, posicion);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decodificar_base64_estandar(
    std::string_view texto) {
  const std::size_t resto = texto.size() % 4;
  // A single symbol after the last whole group is usually a stray line break:
  // name it rather than the length.
  if (resto == 1) {
    const char ultimo = texto.back();
    if (ultimo != kRelleno && kTabla[byte_de(ultimo)] == kInvalido) {
      return std::unexpected(simbolo_invalido(byte_de(ultimo), texto.size() - 1));
    }
  }
  // Every whole group but the last holds four symbols and no padding; the
  // last one (whole or not) may end in padding.
  const std::size_t completos = texto.size() - resto - (resto == 0 && !texto.empty() ? 4 : 0);

  std::vector<std::uint8_t> bytes;
  bytes.reserve(texto.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < completos; i += 4) {
    std::uint32_t grupo = 0;
    for (std::size_t j = i; j < i + 4; ++j) {
      const std::uint8_t v = kTabla[byte_de(texto[j])];
      if (v == kInvalido) return std::unexpected(simbolo_invalido(byte_de(texto[j]), j));
      grupo = (grupo << 6) | v;
    }
    bytes.push_back(static_cast<std::uint8_t>(grupo >> 16));
    bytes.push_back(static_cast<std::uint8_t>(grupo >> 8));
    bytes.push_back(static_cast<std::uint8_t>(grupo));
  }

  // The last group: symbols, then padding only after the second symbol.
  std::array<std::uint8_t, 4> valores{};
  std::size_t simbolos = 0;
  std::size_t rellenos = 0;
  std::size_t primer_relleno = 0;
  char ultimo_simbolo = 0;
  for (std::size_t j = completos; j < texto.size(); ++j) {
    const char c = texto[j];
    if (c == kRelleno) {
      if (j - completos < 2) return std::unexpected(simbolo_invalido(byte_de(c), j));
      if (rellenos == 0) primer_relleno = j;
      ++rellenos;
      continue;
    }
    if (rellenos > 0) return std::unexpected(simbolo_invalido(byte_de(kRelleno), primer_relleno));
    const std::uint8_t v = kTabla[byte_de(c)];
    if (v == kInvalido) return std::unexpected(simbolo_invalido(byte_de(c), j));
    valores[simbolos++] = v;
    ultimo_simbolo = c;
  }
  if (!texto.empty() && simbolos < 2) {
    return std::unexpected(fmt::format("Invalid input length: {}", completos + simbolos));
  }
  if ((simbolos + rellenos) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  const std::size_t anadidos = simbolos * 6 / 8;
  const std::uint32_t grupo = (std::uint32_t{valores[0]} << 26) |
                              (std::uint32_t{valores[1]} << 20) |
                              (std::uint32_t{valores[2]} << 14) | (std::uint32_t{valores[3]} << 8);
  // Bits below the last whole byte must be zero: otherwise several texts
  // would give the same file.
  const std::uint32_t sobrantes = anadidos == 0 ? 0 : (~std::uint32_t{0} >> (anadidos * 8));
  if ((grupo & sobrantes) != 0) {
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                       byte_de(ultimo_simbolo), completos + simbolos - 1));
  }
  for (std::size_t k = 0; k < anadidos; ++k) {
    bytes.push_back(static_cast<std::uint8_t>(grupo >> (24 - 8 * k)));
  }
  return bytes;
}

}  // namespace velmora
