#include "app/despacho_comando.hpp"

#include <gtest/gtest.h>

#include <filesystem>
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
  CanalRespuesta canal([&r](Respuesta x) { r.respuestas.push_back(std::move(x)); });
  r.tomada = despachar_comando(Llamada{nombre, JsonValor::objeto(), canal, app});
  return r;
}

// The shell's handler finds the state registered with the application and
// answers through the call's channel; a name that is not a command it leaves
// to the shell, unanswered.
TEST(DespachoComando, AnswersThroughTheChannelWithTheRegisteredState) {
  RelojFijo reloj(1'700'000'000);
  auto app = std::make_shared<prueba::AplicacionPrueba>();
  Resultado sin_estado = llamar(app, "latido");
  EXPECT_TRUE(sin_estado.tomada);
  ASSERT_EQ(sin_estado.respuestas.size(), 1u);
  EXPECT_FALSE(sin_estado.respuestas[0].exito);

  auto estado = std::make_shared<AppState>();
  app->estado().gestionar(estado);
  Resultado r = llamar(app, "latido");
  ASSERT_EQ(r.respuestas.size(), 1u);
  EXPECT_EQ(r.respuestas[0], (Respuesta{true, "true"}));
  EXPECT_EQ(estado->ultimo->load(), 1'700'000'000);

  Resultado otro = llamar(app, "Latido");
  EXPECT_FALSE(otro.tomada);
  EXPECT_TRUE(otro.respuestas.empty());
}

TEST(DespachoComando, TheApplicationsOwnFetchAndFolderWhenRegistered) {
  auto sin_datos = std::make_shared<prueba::AplicacionPrueba>();
  EXPECT_EQ(EntornoAplicacion(sin_datos).bases_respaldo().alternativa,
            bases_del_proceso().alternativa);
  // The backups belong to the data folder the application keeps its store in.
  auto app = std::make_shared<prueba::AplicacionPrueba>(std::filesystem::path("/datos/tienda"));
  EntornoAplicacion entorno(app);
  EXPECT_EQ(entorno.bases_respaldo().alternativa, "/datos/tienda");
  EXPECT_EQ(entorno.bases_respaldo().ejecutable, bases_del_proceso().ejecutable);
  app->estado().gestionar(
      std::make_shared<CarpetaRespaldosGestionada>(CarpetaRespaldosGestionada{{"/x", "/y"}}));
  EXPECT_EQ(entorno.bases_respaldo().alternativa, "/y");
}

}  // namespace
}  // namespace velmora
