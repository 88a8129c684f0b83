#pragma once
// The preconditions that commands check before they work: the business was
// set up by the first-run wizard, a cash shift is open, and (for the commands
// that price in bolivars) a current exchange rate above zero exists.
//
// Thread safety: the two store guards take the store mutex for one read and
// release it before they return, also on failure; they must not be called
// while the caller holds it. `exigir_tasa_vigente` takes only the rate
// service's read lock (inside `info_tasa`) and must not be called while the
// store mutex is held (the rate lock is never held together with another
// lock).
#include <expected>

#include "json/ui_error.hpp"
#include "models/config_negocio.hpp"
#include "models/decimal.hpp"
#include "servicios/app_state.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

// The business configuration, or "negocio sin inicializar" / "Ejecute el
// asistente inicial antes de operar" when the wizard has not run; a store
// error through `error_de_db`.
[[nodiscard]] std::expected<ConfigNegocio, UIError> exigir_negocio_inicializado(AppState& estado);

// Nothing, or "sin turno abierto" / "Abra un turno antes de cobrar, liquidar o
// registrar movimientos de caja" when no shift is open; a store error through
// `error_de_db`. Callers that need the shift load it again in a later step.
[[nodiscard]] std::expected<void, UIError> exigir_turno_abierto(AppState& estado);

// The current rate's value, or "sin tasa BCV vigente" / "Actualice la tasa
// manual o revise la conexion antes de cobrar" when it is zero or below (also
// when no rate is known).
[[nodiscard]] std::expected<Decimal, UIError> exigir_tasa_vigente(const ServicioTasa& servicio);

// The refusal of `exigir_tasa_vigente`, for a command that reads the rate
// itself and meets a rate of zero or below where it needs one.
[[nodiscard]] UIError error_sin_tasa_vigente();

}  // namespace velmora
