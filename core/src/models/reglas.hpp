#pragma once
// The business rules of the core: whether a quantity may be sold, and the
// small comparisons the rules are written with.
//
// Thread safety: free functions without state; callable from any thread.
#include <cstdint>
#include <expected>
#include <string_view>

#include "models/decimal.hpp"
#include "models/errores.hpp"

namespace velmora {

// Whether `cantidad` (in base units, the presentation's factor already
// applied) of a product with capability bits `capacidades` may be sold from
// `stock`; the first failing check decides:
//   1. cantidad <= 0                                  -> CantidadInvalida
//   2. not weighed (bit 0x2 clear) and not a whole number -> CantidadInvalida
//   3. stock < cantidad                               -> StockInsuficiente
// Nothing is changed; the stock is taken out afterwards by the caller.
[[nodiscard]] std::expected<void, ErrorNegocio> validar_cantidad_venta(std::uint16_t capacidades,
                                                                       const Decimal& cantidad,
                                                                       const Decimal& stock);

// True when the value is zero or negative.
[[nodiscard]] bool decimal_no_positivo(const Decimal& valor);
// True when a < b by value (1.5 and 1.50 are equal).
[[nodiscard]] bool decimal_menor(const Decimal& a, const Decimal& b);
// True when a > b by value.
[[nodiscard]] bool decimal_mayor(const Decimal& a, const Decimal& b);
// True when a <= b by value.
[[nodiscard]] bool decimal_menor_o_igual(const Decimal& a, const Decimal& b);
// Byte equality: case-sensitive, no trimming.
[[nodiscard]] bool textos_iguales(std::string_view a, std::string_view b);

}  // namespace velmora
