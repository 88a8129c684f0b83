#pragma once
// `con_senal_de_vida`: wraps the program's command handler so that the end of
// every command's synchronous part counts as a heartbeat of the page. A long
// command holds back the page's `latido` calls on the main thread; without
// this the watchdog could take the silence for a frozen page and reload it
// just as the command ends. Before the page's first heartbeat nothing is
// written, so the watchdog still waits for a page that is starting.
//
// Thread safety: the wrapper runs where the handler runs (the shell's main
// thread); it writes `AppState::ultimo` with one atomic store.
#include "shell/llamada.hpp"

namespace velmora {

[[nodiscard]] ManejadorComandos con_senal_de_vida(ManejadorComandos manejador);

}  // namespace velmora
