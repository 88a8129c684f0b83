#pragma once
// The guard of the commands that price in bolivars: a current exchange rate
// above zero must exist.
//
// Thread safety: takes only the rate service's read lock (inside
// `info_tasa`); must not be called while the store mutex is held (the rate
// lock is never held together with another lock).
#include <expected>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

// The current rate's value, or `error_sin_tasa_vigente()` when it is zero or
// below (also when no rate is known).
[[nodiscard]] std::expected<Decimal, UIError> exigir_tasa_vigente(const ServicioTasa& servicio);

}  // namespace velmora
