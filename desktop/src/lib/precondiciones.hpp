#pragma once
// The preconditions that commands check before they work. This file holds the
// rate guard: the commands that price in bolivars need a current exchange rate
// above zero.
//
// Thread safety: `exigir_tasa_vigente` takes only the rate service's read lock
// (inside `info_tasa`) and releases it before it returns; it must not be
// called while the store mutex is held (the rate lock is never held together
// with another lock).
#include <expected>

#include "lib/ui_error.hpp"
#include "models/decimal.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

// The current rate's value, or "sin tasa BCV vigente" / "Actualice la tasa
// manual o revise la conexion antes de cobrar" when it is zero or below (also
// when no rate is known).
[[nodiscard]] std::expected<Decimal, UIError> exigir_tasa_vigente(const ServicioTasa& servicio);

}  // namespace velmora
