#pragma once
// Keeping the current rate fresh: `refrescar_tasa`, a fetch from the central
// bank's portal that leaves a manual rate alone, and the hourly task that
// runs it for the life of the process.
//
// The fetch itself (request, extraction, plausibility, and taking the rate
// with `tomar_tasa_bcv`) is `consultar_bcv`; here it comes in as a
// `ConsultaBcv`, so that the refresh is the same code whatever fetch it is
// given.
//
// Thread safety: any number of refreshes may run at once on different
// threads, beside every reader and writer of the rate. A refresh holds the
// rate's read lock only for its manual check, and no lock while it waits on
// the network or between two rounds.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>

#include "json/ui_error.hpp"
#include "tasa_bcv/servicio_tasa.hpp"
#include "tasa_bcv/tasa_info.hpp"

namespace velmora {

// A fetch from the portal: makes the fetched rate current (unless a manual
// rate is in force and `forzar` is false) and answers `info_tasa`, or answers
// why the rate was not taken, the current rate left as it was.
using ConsultaBcv = std::function<std::expected<TasaInfo, UIError>(ServicioTasa&, bool forzar)>;

// With a manual rate in force: that rate, without calling `consultar` (no
// request, nothing written). Otherwise the outcome of `consultar` not forced,
// which checks for a manual rate again while it takes the rate, so a manual
// rate set while the request was in flight stays.
[[nodiscard]] std::expected<TasaInfo, UIError> refrescar_tasa(ServicioTasa& servicio,
                                                              const ConsultaBcv& consultar);

// The wait after each round of the hourly task: the asynchronous runtime's
// sleep. It answers true once the time has passed, and false only when the
// runtime is going away (tests), which ends the task.
using EsperaRefresco = std::function<bool(std::chrono::seconds)>;

// Runs a task detached on the asynchronous runtime: nothing waits for it or
// cancels it.
using LanzarTarea = std::function<void(std::function<void()>)>;

// One hour, counted from the end of a refresh.
inline constexpr std::chrono::seconds kPausaRefrescoTasa{3600};

// The hourly task: refresh, drop the outcome (success and failure alike leave
// no trace and are not retried), wait `kPausaRefrescoTasa` with `esperar`,
// again. It holds its handle of the service for as long as it runs, in the
// program for ever.
void bucle_refresco_tasa(std::shared_ptr<ServicioTasa> servicio, const ConsultaBcv& consultar,
                         const EsperaRefresco& esperar);

// Starts `bucle_refresco_tasa` as a detached task with `lanzar`; the first
// refresh begins as soon as the task runs. Called once, by the set-up.
void iniciar_refresco_tasa(std::shared_ptr<ServicioTasa> servicio, ConsultaBcv consultar,
                           EsperaRefresco esperar, const LanzarTarea& lanzar);

}  // namespace velmora
