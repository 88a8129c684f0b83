#pragma once
// The payments a page sends with a charge, a settlement or a part payment
// must add up to the money they stand for: the shift's close and the
// sales screen group the money by method from them, so a payment nobody made
// would be counted in a drawer. Each payment's bolivars are its own: a
// payment in bolivars its "montoBs"; one in dollars its "montoUsd" at its own
// rate ("tasaCambio", the rate the cashier took the dollars at), else at the
// ticket's, each at the cent as the page shows it. The tolerance is the
// charge's: one cent.
//
// Thread safety: pure functions.
#include <expected>
#include <vector>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"

namespace velmora {

// The payments' bolivars as said above, summed.
[[nodiscard]] std::expected<Decimal, UIError> bolivares_de_pagos(const std::vector<PagoVenta>& pagos,
                                                                 const Decimal& tasa);

// Nothing when there are no payments, or when their bolivars are within one
// cent of `recibido_bs`; else "pagos descuadrados" / "Los pagos suman {} Bs
// y el monto recibido es {} Bs" (both at the cent).
[[nodiscard]] std::expected<void, UIError> exigir_pagos_del_recibido(
    const std::vector<PagoVenta>& pagos, const Decimal& recibido_bs, const Decimal& tasa);

// The same for a part payment of `usd` dollars and `bs` bolivars, in dollars
// at the ticket's `tasa`: each payment is its bolivars (a dollar one's at its
// own rate, as `bolivares_de_pagos` counts them) at that rate, so that $20
// taken at a customer's rate 10 % above the ticket's credit $22: within one cent,
// else "pagos descuadrados" / "Los pagos suman {} USD y el abono es {} USD".
[[nodiscard]] std::expected<void, UIError> exigir_pagos_del_abono(const std::vector<PagoVenta>& pagos,
                                                                 const Decimal& usd,
                                                                 const Decimal& bs,
                                                                 const Decimal& tasa);

}  // namespace velmora
