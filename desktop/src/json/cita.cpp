#include "json/cita.hpp"

#include <fmt/format.h>

namespace velmora {

std::string citar(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size() + 2);
  salida.push_back('"');
  for (char c : texto) {
    switch (c) {
      case '"':
        salida += "\\\"";
        break;
      case '\\':
        salida += "\\\\";
        break;
      case '\n':
        salida += "\\n";
        break;
      case '\r':
        salida += "\\r";
        break;
      case '\t':
        salida += "\\t";
        break;
      case '\0':
        salida += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          salida += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          salida.push_back(c);
        }
    }
  }
  salida.push_back('"');
  return salida;
}

}  // namespace velmora
