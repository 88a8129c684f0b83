#pragma once
// The bodies of the two rate commands that wait on the central bank's portal,
// and so run in a task of the asynchronous runtime instead of on the main
// thread:
//
// - `forzar_actualizacion_tasa`: a refresh (`refrescar_tasa`): a manual rate
//   in force is answered as it is, without a request; otherwise the fetched
//   rate is taken and answered.
// - `volver_a_bcv`: a forced fetch: the fetched rate replaces even a manual
//   one; a failed fetch leaves the manual rate in force.
//
// Each answers the `TasaInfo` JSON, or rejects the call with the fetch's
// `UIError` object. The frame around them (moving the call into the task,
// looking the application state up under the key "state", answering through
// the call's channel) is the dispatcher's.
//
// Thread safety: any number of these may run at once, beside the hourly
// refresh and the commands of the main thread; they share only the rate
// service (see refresco_tasa.hpp).
#include <string_view>

#include "comandos/despacho.hpp"
#include "servicios/respuesta.hpp"
#include "tasa_bcv/refresco_tasa.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

inline constexpr std::string_view kComandoForzarActualizacionTasa = "forzar_actualizacion_tasa";
inline constexpr std::string_view kComandoVolverABcv = "volver_a_bcv";

[[nodiscard]] Respuesta forzar_actualizacion_tasa(ServicioTasa& servicio,
                                                  const ConsultaBcv& consultar);
[[nodiscard]] Respuesta volver_a_bcv(ServicioTasa& servicio, const ConsultaBcv& consultar);

namespace comandos {

// The two as the command table runs them: over the state's rate service, with
// the application's portal fetch (`Contexto::consulta_tasa`).
[[nodiscard]] Respuesta forzar_actualizacion_tasa(const Contexto& contexto);
[[nodiscard]] Respuesta volver_a_bcv(const Contexto& contexto);

}  // namespace comandos

}  // namespace velmora
