#pragma once
// The reading of the amount that the central bank's portal shows in a rate
// box: the text of the box's first "strong" element, as the page writes it
// ("36,50825000", "Bs. 1.234,56", " 36,5 ").
//
// Rule: the number is the run of the characters 0-9, "," and "." that holds
// the text's first digit (a "." that joins it to a word before it, as in
// "Bs.1.234,56", belongs to the word). Around the number only a currency word
// may stand: letters, white space (Unicode), currency symbols, and a "."
// right after a letter; U+FFFD, which stands for a letter or a no-break space
// of a page in another character set, counts as a letter. Anything else there
// (a sign as in "-36,5", a bracket or a footnote as in "36,50 (1)", more
// digits as in "3 6,5", a percent, a slash) means the text is not a plain
// amount, and it gives no value: read as one number it would give a rate the
// text does not state, which no plausibility range can catch.
//
// In the number, when both separators appear, the dots group thousands and
// the one comma is the decimal point: every dot is removed and the comma
// becomes "." (1.234,56 is 1234.56). With one kind only, every "," is read as
// the point (36,508 is 36.508; 36.5 stays). The result is then read as plain
// decimal text, keeping every fractional digit as the value's scale.
//
// What must hold: a text that is not a well-formed amount never becomes a
// number. Several decimal points (1.2.3, 1,2,3, 1.234,56,7), a point without
// digits on both sides (",5", "36,"), more than 28 fractional digits or a
// magnitude beyond the decimal range give no value. A comma that comes
// before a dot (1,234.56) is the other convention, whose decimal point is the
// dot: read by the rule above it would shrink the rate a thousandfold
// (1.23456), so it gives no value either. Zero is no rate and gives no value.
//
// Thread safety: a free function without state.
#include <optional>
#include <string_view>

#include "models/decimal.hpp"

namespace velmora {

// The value above zero that `texto` shows, or none.
[[nodiscard]] std::optional<Decimal> leer_monto_portal(std::string_view texto);

}  // namespace velmora
