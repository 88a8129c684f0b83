#pragma once
// The owner dashboard: `datos_panel` answers every figure of the owner's
// panel in one `PanelDto` (servicios/panel/panel.hpp): the last 24 hours' sales,
// cost and profit, the stock's value, critical stock, best sellers, open
// accounts and debts with the money still owed, and stock money per
// category. The page asks for the owner PIN before it calls; the command
// asks for none. Writes nothing.
//
// Thread safety: run by the frame on the main thread. The current rate is
// read before the store mutex is taken; the mutex is then held for every
// read, so the figures come from one state of the store.
#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta datos_panel(AppState& estado);

}  // namespace velmora::comandos
