// What a shift or set-up command answered is on the disk when it answers.
// The shop's store runs over the engine's power-loss file system with no
// periodic flush: after each call the plug is pulled (whatever the call left
// unsynced is lost or torn), the store is opened again from its folder, and
// the page's reads must show what the call answered.
#include <gtest/gtest.h>

#include <kovra/kovra.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "power_loss_env.hpp"
#include "tasa_prueba.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kAhora = 1'700'000'000;

std::string miembro(const std::string& json, std::string_view clave) {
  auto v = leer_json(json);
  if (!v || v->tipo() != JsonValor::Tipo::Objeto) return "(no object)";
  const JsonValor* m = v->buscar(clave);
  if (m == nullptr) return "(none)";
  if (m->tipo() == JsonValor::Tipo::Nulo) return "null";
  if (m->tipo() == JsonValor::Tipo::Texto) return m->como_texto();
  return "(other)";
}

struct Caso {
  const char* nombre;
  // Calls made before the plug is armed (each one durable by itself).
  std::vector<std::pair<const char*, const char*>> antes;
  const char* comando;
  const char* argumentos;
  // What a read of the reopened store must show, from the call's answer.
  std::function<void(prueba::Comandos&, const std::string&)> comprobar;
};

std::vector<Caso> casos() {
  const auto jornada_actual = [](prueba::Comandos& c, const std::string& respuesta,
                                 std::string_view clave) {
    const std::string actual = c.ok("obtener_jornada_actual");
    EXPECT_EQ(miembro(actual, "id"), miembro(respuesta, "id")) << actual;
    return miembro(actual, clave);
  };
  return {
      {"the set-up",
       {},
       "inicializar_negocio",
       R"({"nombre":"Bodega La Esquina","rubros":1,"pinDueno":"123456"})",
       [](prueba::Comandos& c, const std::string&) {
         EXPECT_NE(c.ok("obtener_config"), "null");
         EXPECT_EQ(c.ok("validar_pin_dueno", R"({"pin":"123456"})"), "true");
       }},
      {"a new PIN",
       {{"inicializar_negocio", R"({"nombre":"Bodega","rubros":1,"pinDueno":"123456"})"}},
       "cambiar_pin_dueno",
       R"({"pinAnterior":"123456","pinNuevo":"654321"})",
       [](prueba::Comandos& c, const std::string&) {
         EXPECT_EQ(c.ok("validar_pin_dueno", R"({"pin":"654321"})"), "true");
       }},
      {"a shift opened",
       {{"inicializar_negocio", R"({"nombre":"Bodega","rubros":1})"}},
       "abrir_jornada",
       R"({"operador":"Ana","operadores":["Ana"]})",
       [=](prueba::Comandos& c, const std::string& r) {
         EXPECT_EQ(jornada_actual(c, r, "estado"), "abierta");
       }},
      {"a shift staffed",
       {{"inicializar_negocio", R"({"nombre":"Bodega","rubros":1})"},
        {"abrir_jornada", R"({"operador":"Ana"})"}},
       "asignar_operadores_turno",
       R"({"operadores":["Luis"]})",
       [=](prueba::Comandos& c, const std::string& r) {
         jornada_actual(c, r, "id");
         EXPECT_NE(c.ok("obtener_jornada_actual").find(R"("operadoresActivos":["Luis"])"),
                   std::string::npos);
       }},
      {"a cashier relieved",
       {{"inicializar_negocio", R"({"nombre":"Bodega","rubros":1})"},
        {"abrir_jornada", R"({"operador":"Ana"})"}},
       "relevar_operador_jornada",
       R"({"operador":"Luis"})",
       [=](prueba::Comandos& c, const std::string& r) {
         EXPECT_EQ(jornada_actual(c, r, "operadorActual"), "Luis");
       }},
      {"a shift closed",
       {{"inicializar_negocio", R"({"nombre":"Bodega","rubros":1})"},
        {"abrir_jornada", R"({"operador":"Ana"})"}},
       "cerrar_jornada",
       "{}",
       [](prueba::Comandos& c, const std::string& r) {
         EXPECT_EQ(c.ok("obtener_jornada_actual"), "null");
         const std::string lista = c.ok("listar_historico_jornadas");
         EXPECT_NE(lista.find(R"("id":")" + miembro(r, "id") + R"(","estado":"cerrada")"),
                   std::string::npos)
             << lista;
       }},
  };
}

// The store of `c` opened from `carpeta` over `env`, the one it had dropped
// first (its folder lock goes with it). A store whose power was cut is made
// to see its dead disk by one write and its flush, so that it closes as a
// store that stopped writing, without a last sync.
void abrir_tienda(prueba::Comandos& c, const fs::path& carpeta, std::shared_ptr<kovra::Env> env) {
  kovra::Config aparte;
  aparte.path(c.entorno.carpeta() / "aparte").flush_every_ms(std::nullopt);
  auto otra = Ledger::abrir(std::move(aparte));
  ASSERT_TRUE(otra.has_value());
  {
    // One hold of the store: taking it again would open the dead store anew.
    auto acceso = c.estado->base_datos->bloquear();
    if (auto t = acceso->arbol(Arbol::Config)) {
      (void)t->insert("corte", "corte");
      (void)acceso->db().flush();
    }
    *acceso = std::move(*otra);
  }
  kovra::Config config;
  config.path(carpeta).flush_every_ms(std::nullopt);
  if (env) config.env(std::move(env));
  auto ledger = Ledger::abrir(std::move(config));
  ASSERT_TRUE(ledger.has_value());
  *c.estado->base_datos->bloquear() = std::move(*ledger);
}

TEST(RespuestaDurable, AShiftOrSetUpAnsweredSurvivesAPowerCutRightAfterTheAnswer) {
  const RelojFijo reloj{kAhora};
  for (const Caso& caso : casos()) {
    SCOPED_TRACE(caso.nombre);
    prueba::Comandos c(prueba::tasa("BCV", "36.50"));
    const fs::path carpeta = c.entorno.carpeta() / "tienda";
    auto corriente = std::make_shared<kovra::PowerLossEnv>(/*seed=*/1);
    abrir_tienda(c, carpeta, corriente);
    for (const auto& [comando, argumentos] : caso.antes) c.ok(comando, argumentos);
    const std::string respuesta = c.ok(caso.comando, caso.argumentos);
    (void)corriente->power_loss();
    abrir_tienda(c, carpeta, nullptr);
    caso.comprobar(c, respuesta);
  }
}

}  // namespace
}  // namespace velmora
