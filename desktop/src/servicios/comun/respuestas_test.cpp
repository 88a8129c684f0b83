/*
 * Compares the JSON replies with literal text, so key order, null members, escaping and decimal
 * scale are all fixed by these tests. One open shift serves as the base for the shift tests, and
 * the closed one is made by changing a copy of it. The last test follows a failure from UIError to
 * the rejected answer.
 */
#include "servicios/comun/respuestas.hpp"

#include <gtest/gtest.h>

#include "decimal_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

// Leaves finUnix, tasaFin, checksumSha256 and operadoresRelevo unset, which gives the nulls and
// the empty list expected below.
Jornada jornada_abierta() {
  Jornada j;
  j.id = "j-1";
  j.estado = "abierta";
  j.inicioUnix = 1700000000;
  j.operadorInicial = "Ana";
  // The quotes inside the name make the writer escape them as \" in the output.
  j.operadorActual = "Luis \"Lucho\"";
  j.operadoresActivos = {"Ana", "Luis"};
  j.tasaInicio = D("36.50");
  j.ventasTotalUsd = D("0");
  // The zeros here have different scales, "0" and "0.00", and must come out as they were given.
  j.ventasTotalBs = D("0.00");
  // The largest 32-bit unsigned value: a writer that went through a signed 32-bit integer would
  // print -1.
  j.ticketsEmitidos = 4294967295u;
  j.vueltoPagadoBs = D("1.5");
  j.vueltoRetenidoBs = D("0");
  j.deudasLiquidadasUsd = D("10.00");
  j.entradasStockReg = 1;
  j.mermasStockReg = 2;
  j.cambiosPrecioReg = 3;
  return j;
}

TEST(SerializarJornada, OpenShiftWritesNullsAndEmptyLists) {
  EXPECT_EQ(
      serializar_jornada(jornada_abierta()),
      R"({"id":"j-1","estado":"abierta","inicioUnix":1700000000,"finUnix":null,)"
      R"("operadorInicial":"Ana","operadorActual":"Luis \"Lucho\"","operadoresActivos":["Ana","Luis"],)"
      R"("operadoresRelevo":[],"tasaInicio":"36.50","tasaFin":null,"ventasTotalUsd":"0",)"
      R"("ventasTotalBs":"0.00","ticketsEmitidos":4294967295,"vueltoPagadoBs":"1.5",)"
      R"("vueltoRetenidoBs":"0","deudasLiquidadasUsd":"10.00","entradasStockReg":1,)"
      R"("mermasStockReg":2,"cambiosPrecioReg":3,"checksumSha256":null})");
}

TEST(SerializarJornada, ClosedShift) {
  Jornada j = jornada_abierta();
  j.estado = "cerrada";
  // A negative time shows that the number is written with its sign, as times before 1970 need.
  j.finUnix = -5;
  j.tasaFin = D("40.1");
  j.operadoresRelevo = {"Luis"};
  j.checksumSha256 = "ab12";
  const std::string json = serializar_jornada(j);
  // Only the members changed for the closed shift are searched for; the open shift test already
  // compares the whole text. The search texts include the following comma or brace, so a longer
  // value would not match.
  EXPECT_NE(json.find(R"("finUnix":-5,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("operadoresRelevo":["Luis"],)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("tasaFin":"40.1",)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("checksumSha256":"ab12"})"), std::string::npos) << json;
}

TEST(Responders, SettingsRecords) {
  EXPECT_EQ(responder_categorias(std::vector<Categoria>{}).json, "[]");
  // The line break in the second name must appear as the two characters \n, since JSON does not
  // allow a raw one inside a string.
  EXPECT_EQ(responder_categorias(std::vector<Categoria>{{"c1", "Bebidas"}, {"c2", "Pan\n"}}).json,
            R"([{"id":"c1","nombre":"Bebidas"},{"id":"c2","nombre":"Pan\n"}])");
  // The first two rates are equal in value but not in scale, so the reply must not normalize them.
  EXPECT_EQ(responder_tasas_impuestos(std::vector<TasaImpuesto>{{"t1", "IVA", D("16")},
                                                                {"t2", "IVA", D("16.00")},
                                                                {"t3", "Exento", D("0")}})
                .json,
            R"([{"id":"t1","nombre":"IVA","porcentaje":"16"},)"
            R"({"id":"t2","nombre":"IVA","porcentaje":"16.00"},)"
            R"({"id":"t3","nombre":"Exento","porcentaje":"0"}])");
  EXPECT_EQ(responder_metodos_pago(std::vector<MetodoPagoConfig>{{"PAGO MOVIL", "BS"}}).json,
            R"([{"nombre":"PAGO MOVIL","moneda":"BS"}])");
  EXPECT_EQ(responder_operadores(
                std::vector<Operador>{{"o1", "Ana", true, 1700000000}, {"o2", "Luis", false, -1}})
                .json,
            R"([{"id":"o1","nombre":"Ana","activo":true,"creadoUnix":1700000000},)"
            R"({"id":"o2","nombre":"Luis","activo":false,"creadoUnix":-1}])");
  EXPECT_EQ(responder_semaforo(semaforo_dto_de(SemaforoStock{5, 20})),
            (Respuesta{true, R"({"rojoMax":5,"amarilloMax":20})"}));
}

// The error takes the same path as in a command: convertir_resultado_jornada makes the JSON
// object, and the responder passes it on with exito false, without writing a shift.
TEST(Responders, FailedCommandAnswersTheErrorObjectOnly) {
  auto fallo = convertir_resultado_jornada(std::unexpected(UIError("sin turno abierto", "x")));
  EXPECT_EQ(responder_jornada(std::move(fallo)),
            (Respuesta{false, R"({"message":"sin turno abierto","diagnosis":"x"})"}));
}

}  // namespace
}  // namespace velmora
