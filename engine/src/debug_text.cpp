/*
 * Builds printable forms of arbitrary bytes, either as quoted, escaped text or as a bracketed list
 * of decimal values.
 */
#include "debug_text.hpp"

#include <fmt/format.h>

namespace kovra {

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: byte 0xc3 would otherwise be negative and be
        // escaped, while here it passes through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    // Without the cast, fmt would print the character itself instead of its number.
    out += fmt::format("{}", static_cast<unsigned char>(bytes[i]));
  }
  out += "]";
  return out;
}

}  // namespace kovra
