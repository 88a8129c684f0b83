#pragma once
// Operating-system threads made without exceptions: the program's start needs
// a thread with a large stack for the context build and a detached thread for
// the page watchdog, and must end with its own message when the system
// refuses one.
//
// Thread safety: free functions; may be called from any thread.
#include <cstddef>
#include <functional>
#include <string_view>

namespace velmora {

// Starts `cuerpo` on a detached thread (stack: `pila` bytes, 0 for the
// system's default; `nombre` shown by debuggers, empty for none). False when
// the thread could not be made; `cuerpo` then never runs.
[[nodiscard]] bool lanzar_hilo_suelto(std::function<void()> cuerpo, std::size_t pila = 0,
                                      std::string_view nombre = {});

// Runs `cuerpo` on a new thread as above and waits for it to end. False when
// the thread could not be made.
[[nodiscard]] bool correr_en_hilo(std::function<void()> cuerpo, std::size_t pila,
                                  std::string_view nombre = {});

}  // namespace velmora
