#pragma once
// The dollar rate read from the central bank's portal page.
//
// The page is parsed whole by the HTML5 rules. Its rate boxes are the
// elements matching "div.recuadrotsmc" (a div whose class list holds
// recuadrotsmc, compared exactly). They are visited in document order; a box
// counts when one of its "span" descendants has, trimmed of Unicode white
// space, exactly the text "USD" (the text of an element is the concatenation
// of all its descendant text nodes). Such a box is decided by its first
// "strong" descendant in document order, wherever it lies in the box: its text
// read by `leer_monto_portal` gives the value, and when it gives none (or the
// box has no strong) the search goes on with the next box. The first box that
// gives a value above zero wins; the contents of a <template> are not part of
// the document, as in a browser.
//
// The page comes from outside the program: whatever its size or shape, the
// answer is a value or none, never a crash and never a number its text does
// not spell, after an amount of work bounded by the page's length. The parse
// is bounded by the page's shape and in memory (`DocumentoHtml`, whose
// limits `portal_forma.hpp` states), every walk of the tree is iterative,
// and the search has a budget of steps proportional to the size of the tree,
// so that nested boxes and spans cannot make it take quadratic time: a page
// that exhausts it gives none.
//
// Thread safety: free functions without shared state.
#include <optional>
#include <string_view>

#include "models/decimal.hpp"

namespace velmora {

// The dollar value of the page `html` (UTF-8 text), or none when no box gives
// one.
[[nodiscard]] std::optional<Decimal> extraer_valor_usd(std::string_view html);

}  // namespace velmora
