#include "comandos/tasa.hpp"

#include <gtest/gtest.h>

#include "consulta_prueba.hpp"
#include "decimal_prueba.hpp"
#include "estado_prueba.hpp"
#include "models/reloj.hpp"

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

}  // namespace
}  // namespace velmora
