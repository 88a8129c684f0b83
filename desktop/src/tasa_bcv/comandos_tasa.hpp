#pragma once
// The two rate commands that wait on the central bank's portal, and so run in
// a background task instead of on the main thread:
//
// - `forzar_actualizacion_tasa`: a refresh (`refrescar_tasa`): a manual rate
//   in force is answered as it is, without a request; otherwise the fetched
//   rate is taken and answered.
// - `volver_a_bcv`: a forced fetch: the fetched rate replaces even a manual
//   one; a failed fetch leaves the manual rate in force.
//
// Each takes the whole call, looks the application state up under the key
// "state", and answers through the call's resolver: the `TasaInfo` JSON, the
// fetch's `UIError` object, or the shell's refusal string when no state is
// registered. `lanzar_comando_tasa` moves a call into a detached task and
// returns at once, so the window and the other commands are never blocked by
// the network.
//
// Thread safety: any number of these may run at once, beside the hourly
// refresh and the commands of the main thread; they share only the rate
// service (see refresco_tasa.hpp).
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/invocacion.hpp"
#include "tasa_bcv/refresco_tasa.hpp"

namespace velmora {

inline constexpr std::string_view kComandoForzarActualizacionTasa = "forzar_actualizacion_tasa";
inline constexpr std::string_view kComandoVolverABcv = "volver_a_bcv";

// The bodies: they run on the calling thread and answer before returning.
void forzar_actualizacion_tasa(Invocacion llamada, AppState* registrado,
                               const ConsultaBcv& consultar);
void volver_a_bcv(Invocacion llamada, AppState* registrado, const ConsultaBcv& consultar);

// When the call names one of the two commands: runs its body in a new
// detached task and answers true at once. Otherwise false, the call untouched.
[[nodiscard]] bool lanzar_comando_tasa(Invocacion& llamada, AppState* registrado,
                                       ConsultaBcv consultar);

}  // namespace velmora
