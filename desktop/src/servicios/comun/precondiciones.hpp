#pragma once
// The preconditions that commands check before they work: the business was
// set up by the first-run wizard and a cash shift is open; and the refusal
// for a missing exchange rate (the rate's own guard, `exigir_tasa_vigente`,
// is in tasa_bcv/tasa_vigente.hpp).
//
// Thread safety: the two store guards take the store mutex for one read and
// release it before they return, also on failure; they must not be called
// while the caller holds it.
#include <expected>

#include "json/ui_error.hpp"
#include "models/config_negocio.hpp"
#include "models/decimal.hpp"
#include "servicios/app_state.hpp"

namespace velmora {

// The business configuration, or "negocio sin inicializar" / "Ejecute el
// asistente inicial antes de operar" when the wizard has not run; a store
// error through `error_de_db`.
[[nodiscard]] std::expected<ConfigNegocio, UIError> exigir_negocio_inicializado(AppState& estado);

// Nothing, or "sin turno abierto" / "Abra un turno antes de cobrar, liquidar o
// registrar movimientos de caja" when no shift is open; a store error through
// `error_de_db`. Callers that need the shift load it again in a later step.
[[nodiscard]] std::expected<void, UIError> exigir_turno_abierto(AppState& estado);

// "sin tasa BCV vigente" / "Actualice la tasa manual o revise la conexion
// antes de cobrar": the refusal of a command that needs a rate above zero and
// finds none.
[[nodiscard]] UIError error_sin_tasa_vigente();

}  // namespace velmora
