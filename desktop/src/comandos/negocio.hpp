#pragma once
// Business set-up, owner PIN and the page's heartbeat.
//
// - `latido`: stores the present time in `AppState::ultimo` (one atomic store,
//   no lock) and answers true; the page watchdog reads it.
//
// Thread safety: run by the frame on the main thread.
#include "servicios/app_state.hpp"
#include "servicios/respuesta.hpp"

namespace velmora {

namespace comandos {

[[nodiscard]] Respuesta latido(AppState& estado);

}  // namespace comandos

}  // namespace velmora
