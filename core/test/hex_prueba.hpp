#pragma once
// Test helper: byte strings written as hexadecimal pairs, so that the expected
// bytes of an encoding can be read in a test as they would be in a hex dump.
// Spaces are ignored; a single-quoted run ('text') stands for its raw bytes,
// and a double-quoted run ("text") for a stored text: its length as eight
// little-endian bytes, then its bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/fallo_interno.hpp"

namespace velmora::prueba {

inline std::vector<std::uint8_t> hex(std::string_view s) {
  std::vector<std::uint8_t> out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    fallo_interno("prueba::hex: caracter no hexadecimal");
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == ' ' || s[i] == '\n') {
      ++i;
    } else if (s[i] == '\'') {
      const std::size_t fin = s.find('\'', i + 1);
      if (fin == std::string_view::npos) fallo_interno("prueba::hex: comilla sin cerrar");
      out.insert(out.end(), s.begin() + i + 1, s.begin() + fin);
      i = fin + 1;
    } else if (s[i] == '"') {
      const std::size_t fin = s.find('"', i + 1);
      if (fin == std::string_view::npos) fallo_interno("prueba::hex: comilla sin cerrar");
      std::uint64_t largo = fin - i - 1;
      for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(largo >> (8 * k)));
      out.insert(out.end(), s.begin() + i + 1, s.begin() + fin);
      i = fin + 1;
    } else {
      if (i + 1 >= s.size()) fallo_interno("prueba::hex: digito suelto");
      out.push_back(static_cast<std::uint8_t>(nibble(s[i]) * 16 + nibble(s[i + 1])));
      i += 2;
    }
  }
  return out;
}

// The bytes of `s` as they are.
inline std::vector<std::uint8_t> bytes(std::string_view s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace velmora::prueba
