#pragma once
// `heartbeat_watchdog`: the thread that reloads the page of the window "main"
// when the page's heartbeats stop, as they do when its script hangs.
//
// Every 10 s it reads `ultimo` (the time of the last `latido`). It acts only
// once a first heartbeat has arrived (`ultimo` > 0), when that heartbeat is 31
// whole seconds old or more and the previous attempt 121 s old or more (the
// first attempt is limited by the silence alone). An attempt asks the window,
// when it still exists, to reload its page, then sets both `ultimo` and the
// time of the last attempt to now, whether a window was found or not: the
// reloaded page gets a fresh 30 s for its first heartbeat, and a page that
// stays frozen is reloaded at most every 121 s. All arithmetic is signed 64-bit:
// a clock set back gives negative ages and no action.
//
// A minimised or hidden window is never reloaded, and neither is one shown
// again less than 31 s ago: its page's timers were throttled, so a silence
// then is no sign of a hang. The end of every synchronous command also counts
// as a heartbeat (app/senal_de_vida.hpp): a long command holds the page's
// heartbeats back without the page being frozen.
//
// Thread safety: `Vigilante` belongs to the watchdog thread. `ultimo` is shared
// with `latido` on the main thread through single atomic loads and stores; no
// ordering with other data is needed. The window lookup and the reload go
// through the application handle, which carries them to the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/aplicacion.hpp"

namespace velmora {

inline constexpr std::int64_t kSegundosEntreRevisiones = 10;
inline constexpr std::int64_t kSilencioMinimo = 31;
inline constexpr std::int64_t kPausaEntreRecargas = 121;
inline constexpr std::string_view kEtiquetaVentanaPrincipal = "main";

// The decision of one check: `ultimo` is the last sign of life (0: none
// yet), `ultimo_reload` the last attempt, `visible` whether the window is
// shown.
[[nodiscard]] bool debe_recargar(std::int64_t ahora, std::int64_t ultimo,
                                 std::int64_t ultimo_reload, bool visible);

class Vigilante {
 public:
  // One check at `ahora`. True when it was an attempt (whether a window was
  // found to reload or not).
  bool revisar(std::int64_t ahora, std::atomic<std::int64_t>& ultimo, Aplicacion& aplicacion);

  [[nodiscard]] std::int64_t ultimo_reload() const { return ultimo_reload_; }

 private:
  std::int64_t ultimo_reload_ = 0;
};

// The loop of the watchdog thread with its clock and its pause given: until
// `esperar` returns false (never, in the program), waits with it, then checks
// at `ahora`.
void vigilar_latidos(Aplicacion& aplicacion, std::atomic<std::int64_t>& ultimo,
                     const std::function<std::int64_t()>& ahora,
                     const std::function<bool()>& esperar);

// The watchdog as the set-up starts it: `ahora_unix` and a 10 s sleep; never
// returns.
[[noreturn]] void heartbeat_watchdog(std::shared_ptr<Aplicacion> aplicacion,
                                     std::shared_ptr<std::atomic<std::int64_t>> ultimo);

}  // namespace velmora
