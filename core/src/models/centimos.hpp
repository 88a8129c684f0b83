#pragma once
// The cents a customer pays: an exact amount rounded half away from zero
// (158.775 -> 158.78, -2.565 -> -2.57), the rule the page rounds its money
// by too. `Decimal::redondeado` rounds a half to even (2.565 -> 2.56), the
// accountant's rule, and is not used for money paid, so that a ticket of
// Bs x,xx5 is shown and booked at the same cent.
//
// Thread safety: pure functions.
#include <cstdint>

#include "models/decimal.hpp"

namespace velmora {

// At most `digitos` fractional digits, rounded half away from zero; a value
// with fewer is returned unchanged and a result of zero is unsigned. Never
// overflows (the magnitude loses a digit before it can gain one).
[[nodiscard]] Decimal redondeado_comercial(const Decimal& valor, std::uint32_t digitos);

// `redondeado_comercial` to two digits.
[[nodiscard]] Decimal al_centimo_mas_cercano(const Decimal& valor);

}  // namespace velmora
