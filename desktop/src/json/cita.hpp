#pragma once
// `citar`: a text in its debug form, the way refusal messages and debug output
// quote texts: between double quotes, with the quotation mark, the reverse
// solidus and control characters escaped (\", \\, \n, \r, \t, \0, else
// \u{hex}), so the quoted text stays on one unambiguous line. Other bytes,
// non-ASCII included, are kept as they are.
//
// Thread safety: a free function without state.
#include <string>
#include <string_view>

namespace velmora {

[[nodiscard]] std::string citar(std::string_view texto);

}  // namespace velmora
