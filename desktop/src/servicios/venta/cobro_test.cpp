/*
 * Tests the money check, the change written onto a sale and the sale's addition to the open shift.
 * The first three tests call functions that need no store; the last two hold the store's lock for
 * their whole length and add sales to a saved shift. Amounts sit on the edges of the one-cent
 * tolerance and of the shift's upper bound, where a wrong comparison would show.
 */
#include "servicios/venta/cobro.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base_prueba.hpp"
#include "models/jornada.hpp"
#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

TEST(Cobro, TheAmountReceivedMayFallShortByOneCentAndNothingReceivedIsNeverShort) {
  struct Caso {
    const char *recibido, *total, *vuelto;  // vuelto nullptr: short
  };
  // At 999.99 the shortfall is 0.01, which is not above the tolerance, so the change is -0.01; at
  // 999.98 it is 0.02 and refused. 0 and -5 return zero before any subtraction.
  const Caso casos[] = {
      {"1000", "1000", "0"},         {"999.995", "1000", "-0.005"}, {"999.99", "1000", "-0.01"},
      {"999.98", "1000", nullptr},   {"1200", "1000", "200"},       {"0", "1000", "0"},
      {"-5", "1000", "0"},
  };
  for (const Caso& c : casos) {
    auto v = vuelto_de(D(c.recibido), D(c.total));
    if (c.vuelto == nullptr) {
      ASSERT_FALSE(v.has_value()) << c.recibido;
      EXPECT_EQ(texto_db_error(v.error()),
                std::string("violacion de negocio: pago insuficiente: requerido ") + c.total +
                    ", recibido " + c.recibido);
    } else {
      ASSERT_TRUE(v.has_value()) << c.recibido;
      EXPECT_EQ(*v, D(c.vuelto)) << c.recibido;
    }
  }
}

TEST(Cobro, TheChangeSettlementIsTheDefaultOrThePagesAsSent) {
  Venta v;
  ASSERT_TRUE(asentar_vuelto(v, D("25"), std::nullopt).has_value());
  EXPECT_EQ(v.estado_vuelto, "PAGADO");
  // A change below zero counts as no change in the state, yet the figure is stored as it came, not
  // raised to zero.
  ASSERT_TRUE(asentar_vuelto(v, D("-0.005"), std::nullopt).has_value());
  EXPECT_EQ(v.estado_vuelto, "SIN_VUELTO");
  EXPECT_EQ(v.vuelto_bs, D("-0.005"));

  // The "99" is the page's amount in bolivars, which is ignored: the sale keeps the 25 passed in.
  // " 0,5 " is read despite its spaces and comma, while "abc" is no number and leaves the rate
  // empty without failing.
  ResolucionVueltoDto r{"RETENIDO", "BS.EFEC.", "99", " 0,5 ", "abc"};
  ASSERT_TRUE(asentar_vuelto(v, D("25"), r).has_value());
  EXPECT_EQ(v.estado_vuelto, "RETENIDO");
  EXPECT_EQ(v.metodo_vuelto, "BS.EFEC.");
  EXPECT_EQ(v.monto_vuelto_usd, D("0.5"));
  EXPECT_FALSE(v.tasa_vuelto.has_value());
  EXPECT_EQ(v.vuelto_bs, D("25"));
}

TEST(Cobro, AChangeStateIsOneTheShiftCounts) {
  // States are compared exactly, so another case, a trailing space or an empty text is refused.
  for (const char* estado : {"retenido", "Pagado", "PAGADO ", "NaN", "", "SALDO_A_FAVOR"}) {
    Venta v;
    // Values set beforehand show that a refusal leaves the sale untouched: asentar_vuelto makes
    // all its checks before its first assignment.
    v.vuelto_bs = D("7");
    v.estado_vuelto = "PAGADO";
    ResolucionVueltoDto r{estado, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    auto hecho = asentar_vuelto(v, D("25"), r);
    ASSERT_FALSE(hecho.has_value()) << estado;
    EXPECT_EQ(hecho.error(), UIError("pago invalido",
                                     "El estado del vuelto debe ser PAGADO, RETENIDO o SIN_VUELTO"));
    EXPECT_EQ(v.vuelto_bs, D("7")) << estado;
    EXPECT_EQ(v.estado_vuelto, "PAGADO") << estado;
  }
}

TEST(Cobro, ASaleIsAddedToTheOpenShiftOnly) {
  prueba::EstadoAlmacen t;
  auto acceso = t.estado.base_datos->bloquear();
  // Each sale added as an operation of its own.
  const auto sumar_a_jornada = [](const Ledger& ledger, const Venta& venta) {
    // A new batch for each sale, settled at once, so the next call reads a shift that already
    // includes the one before.
    Tanda tanda;
    if (auto r = velmora::sumar_a_jornada(ledger, tanda, venta); !r) return r;
    return ledger.asentar(std::move(tanda));
  };
  Venta v;
  v.total_usd = D("20");
  // A whole total leaves no cents to round, so the shift takes the change from vuelto_bs as it
  // stands.
  v.total_bs = D("1000");
  v.vuelto_bs = D("200");
  v.estado_vuelto = "RETENIDO";
  v.canal = "deuda";
  // No shift: nothing, no error.
  ASSERT_TRUE(sumar_a_jornada(*acceso, v).has_value());

  Jornada j;
  j.id = "J1";
  j.estado = "abierta";
  j.inicioUnix = 1700000000;
  j.operadorActual = "Ana";
  ASSERT_TRUE(acceso->guardar_jornada(j).has_value());
  ASSERT_TRUE(sumar_a_jornada(*acceso, v).has_value());
  v.canal = "venta";
  v.estado_vuelto = "PAGADO";
  v.vuelto_bs = D("-0.01");  // within the tolerance: never handed out
  ASSERT_TRUE(sumar_a_jornada(*acceso, v).has_value());
  const Jornada leida = **acceso->cargar_jornada_abierta();
  EXPECT_EQ(leida.ventasTotalUsd, D("40"));
  EXPECT_EQ(leida.ventasTotalBs, D("2000"));
  // Both sales count as tickets and add 20 and 1000 each, but just the first, with canal "deuda",
  // adds to the debts settled. Its 200 stays under kept change; the second's -0.01 is counted as
  // zero, so the change paid out does not go below zero.
  EXPECT_EQ(leida.ticketsEmitidos, 2u);
  EXPECT_EQ(leida.deudasLiquidadasUsd, D("20"));
  EXPECT_EQ(leida.vueltoRetenidoBs, D("200"));
  EXPECT_EQ(leida.vueltoPagadoBs, D("0"));
}

// No total of the shift goes beyond the amounts' bound: its close and the
// panel sum its figures again.
TEST(Cobro, AShiftTotalBeyondTheBoundIsRefusedWithNothingCollected) {
  prueba::EstadoAlmacen t;
  auto acceso = t.estado.base_datos->bloquear();
  Jornada j;
  j.id = "J1";
  j.estado = "abierta";
  j.inicioUnix = 1700000000;
  // Each total starts one unit below 1000000000000, so a case can push a single total over while
  // the others stay within.
  j.ventasTotalUsd = D("999999999999");
  j.ventasTotalBs = D("999999999999");
  j.vueltoPagadoBs = D("999999999999");
  ASSERT_TRUE(acceso->guardar_jornada(j).has_value());
  struct Caso {
    std::string usd, bs, vuelto;
    bool cabe;
  };
  // Adding 1 reaches 1000000000000 exactly and is accepted; adding 1.01 passes it by a cent and is
  // refused. The first three cases test dollars, bolivars and change paid out in turn.
  const Caso casos[] = {
      {"2", "0", "0", false},
      {"0", "1.01", "0", false},
      {"0", "0", "1.5", false},
      {"1", "1", "1", true},
  };
  for (const Caso& c : casos) {
    Venta v;
    v.total_usd = D(c.usd);
    v.total_bs = D(c.bs);
    v.vuelto_bs = D(c.vuelto);
    v.estado_vuelto = "PAGADO";
    // The batch is never settled, so each case starts from the shift as first saved, not from the
    // sums of the case before.
    Tanda tanda;
    EXPECT_EQ(sumar_a_jornada(*acceso, tanda, v).has_value(), c.cabe) << c.usd << c.bs << c.vuelto;
  }
}

}  // namespace
}  // namespace velmora
