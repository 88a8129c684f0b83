#pragma once
// The exchange-rate commands.
//
// On the main thread, none touching the network:
//
// - `obtener_tasa_bcv`: the current rate (`info_tasa`, read lock only; no
//   store access). Works before the business is set up.
// - `fijar_tasa_manual`: a rate set by hand from the text "tasa" (trimmed,
//   "," read as ".", plain decimal text else scientific notation), which then
//   stays in force until `volver_a_bcv` or another manual rate. Refusals,
//   which change nothing: "tasa invalida" / "Formato decimal invalido" for a
//   text that does not parse, "tasa inválida" / "La tasa debe ser mayor a
//   cero" at or below zero, and `error_de_calculo` when the change against
//   the rate in force cannot be computed within the decimal range. No upper
//   bound otherwise. Then the event, the rate in memory and the cache file
//   (`tomar_tasa_manual`), none of which can fail the command.
// - `listar_historico_tasas`: after the business guard, the newest 50 stored
//   rate events (servicios/negocio/historico_tasas.hpp); a store error through
//   `error_de_db`.
//
// And the two that wait on the central bank's portal, and so run in a task
// of the asynchronous runtime instead of on the main thread:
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

#include <string>

#include "comandos/despacho.hpp"
#include "servicios/comun/respuesta.hpp"
#include "tasa_bcv/refresco_tasa.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

inline constexpr std::string_view kComandoForzarActualizacionTasa = "forzar_actualizacion_tasa";
inline constexpr std::string_view kComandoVolverABcv = "volver_a_bcv";

[[nodiscard]] Respuesta forzar_actualizacion_tasa(ServicioTasa& servicio,
                                                  const ConsultaBcv& consultar);
[[nodiscard]] Respuesta volver_a_bcv(ServicioTasa& servicio, const ConsultaBcv& consultar);

namespace comandos {

[[nodiscard]] Respuesta obtener_tasa_bcv(AppState& estado);
[[nodiscard]] Respuesta fijar_tasa_manual(AppState& estado, std::string tasa);
[[nodiscard]] Respuesta listar_historico_tasas(AppState& estado);

// The two as the command table runs them: over the state's rate service, with
// the application's portal fetch (`Contexto::consulta_tasa`).
[[nodiscard]] Respuesta forzar_actualizacion_tasa(const Contexto& contexto);
[[nodiscard]] Respuesta volver_a_bcv(const Contexto& contexto);

}  // namespace comandos

}  // namespace velmora
