#pragma once
// The command handler the program runs with until the command dispatcher is
// in place: it takes only the heartbeat `latido` (stores the present time in
// `AppState::ultimo` with one atomic store, answers true; without a registered
// state it refuses with the state lookup's text for the key "estado") and
// leaves every other name to the shell, which rejects it as
// "Command {} not found".
//
// Thread safety: called by the shell on its main thread.
#include "shell/llamada.hpp"

namespace velmora {

[[nodiscard]] bool manejador_provisional(Llamada llamada);

}  // namespace velmora
