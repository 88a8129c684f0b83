#pragma once
// The portal page's bytes as UTF-8 text, whatever character set the answer
// declares: every ill-formed sequence becomes one U+FFFD per maximal invalid
// subpart (the WHATWG decoder's rule), so valid text passes unchanged and the
// HTML parser is only ever given well-formed UTF-8.
//
// Thread safety: a free function without state.
#include <string>
#include <string_view>

namespace velmora {

[[nodiscard]] std::string utf8_con_reemplazo(std::string_view bytes);

}  // namespace velmora
