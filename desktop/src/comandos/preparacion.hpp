#pragma once
// `preparar_consultas`: what the first lists after a start would otherwise do
// while the window waits, done at once on the caller's thread: the store's
// kept sales lists made in steps when the store does not have them yet
// (db/indices_llenado.hpp: an older store, a restore; the sales summary is
// read once then), the kept products and shifts, the sales list's tickets,
// the accounts list's accounts and the debt rows made and kept, so that the
// first `listar_ventas`, `listar_cuentas`, `buscar_deudas` and `datos_panel`
// answer from kept state; and last, when the summary's copy in the store is
// not complete, it is filled in steps, so that the next start's history
// search loads it. A store whose lists and copy are complete reads no sale
// beyond what those lists show.
//
// Each step takes the store mutex as its command would (the reading of the
// summary only for a moment at each end), so a command from the window waits
// at most for one step's own time.
// The answers are dropped; a refusal (a business not yet set up, a damaged
// sale) leaves that step's state for its command to build as it would.
//
// Thread safety: run once on a thread of its own after the state is built.
#include "servicios/app_state.hpp"

namespace velmora::comandos {

void preparar_consultas(AppState& estado);

}  // namespace velmora::comandos
