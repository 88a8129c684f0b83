/*
 * Checks when the watchdog reloads the page, with invented times in place of real waiting.
 * `Simulacion` drives the whole loop through the clock and the pause it is given, and so covers
 * sequences of checks; other tests call `Vigilante::revisar` or `debe_recargar` directly at the
 * exact limits. The fake application counts lookups and reloads and can close, hide or show its
 * window. A last test runs the loop on a thread while another stores heartbeats.
 */
#include "app/watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "aplicacion_prueba.hpp"

namespace velmora {
namespace {

// Above 121, so a last attempt of 0 does not hold back the first reload, and a multiple of 10, so
// the checks fall on heartbeat times.
constexpr std::int64_t kInicio = 1'000'000;

// Runs the watchdog's loop for `revisiones` checks 10 s apart from kInicio,
// with the page sending a heartbeat every 5 s while `latiendo(t)` holds (at
// multiples of 5 up to t). Answers the times of the attempts that found the
// window and asked it to reload.
struct Simulacion {
  Simulacion(std::function<bool(std::int64_t)> l, int r) : latiendo(std::move(l)), revisiones(r) {}

  std::function<bool(std::int64_t)> latiendo;
  int revisiones = 0;
  prueba::AplicacionPrueba aplicacion;
  std::atomic<std::int64_t> ultimo{0};
  std::vector<std::int64_t> recargas;

  // The loop calls the pause, then reads the clock and checks, so moving `ahora` inside the pause
  // sets the time of the next check.
  void correr() {
    std::int64_t ahora = kInicio;
    int hechas = 0;
    int vistas = 0;
    vigilar_latidos(
        aplicacion, ultimo, [&] { return ahora; },
        [&] {
          // Looks for a reload before moving the clock: `ahora` is still the time of the check
          // that made it.
          if (aplicacion.recargas() > vistas) {
            vistas = aplicacion.recargas();
            recargas.push_back(ahora);
          }
          // Comes after the look for a reload, so the last check is counted too. With 12 checks
          // the pause is called 13 times, and the last call only collects and stops.
          if (hechas++ == revisiones) return false;
          for (std::int64_t t = ahora + 1; t <= ahora + 10; ++t) {
            if (t % 5 == 0 && latiendo(t)) ultimo.store(t);
          }
          ahora += 10;
          return true;
        });
  }
};

// A heartbeat falls on the second of each check, so the silence measured is 0.
TEST(Watchdog, ConLatidosCadaCincoSegundosNuncaRecarga) {
  Simulacion s([](std::int64_t) { return true; }, 100);
  s.correr();
  EXPECT_TRUE(s.recargas.empty());
}

TEST(Watchdog, SinPrimerLatidoNuncaRecarga) {
  Simulacion s([](std::int64_t) { return false; }, 100);
  s.correr();
  EXPECT_TRUE(s.recargas.empty());
  // Still 0, which also shows that no attempt was made, as an attempt would have stored its time
  // here.
  EXPECT_EQ(s.ultimo.load(), 0);
}

// At +70 the silence is 25 s, too short; at +80 it is 35 s.
TEST(Watchdog, LatidosQueParanRecarganTrasTreintaYUnSegundos) {
  const std::int64_t parada = kInicio + 45;  // last heartbeat at kInicio + 45
  Simulacion s([&](std::int64_t t) { return t <= parada; }, 12);
  s.correr();
  // Checks at +10, +20, ...: the first at or after +76 is +80.
  ASSERT_FALSE(s.recargas.empty());
  EXPECT_EQ(s.recargas.front(), kInicio + 80);
}

// After the reload at +80 the silence reaches 31 s by +120, but the pause between attempts holds
// until +201. The 55 checks end at +550, before the next attempt could come at +600.
TEST(Watchdog, PaginaCongeladaSeRecargaCadaCientoVeintiunSegundosOMas) {
  const std::int64_t parada = kInicio + 45;
  Simulacion s([&](std::int64_t t) { return t <= parada; }, 55);
  s.correr();
  // +80, then the first check 121 s or more later each time: +210, +340, +470.
  EXPECT_EQ(s.recargas,
            (std::vector<std::int64_t>{kInicio + 80, kInicio + 210, kInicio + 340, kInicio + 470}));
}

TEST(Watchdog, UnIntentoPoneAmbosTiemposEnAhora) {
  prueba::AplicacionPrueba aplicacion;
  std::atomic<std::int64_t> ultimo{kInicio};
  Vigilante v;
  EXPECT_FALSE(v.revisar(kInicio + 30, ultimo, aplicacion));
  EXPECT_TRUE(v.revisar(kInicio + 31, ultimo, aplicacion));
  EXPECT_EQ(ultimo.load(), kInicio + 31);
  EXPECT_EQ(v.ultimo_reload(), kInicio + 31);
  EXPECT_EQ(aplicacion.recargas(), 1);
}

// A missing window still counts as an attempt, so the next one has to wait as usual instead of
// looking for the window at each check.
TEST(Watchdog, SinVentanaNoRecargaPeroReiniciaLosTiempos) {
  prueba::AplicacionPrueba aplicacion;
  aplicacion.abierta = false;
  std::atomic<std::int64_t> ultimo{kInicio};
  Vigilante v;
  EXPECT_TRUE(v.revisar(kInicio + 40, ultimo, aplicacion));
  EXPECT_EQ(aplicacion.busquedas.load(), 1);
  EXPECT_EQ(aplicacion.recargas(), 0);
  EXPECT_EQ(ultimo.load(), kInicio + 40);
  EXPECT_EQ(v.ultimo_reload(), kInicio + 40);
}

// The attempt stores the new time, so ten seconds later the silence is 10 s and not eight hours.
TEST(Watchdog, TrasUnSuenoLargoRecargaUnaVezEnLaPrimeraRevision) {
  prueba::AplicacionPrueba aplicacion;
  std::atomic<std::int64_t> ultimo{kInicio};
  Vigilante v;
  EXPECT_TRUE(v.revisar(kInicio + 8 * 3600, ultimo, aplicacion));
  EXPECT_FALSE(v.revisar(kInicio + 8 * 3600 + 10, ultimo, aplicacion));
  EXPECT_EQ(aplicacion.recargas(), 1);
}

TEST(Watchdog, UnRelojAtrasadoNoRecarga) {
  prueba::AplicacionPrueba aplicacion;
  std::atomic<std::int64_t> ultimo{kInicio};
  Vigilante v;
  EXPECT_FALSE(v.revisar(kInicio - 3600, ultimo, aplicacion));
  EXPECT_EQ(ultimo.load(), kInicio);
  // The negative age ends the check on the times alone, before the window is looked up.
  EXPECT_EQ(aplicacion.busquedas.load(), 0);
}

// The decision of one check over its four inputs.
TEST(Watchdog, DecisionDeUnaRevision) {
  struct Caso {
    const char* que;
    std::int64_t ahora, ultimo, ultimo_reload;
    bool visible, recarga;
  };
  constexpr std::int64_t t = kInicio;
  // Each row lists now, last heartbeat, last attempt, visible and the expected answer. In the last
  // one the silence of 100 s is enough, but the attempt lies 300 s in the future and its age is
  // -300.
  const Caso casos[] = {
      {"sin primer latido", t + 500, 0, 0, true, false},
      {"30 s de silencio", t + 30, t, 0, true, false},
      {"31 s de silencio", t + 31, t, 0, true, true},
      {"intento anterior hace 120 s", t + 200, t, t + 80, true, false},
      {"intento anterior hace 121 s", t + 201, t, t + 80, true, true},
      {"ventana minimizada", t + 500, t, 0, false, false},
      {"reloj atrasado", t - 100, t, 0, true, false},
      {"reloj atrasado tras un intento", t + 100, t, t + 400, true, false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(debe_recargar(c.ahora, c.ultimo, c.ultimo_reload, c.visible), c.recarga) << c.que;
  }
}

// Unlike a missing window, a hidden one is no attempt: both times stay, although the silence of
// 600 s is long enough.
TEST(Watchdog, VentanaMinimizadaNoSeRecargaNiReiniciaLosTiempos) {
  prueba::AplicacionPrueba aplicacion;
  aplicacion.mostrar(std::nullopt);
  std::atomic<std::int64_t> ultimo{kInicio};
  Vigilante v;
  EXPECT_FALSE(v.revisar(kInicio + 600, ultimo, aplicacion));
  EXPECT_EQ(aplicacion.recargas(), 0);
  EXPECT_EQ(ultimo.load(), kInicio);
  EXPECT_EQ(v.ultimo_reload(), 0);
}

// The silence counts from the later of heartbeat and showing, here +590: 10 s at +600, 30 s at
// +620 and 31 s at +621.
TEST(Watchdog, VentanaMostradaDeNuevoCuentaSuSilencioDesdeEntonces) {
  prueba::AplicacionPrueba aplicacion;
  std::atomic<std::int64_t> ultimo{kInicio};
  Vigilante v;
  aplicacion.mostrar(kInicio + 590);  // restored after ten minutes minimised
  EXPECT_FALSE(v.revisar(kInicio + 600, ultimo, aplicacion));
  EXPECT_FALSE(v.revisar(kInicio + 620, ultimo, aplicacion));
  // No heartbeat in the 31 s since it was shown: frozen after all.
  EXPECT_TRUE(v.revisar(kInicio + 621, ultimo, aplicacion));
  EXPECT_EQ(aplicacion.recargas(), 1);
}

TEST(WatchdogConcurrent, LatidosDeOtroHiloMientrasVigila) {
  prueba::AplicacionPrueba aplicacion;
  std::atomic<std::int64_t> ultimo{0};
  // The clock does not move, so `ultimo` is either 0 or equal to it, and no interleaving of the
  // two threads can lead to a reload.
  std::atomic<std::int64_t> reloj{kInicio};
  std::atomic<int> revisiones{0};
  std::thread vigia([&] {
    vigilar_latidos(
        aplicacion, ultimo, [&] { return reloj.load(); },
        [&] {
          std::this_thread::yield();
          return revisiones.fetch_add(1) < 2000;
        });
  });
  // The page keeps beating at the watchdog's own clock.
  while (revisiones.load() < 2000) ultimo.store(reloj.load());
  // The thread uses the locals by reference, so it must end before they are read or destroyed.
  vigia.join();
  EXPECT_EQ(aplicacion.recargas(), 0);
}

}  // namespace
}  // namespace velmora
