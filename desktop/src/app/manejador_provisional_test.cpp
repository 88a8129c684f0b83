/*
 * Runs the handler against a test application and looks at both of its results: whether it took
 * the call, and which replies went through the channel. Replies are collected in a list, so a
 * missing or repeated answer shows up as a wrong size.
 */
#include "app/manejador_provisional.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "aplicacion_prueba.hpp"
#include "models/reloj.hpp"
#include "servicios/app_state.hpp"

namespace velmora {
namespace {

struct Resultado {
  bool tomada = false;
  std::vector<Respuesta> respuestas;
};

Resultado llamar(const std::shared_ptr<prueba::AplicacionPrueba>& app, const char* nombre) {
  Resultado r;
  // The callback writes into the local `r` by reference, which holds only because this handler
  // answers before it returns.
  CanalRespuesta canal([&r](Respuesta x) { r.respuestas.push_back(std::move(x)); });
  r.tomada = manejador_provisional(Llamada{nombre, JsonValor::objeto(), canal, app});
  return r;
}

TEST(ManejadorProvisional, LatidoGuardaLaHoraYRespondeTrue) {
  // Fixes the present time, so the stored heartbeat can be compared exactly.
  RelojFijo reloj(1'700'000'000);
  auto app = std::make_shared<prueba::AplicacionPrueba>();
  auto estado = std::make_shared<AppState>();
  app->estado().gestionar(estado);
  Resultado r = llamar(app, "latido");
  EXPECT_TRUE(r.tomada);
  ASSERT_EQ(r.respuestas.size(), 1u);
  EXPECT_EQ(r.respuestas[0], (Respuesta{true, "true"}));
  EXPECT_EQ(estado->ultimo->load(), 1'700'000'000);
}

TEST(ManejadorProvisional, LatidoSinEstadoRechazaConElTextoDelEstado) {
  auto app = std::make_shared<prueba::AplicacionPrueba>();
  Resultado r = llamar(app, "latido");
  EXPECT_TRUE(r.tomada);
  ASSERT_EQ(r.respuestas.size(), 1u);
  // The expected text carries its own quotes because the error travels as a JSON string.
  EXPECT_EQ(r.respuestas[0],
            (Respuesta{false,
                       "\"state not managed for field `estado` on command `latido`. You must call "
                       "`.manage()` before using this command\""}));
}

TEST(ManejadorProvisional, OtrosNombresNoSeToman) {
  auto app = std::make_shared<prueba::AplicacionPrueba>();
  // "Latido" shows that case matters, and the empty name is left alone like any other.
  for (const char* nombre : {"obtener_config", "Latido", ""}) {
    Resultado r = llamar(app, nombre);
    EXPECT_FALSE(r.tomada) << nombre;
    EXPECT_TRUE(r.respuestas.empty()) << nombre;
  }
}

}  // namespace
}  // namespace velmora
