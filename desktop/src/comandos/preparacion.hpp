#pragma once
// `preparar_consultas`: what the first lists and searches after a start would
// otherwise do while the window waits, done at once on the caller's thread:
// the sales summary read apart from the store mutex (db/resumen_aparte.hpp:
// loaded from the store's copy when it is complete, else every sale read),
// then the kept products and shifts, the sales
// list's tickets, the accounts list's accounts and the debt rows made and
// kept, and one history search run, so that the first
// `listar_ventas`, `listar_cuentas`, `buscar_historial`, `buscar_deudas` and
// `datos_panel` answer from kept state; and last, when the copy was not
// complete, it is filled in steps, so that the next start loads it.
//
// Each step takes the store mutex as its command would (the reading of the
// summary only for a moment at each end), so a command from the window waits
// at most for one step's own time; a command that needs the summary before
// it is handed over reads it itself, and the rest of the steps then find it.
// The answers are dropped; a refusal (a business not yet set up, a damaged
// sale) leaves that step's state for its command to build as it would.
//
// Thread safety: run once on a thread of its own after the state is built.
#include "servicios/app_state.hpp"

namespace velmora::comandos {

void preparar_consultas(AppState& estado);

}  // namespace velmora::comandos
