/*
 * Runs the command bodies against a fake fetch and a temporary state that starts with a manual
 * rate of 40. The fixture calls a body on the test's own thread and returns its answer, which the
 * tests compare together with the fetch counters, the stored rate events and the rate left in
 * force. The last test goes through the dispatcher instead and waits on a future for the detached
 * task's answer.
 */
#include "tasa_bcv/comandos_tasa.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "lib/estado_prueba.hpp"
#include "models/reloj.hpp"
#include "tasa_bcv/prueba_consulta.hpp"

namespace velmora {
namespace {

Decimal dec(std::string_view t) {
  return Decimal::parsear(t).value();
}

TasaActual manual(std::string_view valor) {
  TasaActual t;
  t.fuente = "MANUAL";
  t.valor = dec(valor);
  t.fecha_unix = 1600000000;
  return t;
}

class ComandosTasa : public ::testing::Test {
 protected:
  ComandosTasa() : entorno_(manual("40")) { consulta_.valor = dec("36"); }

  // Runs a body and gives the answer it resolved the call with.
  template <class Cuerpo>
  Respuesta llamar(Cuerpo cuerpo, std::string_view comando, AppState* registrado) {
    std::optional<Respuesta> respuesta;
    int veces = 0;
    // The resolver writes to locals by reference, which works only because a body answers before
    // it returns.
    Invocacion llamada{std::string(comando), JsonValor::objeto(), [&](Respuesta r) {
                         ++veces;
                         respuesta = std::move(r);
                       }};
    cuerpo(std::move(llamada), registrado, consulta_.funcion());
    // A call must be answered exactly once. If no answer came, the empty `Respuesta` below lets
    // the test fail by comparison instead of throwing.
    EXPECT_EQ(veces, 1);
    return respuesta.value_or(Respuesta{});
  }
  std::size_t eventos() { return entorno_.volcar(Arbol::TasasBcv).size(); }

  // Declared first, so it is built before the state and destroyed after it. Its 1700000000 is the
  // `fechaUnix` expected of a fetched rate, while the manual rate keeps its own 1600000000.
  RelojFijo reloj_{1700000000};
  prueba::EstadoTemporal entorno_;
  prueba::ConsultaFalsa consulta_;
};

TEST_F(ComandosTasa, WithoutARegisteredStateTheCallIsRefused) {
  EXPECT_EQ(llamar(forzar_actualizacion_tasa, kComandoForzarActualizacionTasa, nullptr),
            (Respuesta{false,
                       "\"state not managed for field `state` on command "
                       "`forzar_actualizacion_tasa`. You must call `.manage()` before using this "
                       "command\""}));
  EXPECT_EQ(llamar(volver_a_bcv, kComandoVolverABcv, nullptr).json,
            "\"state not managed for field `state` on command `volver_a_bcv`. You must call "
            "`.manage()` before using this command\"");
  // The state lookup comes before the operation, so a refused call never reaches the fetch.
  EXPECT_EQ(consulta_.llamadas.load(), 0);
}

TEST_F(ComandosTasa, ForzarWithAManualRateAnswersItWithoutARequest) {
  EXPECT_EQ(
      llamar(forzar_actualizacion_tasa, kComandoForzarActualizacionTasa, &entorno_.estado),
      (Respuesta{
          true,
          R"({"valor":"40","fechaUnix":1600000000,"fluctuacionPct":null,"direccion":null,"fuente":"MANUAL"})"}));
  EXPECT_EQ(consulta_.llamadas.load(), 0);
  EXPECT_EQ(eventos(), 0u);
}

TEST_F(ComandosTasa, VolverABcvReplacesTheManualRate) {
  EXPECT_EQ(
      llamar(volver_a_bcv, kComandoVolverABcv, &entorno_.estado),
      (Respuesta{
          true,
          R"({"valor":"36","fechaUnix":1700000000,"fluctuacionPct":"-10.0","direccion":"bajo","fuente":"BCV"})"}));
  EXPECT_EQ(consulta_.forzadas.load(), 1);
  EXPECT_EQ(eventos(), 1u);
  // Now that the rate is fetched, a refresh asks the portal, not forced.
  consulta_.valor = dec("36.5");
  EXPECT_TRUE(
      llamar(forzar_actualizacion_tasa, kComandoForzarActualizacionTasa, &entorno_.estado).exito);
  // The second fetch raises the total to 2 while the forced count stays at 1, which shows that the
  // refresh passed `false`.
  EXPECT_EQ(consulta_.llamadas.load(), 2);
  EXPECT_EQ(consulta_.forzadas.load(), 1);
  EXPECT_EQ(eventos(), 2u);
}

TEST_F(ComandosTasa, FailedFetchIsRejectedWithItsErrorAndTheRateStays) {
  consulta_.exito = false;
  const std::string error =
      R"({"message":"error sending request for url (https://portal.invalid/) | connection refused","diagnosis":"Fallo de red o transporte HTTP durante la operacion solicitada"})";
  EXPECT_EQ(llamar(volver_a_bcv, kComandoVolverABcv, &entorno_.estado), (Respuesta{false, error}));
  EXPECT_EQ(info_tasa(*entorno_.estado.servicio_tasa).fuente, "MANUAL");
  // With a fetched rate in force, the refresh asks and is rejected the same way.
  consulta_.exito = true;
  // A fetched rate has to be in force first: with the manual rate still there, the refresh would
  // answer it without asking and the failure would never show.
  ASSERT_TRUE(llamar(volver_a_bcv, kComandoVolverABcv, &entorno_.estado).exito);
  consulta_.exito = false;
  EXPECT_EQ(llamar(forzar_actualizacion_tasa, kComandoForzarActualizacionTasa, &entorno_.estado),
            (Respuesta{false, error}));
  EXPECT_EQ(info_tasa(*entorno_.estado.servicio_tasa).valor, dec("36"));
}

// The dispatcher hands a rate call over and returns at once; the answer comes
// from the task's own thread.
TEST(LanzarComandoTasaConcurrent, AnswersFromADetachedTask) {
  prueba::EstadoTemporal entorno(manual("40"));
  auto consulta = std::make_shared<prueba::ConsultaFalsa>();
  consulta->valor = dec("36");
  // The resolver holds its own share of the promise, so the promise stays alive while `set_value`
  // finishes on the task's thread, even if `get` has already returned here.
  auto respuesta = std::make_shared<std::promise<Respuesta>>();
  std::future<Respuesta> futura = respuesta->get_future();
  Invocacion llamada{std::string(kComandoVolverABcv), JsonValor::objeto(),
                     [respuesta](Respuesta r) { respuesta->set_value(std::move(r)); }};
  ASSERT_TRUE(lanzar_comando_tasa(llamada, &entorno.estado, consulta->funcion()));
  const Respuesta r = futura.get();
  EXPECT_TRUE(r.exito);
  EXPECT_EQ(info_tasa(*entorno.estado.servicio_tasa).fuente, "BCV");

  // A name that is neither rate command must leave the call usable, so both its command and its
  // resolver are checked after the refusal.
  Invocacion otra{"obtener_tasa_bcv", JsonValor::objeto(), [](Respuesta) {}};
  EXPECT_FALSE(lanzar_comando_tasa(otra, &entorno.estado, consulta->funcion()));
  EXPECT_EQ(otra.comando, "obtener_tasa_bcv");
  EXPECT_TRUE(static_cast<bool>(otra.resolver));
}

}  // namespace
}  // namespace velmora
