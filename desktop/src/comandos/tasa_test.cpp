#include "comandos/tasa.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "cliente_local_prueba.hpp"
#include "comandos_prueba.hpp"
#include "consulta_prueba.hpp"
#include "db/arboles.hpp"
#include "decimal_prueba.hpp"
#include "estado_prueba.hpp"
#include "models/evento_tasa.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servidor_http_prueba.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_bcv/portal_consulta.hpp"

namespace velmora {
namespace {

using prueba::D;

TasaActual manual(std::string_view valor) {
  return prueba::tasa("MANUAL", valor);
}

class ComandosTasa : public ::testing::Test {
 protected:
  ComandosTasa() : entorno_(manual("40")) { consulta_.valor = D("36"); }

  Respuesta forzar() { return forzar_actualizacion_tasa(servicio(), consulta_.funcion()); }
  Respuesta volver() { return volver_a_bcv(servicio(), consulta_.funcion()); }
  ServicioTasa& servicio() { return *entorno_.estado.servicio_tasa; }
  std::size_t eventos() { return entorno_.volcar(Arbol::TasasBcv).size(); }

  RelojFijo reloj_{1700000000};
  prueba::EstadoTemporal entorno_;
  prueba::ConsultaFalsa consulta_;
};

TEST_F(ComandosTasa, ForzarWithAManualRateAnswersItWithoutARequest) {
  EXPECT_EQ(
      forzar(),
      (Respuesta{
          true,
          R"({"valor":"40","fechaUnix":1600000000,"fluctuacionPct":null,"direccion":null,"fuente":"MANUAL"})"}));
  EXPECT_EQ(consulta_.llamadas.load(), 0);
  EXPECT_EQ(eventos(), 0u);
}

TEST_F(ComandosTasa, VolverABcvReplacesTheManualRate) {
  EXPECT_EQ(
      volver(),
      (Respuesta{
          true,
          R"({"valor":"36","fechaUnix":1700000000,"fluctuacionPct":"-10.0","direccion":"bajo","fuente":"BCV"})"}));
  EXPECT_EQ(consulta_.forzadas.load(), 1);
  EXPECT_EQ(eventos(), 1u);
  // Now that the rate is fetched, a refresh asks the portal, not forced.
  consulta_.valor = D("36.5");
  EXPECT_TRUE(forzar().exito);
  EXPECT_EQ(consulta_.llamadas.load(), 2);
  EXPECT_EQ(consulta_.forzadas.load(), 1);
  EXPECT_EQ(eventos(), 2u);
}

TEST_F(ComandosTasa, FailedFetchIsRejectedWithItsErrorAndTheRateStays) {
  consulta_.exito = false;
  const std::string error =
      R"({"message":"error sending request for url (https://portal.invalid/) | connection refused","diagnosis":"Fallo de red o transporte HTTP durante la operacion solicitada"})";
  EXPECT_EQ(volver(), (Respuesta{false, error}));
  EXPECT_EQ(info_tasa(servicio()).fuente, "MANUAL");
  // With a fetched rate in force, the refresh asks and is rejected the same way.
  consulta_.exito = true;
  ASSERT_TRUE(volver().exito);
  consulta_.exito = false;
  EXPECT_EQ(forzar(), (Respuesta{false, error}));
  EXPECT_EQ(info_tasa(servicio()).valor, D("36"));
  EXPECT_EQ(eventos(), 1u);
}

// ---- Through the command table, as the page calls them.

using prueba::ServidorHttpPrueba;

constexpr std::string_view kSinTasa =
    R"({"valor":"0","fechaUnix":0,"fluctuacionPct":null,"direccion":null,"fuente":"BCV"})";

std::string leer_archivo(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string cache(prueba::Comandos& c) {
  return leer_archivo(c.estado->servicio_tasa->ruta_cache());
}

std::string args_tasa(std::string_view tasa) {
  return std::string(R"({"tasa":")") + std::string(tasa) + R"("})";
}

TEST(ComandosTasaTabla, AFreshStateKnowsNoRate) {
  prueba::Comandos c;
  EXPECT_EQ(c.ok("obtener_tasa_bcv"), kSinTasa);
}

TEST(ComandosTasaTabla, ManualRatesCompareWithTheOneTheyReplace) {
  RelojFijo reloj(1700000000);
  prueba::Comandos c;
  EXPECT_EQ(
      c.ok("fijar_tasa_manual", args_tasa("32")),
      R"({"valor":"32","fechaUnix":1700000000,"fluctuacionPct":null,"direccion":null,"fuente":"MANUAL"})");
  EXPECT_EQ(
      c.ok("fijar_tasa_manual", args_tasa("40")),
      R"({"valor":"40","fechaUnix":1700000000,"fluctuacionPct":"25.00","direccion":"subio","fuente":"MANUAL"})");
  EXPECT_EQ(
      c.ok("fijar_tasa_manual", args_tasa("36")),
      R"({"valor":"36","fechaUnix":1700000000,"fluctuacionPct":"-10.0","direccion":"bajo","fuente":"MANUAL"})");
  EXPECT_EQ(cache(c), R"({"valor":"36","fecha_unix":1700000000,"fuente":"MANUAL"})");
  EXPECT_EQ(
      c.ok("obtener_tasa_bcv"),
      R"({"valor":"36","fechaUnix":1700000000,"fluctuacionPct":"-10.0","direccion":"bajo","fuente":"MANUAL"})");
  EXPECT_EQ(c.entorno.volcar(Arbol::TasasBcv).size(), 3u);
}

TEST(ComandosTasaTabla, ManualRateTexts) {
  RelojFijo reloj(1700000000);
  const std::string invalida =
      R"({"message":"tasa invalida","diagnosis":"Formato decimal invalido"})";
  const std::string no_positiva =
      R"({"message":"tasa inválida","diagnosis":"La tasa debe ser mayor a cero"})";
  struct Caso {
    std::string tasa;
    bool exito;
    std::string valor_o_error;
  };
  const Caso casos[] = {
      {"36,50", true, "36.50"},
      {" 36.5\u00a0", true, "36.5"},  // Unicode blanks trimmed too
      {"3.65e1", true, "36.5"},
      {"1000000", true, "1000000"},  // the most a fetched rate may be
      // Above it, typed by hand, it is as implausible.
      {"1000000.01", false,
       R"({"message":"tasa fuera de rango: 1000000.01","diagnosis":"La tasa debe ser mayor que 0 y hasta 1000000"})"},
      {"1e12", false,
       R"({"message":"tasa fuera de rango: 1e12","diagnosis":"La tasa debe ser mayor que 0 y hasta 1000000"})"},
      {"abc", false, invalida},
      {"1.234,56", false, invalida},  // both separators: 1.234.56
      {"", false, invalida},
      {"0", false, no_positiva},
      {"-1", false, no_positiva},
      {"0.00", false, no_positiva},
  };
  for (const Caso& caso : casos) {
    prueba::Comandos c;
    Respuesta r = c.llamar("fijar_tasa_manual", args_tasa(caso.tasa));
    EXPECT_EQ(r.exito, caso.exito) << caso.tasa << " -> " << r.json;
    if (caso.exito) {
      EXPECT_TRUE(r.json.starts_with(R"({"valor":")" + caso.valor_o_error + R"(")"))
          << caso.tasa << " -> " << r.json;
    } else {
      EXPECT_EQ(r.json, caso.valor_o_error) << caso.tasa;
      // A refusal changes nothing: no event, no file, no rate.
      EXPECT_TRUE(c.entorno.volcar(Arbol::TasasBcv).empty()) << caso.tasa;
      EXPECT_FALSE(std::filesystem::exists(c.estado->servicio_tasa->ruta_cache())) << caso.tasa;
      EXPECT_EQ(c.ok("obtener_tasa_bcv"), kSinTasa) << caso.tasa;
    }
  }
}

// A change that leaves the decimal range is refused before anything is
// written, instead of ending the program or setting a rate it cannot report.
TEST(ComandosTasaTabla, AChangeBeyondTheDecimalRangeIsRefused) {
  prueba::Comandos c(prueba::tasa("MANUAL", "0.000000000000000000000000001"));
  EXPECT_EQ(
      c.error("fijar_tasa_manual", args_tasa("36")),
      R"({"message":"calculo fuera de rango: desbordamiento decimal","diagnosis":"Los montos exceden el rango decimal"})");
  EXPECT_TRUE(c.entorno.volcar(Arbol::TasasBcv).empty());
  EXPECT_NE(c.ok("obtener_tasa_bcv").find(R"("valor":"0.000000000000000000000000001")"),
            std::string::npos);
  // The largest value there is, over a rate it can be compared with, is taken.
  prueba::Comandos grande(prueba::tasa("BCV", "79228162514264337593543950335"));
  EXPECT_NE(grande.ok("fijar_tasa_manual", args_tasa("1")).find(R"("direccion":"bajo")"),
            std::string::npos);
}

void guardar_evento(AppState& estado, std::string_view valor, std::int64_t fecha,
                    std::string_view fuente) {
  EventoTasaBcv e;
  e.valor = prueba::D(valor);
  e.fecha_unix = fecha;
  ASSERT_TRUE(e.fijar_fuente(fuente));
  ASSERT_TRUE(estado.base_datos->bloquear()->guardar_evento_tasa(e).has_value());
}

TEST(ComandosTasaTabla, HistoryNeedsTheBusiness) {
  prueba::Comandos c;
  EXPECT_EQ(
      c.error("listar_historico_tasas"),
      R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})");
  prueba::poner_negocio(*c.estado);
  EXPECT_EQ(c.ok("listar_historico_tasas"), "[]");
}

TEST(ComandosTasaTabla, HistoryListsTheNewestFiftyWithTheirKind) {
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado);
  for (int i = 0; i < 58; ++i) guardar_evento(*c.estado, "30", 1600000000 + i, "BCV");
  guardar_evento(*c.estado, "36.50", 1700000000, "manual");  // lower case: not manual here
  guardar_evento(*c.estado, "40", 1700003600, "MANUAL");
  const std::string primeros =
      R"([{"id":"tasa-0","valor":"40","fechaHora":"2023-11-14 19:13","tipo":"manual"},)"
      R"({"id":"tasa-1","valor":"36.50","fechaHora":"2023-11-14 18:13","tipo":"automatico"},)"
      R"({"id":"tasa-2","valor":"30","fechaHora":"2020-09-13 08:27","tipo":"automatico"},)";
  std::string lista = c.ok("listar_historico_tasas");
  EXPECT_TRUE(lista.starts_with(primeros)) << lista;
  EXPECT_NE(lista.find(R"("id":"tasa-49")"), std::string::npos);
  EXPECT_EQ(lista.find(R"("id":"tasa-50")"), std::string::npos);

  // A newer event moves the same stored event to the next position.
  RelojFijo reloj(1700007200);
  c.ok("fijar_tasa_manual", args_tasa("41"));
  lista = c.ok("listar_historico_tasas");
  EXPECT_TRUE(lista.starts_with(
      R"([{"id":"tasa-0","valor":"41","fechaHora":"2023-11-14 20:13","tipo":"manual"},)"
      R"({"id":"tasa-1","valor":"40",)"))
      << lista;
}

// ---- Against a portal on this machine (plain http: the test server speaks
// no TLS; the program's own client speaks only https).

std::string pagina_usd(const std::string& monto) {
  return "<html><body><div class=recuadrotsmc><span>USD</span><strong>" + monto +
         "</strong></div></body></html>";
}

// The rate service's client for a portal on this machine, shared as in the
// program.
std::shared_ptr<ClienteHttp> cliente_local(OpcionesClienteHttp opciones = {}) {
  return std::make_shared<ClienteHttp>(prueba::cliente_local(std::move(opciones)));
}

void usar_portal(prueba::Comandos& c, const ServidorHttpPrueba& servidor) {
  c.marco->consulta = [direccion = servidor.direccion()](ServicioTasa& s, bool forzar) {
    return consultar_bcv_en(direccion, s, forzar);
  };
}

// One round of the hourly task as the set-up starts it, on the environment's
// runtime with the commands' fetch; the wait after it ends the task.
void una_ronda_horaria(prueba::Comandos& c) {
  // Shared with the task, which may still be returning from the wait when
  // the test goes on.
  auto terminada = std::make_shared<std::promise<void>>();
  std::future<void> fin = terminada->get_future();
  iniciar_refresco_tasa(
      c.estado->servicio_tasa, c.marco->consulta_tasa(),
      [terminada](std::chrono::seconds pausa) {
        EXPECT_EQ(pausa, std::chrono::seconds(3600));
        terminada->set_value();
        return false;
      },
      [&](std::function<void()> tarea) { c.marco->lanzar(std::move(tarea)); });
  fin.wait();
}

TEST(ComandosTasaPortalConcurrent, AManualRateKeepsTheHourlyRefreshFromAsking) {
  RelojFijo reloj(1700000000);
  ServidorHttpPrueba servidor({ServidorHttpPrueba::respuesta("200 OK", pagina_usd("36,50")),
                               ServidorHttpPrueba::respuesta("200 OK", pagina_usd("37,00"))});
  prueba::Comandos c(std::nullopt, cliente_local());
  usar_portal(c, servidor);
  c.ok("fijar_tasa_manual", args_tasa("40"));
  una_ronda_horaria(c);
  EXPECT_TRUE(servidor.peticiones().empty());
  EXPECT_NE(c.ok("obtener_tasa_bcv").find(R"("fuente":"MANUAL")"), std::string::npos);

  // Back to the portal's rate, the next round does ask.
  EXPECT_EQ(
      c.ok("volver_a_bcv"),
      R"({"valor":"36.50","fechaUnix":1700000000,"fluctuacionPct":"-8.7500","direccion":"bajo","fuente":"BCV"})");
  una_ronda_horaria(c);
  EXPECT_EQ(servidor.peticiones().size(), 2u);
  EXPECT_EQ(cache(c), R"({"valor":"37.00","fecha_unix":1700000000,"fuente":"BCV"})");
}

TEST(ComandosTasaPortalConcurrent, AStalledPortalLeavesTheOtherCommandsAnswering) {
  prueba::Comandos c(prueba::tasa("BCV", "36"), cliente_local());
  auto servidor =
      std::make_unique<ServidorHttpPrueba>(std::vector<std::string>{std::string(ServidorHttpPrueba::kColgar)});
  usar_portal(c, *servidor);
  auto pendiente =
      std::async(std::launch::async, [&] { return c.llamar("forzar_actualizacion_tasa"); });
  // The request has reached the portal, which holds it unanswered.
  servidor->esperar_peticiones(1);
  ASSERT_EQ(servidor->peticiones().size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.llamar("latido"), (Respuesta{true, "true"}));
  EXPECT_NE(c.ok("obtener_tasa_bcv").find(R"("valor":"36")"), std::string::npos);
  EXPECT_EQ(pendiente.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // The portal hangs up: the refresh is rejected with the network error and
  // the rate stays.
  servidor.reset();
  Respuesta r = pendiente.get();
  EXPECT_FALSE(r.exito);
  EXPECT_NE(r.json.find("Fallo de red o transporte HTTP durante la operacion solicitada"),
            std::string::npos)
      << r.json;
  EXPECT_NE(c.ok("obtener_tasa_bcv").find(R"("valor":"36")"), std::string::npos);
}

// A caller that waits as `invocar` does by default (the page's test host)
// waits longer than the rate client's own time-out, whatever it is, so a
// portal that never answers gives the client's reason, not the wait's.
TEST(ComandosTasaPortalConcurrent, APortalThatNeverAnswersGivesTheClientsOwnTimeOut) {
  for (const auto tiempo : {std::chrono::milliseconds(300), OpcionesClienteHttp{}.tiempo_total,
                            std::chrono::milliseconds(120000)}) {
    OpcionesClienteHttp opciones;
    opciones.tiempo_total = tiempo;
    prueba::Comandos c(prueba::tasa("BCV", "36"), cliente_local(opciones));
    EXPECT_GE(espera_de_invocacion(*c.marco), tiempo + std::chrono::seconds(30));
  }
  EXPECT_GE(espera_de_invocacion(*prueba::Comandos().marco),
            OpcionesClienteHttp{}.tiempo_total + std::chrono::seconds(30));

  OpcionesClienteHttp opciones;
  opciones.tiempo_total = std::chrono::milliseconds(300);
  prueba::Comandos c(prueba::tasa("BCV", "36"), cliente_local(opciones));
  ServidorHttpPrueba servidor({std::string(ServidorHttpPrueba::kColgar)});
  usar_portal(c, servidor);
  const Respuesta r = invocar(c.marco, "forzar_actualizacion_tasa");
  EXPECT_FALSE(r.exito);
  EXPECT_NE(r.json.find("error sending request for url (" + servidor.direccion() +
                        ") | Timeout was reached"),
            std::string::npos)
      << r.json;
  EXPECT_EQ(r.json.find("did not answer"), std::string::npos) << r.json;
  EXPECT_NE(c.ok("obtener_tasa_bcv").find(R"("valor":"36")"), std::string::npos);
}

}  // namespace
}  // namespace velmora
