#pragma once
// `escape_corto`: the two-character escapes that the JSON writer and the
// debug quotation (`citar`) both write for the same five bytes: \" \\ \n \r
// \t. Every other byte is each one's own to escape or to keep.
//
// Thread safety: a pure function.
#include <string_view>

namespace velmora {

// The escape of `c`, or empty when `c` has none of these five.
[[nodiscard]] constexpr std::string_view escape_corto(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

}  // namespace velmora
