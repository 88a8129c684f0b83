#pragma once
// The background tasks of the rate service run on threads of their own,
// detached: nothing waits for them or cancels them, and each ends by itself
// (the hourly refresh only with the process).
//
// Thread safety: callable from any thread.
#include <functional>

namespace velmora {

// Runs `tarea` on a new detached thread. A thread that cannot be created is a
// fault the program cannot go on without: the process ends with "failed to
// spawn thread".
void lanzar_tarea_desacoplada(std::function<void()> tarea);

}  // namespace velmora
