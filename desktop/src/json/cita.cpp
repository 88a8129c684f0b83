/*
 * Builds the quotation in one pass over the bytes, with the shared short escapes tried before the
 * zero byte and the hex form.
 */
#include "json/cita.hpp"

#include <fmt/format.h>

#include "json/escape_corto.hpp"

namespace velmora {

std::string citar(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size() + 2);
  salida.push_back('"');
  for (char c : texto) {
    if (const std::string_view corto = escape_corto(c); !corto.empty()) {
      salida += corto;
    } else if (c == '\0') {
      salida += "\\0";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      salida += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
    } else {
      salida.push_back(c);
    }
  }
  salida.push_back('"');
  return salida;
}

}  // namespace velmora
