#pragma once
// Trimming by Unicode white space (the White_Space property, through ICU):
// blanks, tabs, line ends, no-break space U+00A0, the U+2000 to U+200A spaces,
// ideographic space U+3000 and the rest of that set are removed at both ends.
// A byte sequence that is not valid UTF-8 is not white space and stays.
//
// Thread safety: free functions without state.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// `texto` without white space at either end (a view into `texto`).
[[nodiscard]] std::string_view recortar(std::string_view texto);

// An absent text stays absent; a present one is trimmed (it may become empty).
[[nodiscard]] std::optional<std::string> recortar_opcional(std::optional<std::string> texto);

}  // namespace velmora
