#pragma once
// The reading of the amount that the central bank's portal shows in a rate
// box: the text of the box's first "strong" element, as the page writes it
// ("36,50825000", "Bs. 1.234,56", " 36,5 ", "USD: 40").
//
// Rule: only the characters 0-9, "," and "." are kept, in their order; every
// other character (letters, blanks, currency signs, brackets) is dropped.
// When the kept text holds both separators, the dots group thousands and the
// comma is the decimal point: every dot is removed and the comma becomes "."
// (".1.234,56" of "Bs. 1.234,56" is 1234.56). With one kind only, every ","
// is read as the point (36,508 is 36.508; 36.5 stays). The result is then read
// as plain decimal text, keeping every fractional digit as the value's scale.
//
// What must hold: a text that does not state a rate never becomes one.
// - Several decimal points (1.2.3, 1,2,3, 1.234,56,7), a point without digits
//   on both sides (",5", "36,", and so ".5" of "Bs. 5"), more than 28
//   fractional digits or a magnitude beyond the decimal range give no value.
// - A dot after a comma and before a digit (1,234.56) is the other
//   convention, whose decimal point is the dot: read by the rule above it
//   would shrink the rate a thousandfold (1.23456), so it gives no value. A
//   dot that ends the kept text only closes an abbreviation ("36,5 Bs.").
// - A sign right before or after the number ("-36,5", "+36,5", U+2212, blanks
//   between them allowed) says the amount is not a rate: no value, where
//   dropping the sign would turn it into one.
// - Zero is no rate and gives no value.
//
// Thread safety: a free function without state.
#include <optional>
#include <string_view>

#include "models/decimal.hpp"

namespace velmora {

// The value above zero that `texto` shows, or none.
[[nodiscard]] std::optional<Decimal> leer_monto_portal(std::string_view texto);

}  // namespace velmora
