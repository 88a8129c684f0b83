/*
 * Runs `registrar_redondeo` against a test store and reads back what was written. The `registrar`
 * helper plays the caller's part: it locks the store, collects the rounding in a tanda and settles
 * it. The clock is fixed so that the stored time can be compared.
 */
#include "servicios/venta/registrar_redondeo.hpp"

#include <gtest/gtest.h>

#include "base_prueba.hpp"
#include "models/jornada.hpp"
#include "models/reloj.hpp"

namespace velmora {
namespace {

using prueba::D;

class RegistrarRedondeoTest : public ::testing::Test {
 protected:
  std::vector<Redondeo> guardados() {
    // The lock lasts only for this expression, so the helpers can be called one after another; a
    // failed read makes `value()` throw.
    return t_.estado.base_datos->bloquear()->cargar_redondeos(Ledger::kTodos).value();
  }
  std::expected<void, DbError> registrar(const Decimal& vuelto, const Decimal& tasa,
                                         std::optional<std::string> estado) {
    // Held until the tanda is settled, as the function under test requires.
    auto acceso = t_.estado.base_datos->bloquear();
    Tanda tanda;
    if (auto r = registrar_redondeo(*acceso, tanda, "V1", vuelto, tasa, estado,
                                    std::string("PAGO_MOVIL"));
        !r) {
      // The tanda is dropped here without being written.
      return r;
    }
    return acceso->asentar(std::move(tanda));
  }
  void abrir_turno(std::vector<std::string> activos, std::string actual) {
    Jornada j;
    j.id = "J1";
    j.estado = "abierta";
    j.inicioUnix = 1700000000;
    j.operadorInicial = "ana";
    j.operadorActual = std::move(actual);
    j.operadoresActivos = std::move(activos);
    j.tasaInicio = D("40");
    // ASSERT_TRUE leaves only this helper, not the test that called it, and needs a function
    // returning void.
    ASSERT_TRUE(t_.estado.base_datos->bloquear()->guardar_jornada(j).has_value());
  }

  // Declared before the store, so the fixed time is in force while the store is built and until it
  // is destroyed.
  RelojFijo reloj_{1700000500};
  prueba::EstadoAlmacen t_;
};

TEST_F(RegistrarRedondeoTest, OnlyKeptChangeAboveZeroWritesARounding) {
  struct Caso {
    const char* vuelto;
    std::optional<std::string> estado;
  };
  // The state must match exactly, in case and blanks, and the change must be above zero; each case
  // breaks one of the two conditions.
  const Caso casos[] = {
      {"0.40", std::nullopt}, {"0.40", "retenido"}, {"0.40", "PAGADO"},
      {"0.40", "SIN_VUELTO"}, {"0.40", " RETENIDO"}, {"0", "RETENIDO"},
      {"-1", "RETENIDO"},
  };
  for (const auto& c : casos) {
    EXPECT_TRUE(registrar(D(c.vuelto), D("40"), c.estado).has_value());
  }
  // All cases share one store, so a single check at the end covers them.
  EXPECT_TRUE(guardados().empty());
}

TEST_F(RegistrarRedondeoTest, KeptChangeIsStoredWithItsDollarValueAndTheShiftOperators) {
  // The current operator is luis, yet both active ones must be named.
  abrir_turno({"ana", "luis"}, "luis");
  ASSERT_TRUE(registrar(D("0.40"), D("40"), "RETENIDO").has_value());
  const auto r = guardados();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].venta_id, "V1");
  EXPECT_EQ(r[0].monto_bs.texto(), "0.40");
  ASSERT_TRUE(r[0].monto_usd.has_value());
  // 0.40 / 40 = 0.01.
  EXPECT_EQ(r[0].monto_usd->texto(), "0.01");
  EXPECT_EQ(r[0].tasa.texto(), "40");
  EXPECT_EQ(r[0].fecha_unix, 1700000500);
  EXPECT_EQ(r[0].jornada_id, "J1");
  EXPECT_EQ(r[0].operador, "ana, luis");
  EXPECT_EQ(r[0].metodo, "PAGO_MOVIL");
  // A UUID in text form has 36 characters, and a SHA-256 in hexadecimal has 64.
  EXPECT_EQ(r[0].id.size(), 36u);
  EXPECT_EQ(r[0].firma_sha256.size(), 64u);
}

TEST_F(RegistrarRedondeoTest, WithoutActiveOperatorsTheCurrentOneIsNamed) {
  abrir_turno({}, "luis");
  ASSERT_TRUE(registrar(D("5"), D("40"), "RETENIDO").has_value());
  EXPECT_EQ(guardados().at(0).operador, "luis");
}

TEST_F(RegistrarRedondeoTest, ARateOfZeroAndNoShiftLeaveTheOptionalFieldsOut) {
  // The rounding is still written: a missing rate or shift only empties the fields that depend on
  // it.
  ASSERT_TRUE(registrar(D("0.40"), D("0"), "RETENIDO").has_value());
  const auto r = guardados();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].monto_usd.has_value());
  EXPECT_FALSE(r[0].jornada_id.has_value());
  EXPECT_FALSE(r[0].operador.has_value());
}

}  // namespace
}  // namespace velmora
