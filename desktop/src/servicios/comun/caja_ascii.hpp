#pragma once
// The shortcut of a case mapping for text of ASCII bytes alone, as nearly
// every code and search text is: there the root locale's mapping changes A-Z
// to a-z (or a-z to A-Z) and nothing else, so the text needs no trip through
// ICU's UTF-16. Any other byte and the caller maps the whole text with ICU.
//
// Thread safety: a pure function.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class Caja { Minusculas, Mayusculas };

// `texto` in the case asked when it is ASCII alone; nothing when it holds a
// byte of 0x80 or above.
[[nodiscard]] std::optional<std::string> caja_ascii(std::string_view texto, Caja caja);

}  // namespace velmora
