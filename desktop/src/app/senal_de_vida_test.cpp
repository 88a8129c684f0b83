/*
 * Drives the wrapper with small handlers whose result is known, and checks that it passes that
 * result on and when it touches `ultimo`. The real clock is used here, so a renewed heartbeat is
 * checked against a lower bound and not an exact value.
 */
#include "app/senal_de_vida.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "aplicacion_prueba.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/app_state.hpp"

namespace velmora {
namespace {

// One row of the table: the heartbeat stored beforehand, what the inner handler returns, and
// whether a renewal is expected.
struct Caso {
  const char* que;
  std::int64_t antes;
  bool tomada;
  bool al_dia;  // `ultimo` reads the present afterwards
};

// A command that ends long after the last heartbeat renews it, taken or not;
// before the first heartbeat nothing is written.
TEST(SenalDeVida, ElFinDeUnComandoCuentaComoLatido) {
  const Caso casos[] = {
      {"latido viejo, comando tomado", 1'000, true, true},
      {"latido viejo, nombre desconocido", 1'000, false, true},
      {"sin primer latido", 0, true, false},
  };
  for (const Caso& c : casos) {
    auto aplicacion = std::make_shared<prueba::AplicacionPrueba>();
    auto estado = std::make_shared<AppState>();
    estado->ultimo->store(c.antes);
    aplicacion->estado().gestionar(estado);
    int llamadas = 0;
    ManejadorComandos m = con_senal_de_vida([&](Llamada) {
      ++llamadas;
      return c.tomada;
    });
    // Read before the call, so a renewed `ultimo` cannot be smaller: 1'000 must have risen to at
    // least this value.
    const std::int64_t antes = ahora_unix();
    EXPECT_EQ(m(Llamada{"x", JsonValor::objeto(), CanalRespuesta([](Respuesta) {}), aplicacion}),
              c.tomada)
        << c.que;
    EXPECT_EQ(llamadas, 1) << c.que;
    if (c.al_dia) {
      EXPECT_GE(estado->ultimo->load(), antes) << c.que;
    } else {
      EXPECT_EQ(estado->ultimo->load(), c.antes) << c.que;
    }
  }
}

// With no `AppState` registered there is nowhere to write the time; the wrapper must still return
// the handler's answer.
TEST(SenalDeVida, SinEstadoRegistradoSoloLlamaAlManejador) {
  auto aplicacion = std::make_shared<prueba::AplicacionPrueba>();
  ManejadorComandos m = con_senal_de_vida([](Llamada) { return true; });
  EXPECT_TRUE(m(Llamada{"latido", JsonValor::objeto(), CanalRespuesta([](Respuesta) {}), aplicacion}));
}

}  // namespace
}  // namespace velmora
