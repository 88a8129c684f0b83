#pragma once
// The change a shop keeps instead of handing it out ("RETENIDO"), recorded as
// a rounding (`Redondeo`, tree `redondeos`) in the same tanda as its sale.
//
// Thread safety: the caller holds the store mutex for the whole operation.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/ledger.hpp"
#include "models/decimal.hpp"
#include "models/errores.hpp"

namespace velmora {

inline constexpr std::string_view kVueltoRetenido = "RETENIDO";
// The method of the rounding that takes a ticket's exact bolivars to the
// cents its customer paid (a fraction of a cent, either way), told apart
// from the change a customer leaves, which carries the change's method.
inline constexpr std::string_view kMetodoRedondeoCentimos = "CENTIMOS";

// Nothing unless `estado_vuelto` is exactly "RETENIDO" and `vuelto_bs` is
// above zero. Otherwise collects in `tanda` (signed) a rounding of
// `vuelto_bs` with the open shift's id and operators (none without a shift),
// its dollar value `vuelto_bs / tasa` when the rate is above zero, the
// present time and the change method. A store error when loading the shift
// is returned, and the operation then fails whole.
[[nodiscard]] std::expected<void, DbError> registrar_redondeo(
    const Ledger& ledger, Tanda& tanda, std::string_view venta_id, const Decimal& vuelto_bs,
    const Decimal& tasa, const std::optional<std::string>& estado_vuelto,
    std::optional<std::string> metodo_vuelto);

// Collects in `tanda` the rounding `monto_bs` (either sign, not zero) of
// the ticket `venta_id` to the cent, as `registrar_redondeo` collects a
// kept change, with the method `kMetodoRedondeoCentimos`.
[[nodiscard]] std::expected<void, DbError> registrar_redondeo_centimos(
    const Ledger& ledger, Tanda& tanda, std::string_view venta_id, const Decimal& monto_bs,
    const Decimal& tasa);

}  // namespace velmora
