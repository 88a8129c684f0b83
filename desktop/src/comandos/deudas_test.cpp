/*
 * Runs `buscar_deudas` and `detalle_deuda` over a store that each test fills itself, and compares
 * their JSON answers. A test saves records with `prueba::poner_venta`, runs the command, and reads
 * the groups through `buscar` and `nombres`. Several tests search more than once on purpose: the
 * first search leaves its rows in `EstadoCuentas::deudas`, and a later one shows what became of
 * them after a save, a removal or a moved generation. One test builds its own stores, of two
 * sizes, and compares how many index entries a search reads in each.
 */
#include "comandos/deudas.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "comandos_prueba.hpp"
#include "cuentas_prueba.hpp"
#include "db/generacion_deudas.hpp"
#include "db/indices_llenado.hpp"
#include "db/tanda.hpp"
#include "decimal_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

constexpr std::int64_t kAhora = 1'700'000'000;  // 14/11/2023 18:13 at UTC-4

// A debt of `etiqueta` opened at `apertura` with one line of `usd` dollars;
// settled at `cierre` (with `usd` still due) when `cierre` is above 0.
Venta deuda(std::string id, std::string etiqueta, std::int64_t apertura, std::string_view usd,
            std::int64_t cierre = 0, std::string canal = "deuda") {
  // `canal` is the last parameter here so that a test can leave it out; `prueba::cuenta` takes it
  // third.
  return prueba::cuenta(std::move(id), std::move(etiqueta), std::move(canal), apertura, usd, cierre);
}

class Deudas : public ::testing::Test {
 protected:
  // The members are built before this body runs, `reloj` ahead of `c`, so the clock already stands
  // at `kAhora` when the business is stored.
  Deudas() { prueba::poner_negocio(*c.estado); }

  JsonValor buscar(std::string_view argumentos = "{}") {
    return *leer_json(c.ok("buscar_deudas", argumentos));
  }
  // Joins the group names in answer order, each closed by ";", so that one comparison checks
  // order, number and exact spelling, leading blanks included.
  static std::string nombres(const JsonValor& b) {
    std::string texto;
    for (const JsonValor& g : b.buscar("grupos")->elementos()) texto += g.buscar("nombre")->como_texto() + ";";
    return texto;
  }

  RelojFijo reloj{kAhora};
  prueba::Comandos c;
};

TEST_F(Deudas, AnEmptyStoreAnswersAnEmptyFirstPage) {
  EXPECT_EQ(c.ok("buscar_deudas"),
            R"({"totalGrupos":0,"totalDeudas":0,"pagina":1,"porPagina":50,"grupos":[]})");
}

TEST_F(Deudas, ANameWrittenAnotherWayIsTheSameDebtor) {
  prueba::poner_venta(*c.estado, deuda("d1", "Taller Norte", kAhora - 500, "10", kAhora - 100));
  prueba::poner_venta(*c.estado, deuda("d2", " taller nórte", kAhora - 300, "4.50"));
  prueba::poner_venta(*c.estado, deuda("d3", "Bodega Sur", kAhora - 50, "1"));
  // Accounts of another canal and direct sales are no debts.
  prueba::poner_venta(*c.estado, deuda("d4", "Mesa 4", kAhora - 10, "7", 0, "mesa"));

  // d1 and d2 fall into one group, d3 makes the other: two groups, three debts.
  const JsonValor b = buscar();
  EXPECT_EQ(b.buscar("totalGrupos")->como_texto(), "2");
  EXPECT_EQ(b.buscar("totalDeudas")->como_texto(), "3");
  // Equal open counts: the newest group first.
  EXPECT_EQ(nombres(b), "Bodega Sur; taller nórte;");
  const JsonValor& taller = b.buscar("grupos")->elementos()[1];
  // The balance is that of d2 alone, as d1 is settled; the historic sum takes both, 10 + 4.50 =
  // 14.50. The latest time is d1's settlement at -100, which is later than d2's opening at -300.
  EXPECT_EQ(taller.buscar("abiertas")->como_texto(), "1");
  EXPECT_EQ(taller.buscar("saldoUsd")->como_texto(), "4.50");
  EXPECT_EQ(taller.buscar("historicoUsd")->como_texto(), "14.50");
  EXPECT_EQ(taller.buscar("ultimaUnix")->como_texto(), std::to_string(kAhora - 100));
  const auto& items = taller.buscar("deudas")->elementos();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].buscar("id")->como_texto(), "d2");  // open first
  EXPECT_TRUE(items[0].buscar("cierreUnix")->es_nulo());
  EXPECT_EQ(items[1].buscar("cierreUnix")->como_texto(), std::to_string(kAhora - 100));

  // The text is compared without case or accents, while the group keeps the name as it was typed
  // in d2.
  EXPECT_EQ(nombres(buscar(R"({"texto":"NORTE"})")), " taller nórte;");
  EXPECT_EQ(buscar(R"({"situacion":"abierta"})").buscar("totalDeudas")->como_texto(), "2");
  EXPECT_EQ(buscar(R"({"situacion":"liquidada"})").buscar("totalDeudas")->como_texto(), "1");
  // An unknown situation filters nothing.
  EXPECT_EQ(buscar(R"({"situacion":"otra"})").buscar("totalDeudas")->como_texto(), "3");
  // Settled today: the open debts have no settlement time.
  EXPECT_EQ(buscar(R"({"campoFecha":"liquidacion","preset":"hoy"})").buscar("totalDeudas")->como_texto(), "1");
  // 1699999600 is `kAhora` - 400: d1, opened at -500, is inside, and d2 (-300) and d3 (-50) are
  // past the end.
  EXPECT_EQ(buscar(R"({"preset":"rango","hastaUnix":1699999600})").buscar("totalDeudas")->como_texto(), "1");
  // Without a preset the bound is ignored: it lies after every opening, yet the three debts are
  // answered.
  EXPECT_EQ(buscar(R"({"desdeUnix":1800000000})").buscar("totalDeudas")->como_texto(), "3");
}

TEST_F(Deudas, PagesHoldFiftyDebtors) {
  for (int i = 0; i < 120; ++i) {
    prueba::poner_venta(*c.estado, deuda("d" + std::to_string(i), "Cliente " + std::to_string(i),
                                         kAhora - i, "1"));
  }
  // With 120 debtors, page 3 starts after the first 100 and holds the remaining 20.
  EXPECT_EQ(buscar(R"({"pagina":3})").buscar("grupos")->elementos().size(), 20u);
  EXPECT_EQ(buscar(R"({"pagina":0})").buscar("pagina")->como_texto(), "1");
  // The largest page number a 32-bit field takes is echoed as asked, with no groups and the full
  // total. Page numbers are not capped here, unlike in `buscar_historial`.
  const JsonValor lejos = buscar(R"({"pagina":4294967295})");
  EXPECT_TRUE(lejos.buscar("grupos")->elementos().empty());
  EXPECT_EQ(lejos.buscar("totalGrupos")->como_texto(), "120");
  EXPECT_EQ(lejos.buscar("pagina")->como_texto(), "4294967295");
}

TEST_F(Deudas, AChangedDebtRebuildsTheCachedRows) {
  Venta d = prueba::poner_venta(*c.estado, deuda("d1", "Taller", kAhora - 10, "10"));
  // This first search fills the cache. The generation is not advanced by hand afterwards, so the
  // save itself has to make the kept rows outdated; 10 - 4 leaves 6.
  EXPECT_EQ(buscar().buscar("grupos")->elementos()[0].buscar("saldoUsd")->como_texto(), "10");
  d.abonos_usd = D("4");
  prueba::poner_venta(*c.estado, d);
  EXPECT_EQ(buscar().buscar("grupos")->elementos()[0].buscar("saldoUsd")->como_texto(), "6");
}

// After the generation moved the rows are made again from the sales summary,
// and while no debt record changed the list kept is answered as it was.
TEST_F(Deudas, AMovedGenerationKeepsTheRowsOfUnchangedDebts) {
  Venta d1 = prueba::poner_venta(*c.estado, deuda("d1", "Taller", kAhora - 10, "10"));
  prueba::poner_venta(*c.estado, deuda("d2", "Bodega", kAhora - 20, "3", kAhora - 5));
  const std::string primera = c.ok("buscar_deudas");
  // Gives the address of the kept list, read anew from the cache at each call. An equal address
  // means that the list was answered again as it was, which equal JSON alone would not show.
  const auto filas = [&] { return c.estado->cuentas->deudas.cache->filas.get(); };
  const auto* guardadas = filas();

  avanzar_generacion_deudas();
  EXPECT_EQ(c.ok("buscar_deudas"), primera);
  EXPECT_EQ(filas(), guardadas);

  // A sale that is no debt changes no debt row.
  Venta directa = deuda("v1", "", kAhora - 5, "2", kAhora - 5, "venta");
  // Clearing `es_cuenta` turns the record into a direct sale.
  directa.es_cuenta = false;
  prueba::poner_venta(*c.estado, directa);
  avanzar_generacion_deudas();
  EXPECT_EQ(c.ok("buscar_deudas"), primera);
  EXPECT_EQ(filas(), guardadas);

  // A part payment on one debt: its row is made again, the other kept.
  d1.abonos_usd = D("4");
  prueba::poner_venta(*c.estado, d1);
  const JsonValor b = buscar();
  EXPECT_NE(filas(), guardadas);
  // Taller comes first for its open debt, although Bodega's settlement at -5 is later than
  // Taller's opening at -10: the number of open debts is compared before the time.
  EXPECT_EQ(nombres(b), "Taller;Bodega;");
  EXPECT_EQ(b.buscar("grupos")->elementos()[0].buscar("saldoUsd")->como_texto(), "6");
  EXPECT_EQ(b.buscar("grupos")->elementos()[1].buscar("historicoUsd")->como_texto(), "3");

  // A debt removed leaves the list.
  {
    // The block ends the hold on the store before the search below needs it.
    auto acceso = c.estado->base_datos->bloquear();
    ASSERT_TRUE(acceso->quitar_venta("d2").has_value());
  }
  avanzar_generacion_deudas();
  EXPECT_EQ(nombres(buscar()), "Taller;");
}

// With the store's lists complete, a search after one debt changed reads
// the rows of the sales written since, not every debt: as many entries for a
// thousand debts as for ten, and the same answer as rows read afresh.
TEST(DeudasLeidas, AfterAChangeTheSearchReadsTheChangedSaleNotEveryDebt) {
  RelojFijo reloj{kAhora};
  std::vector<std::uint64_t> leidas;
  // Each size adds one count to `leidas`: the tens' first, then the thousands'.
  for (const int n : {10, 1000}) {
    SCOPED_TRACE(n);
    prueba::Comandos c;
    prueba::poner_negocio(*c.estado);
    std::vector<Venta> guardadas;
    {
      // The debts are gathered in one `Tanda` and stored together by `asentar`.
      auto acceso = c.estado->base_datos->bloquear();
      Tanda tanda;
      for (int i = 0; i < n; ++i) {
        // Every third debt settled; names shared by pairs.
        auto v = acceso->guardar_venta(
            deuda(fmt::format("d{:04}", i), fmt::format("Cliente {}", i / 2), kAhora - 1000 + i,
                  "10", i % 3 == 0 ? kAhora - 10 : 0),
            tanda);
        ASSERT_TRUE(v.has_value());
        guardadas.push_back(std::move(*v));
      }
      ASSERT_TRUE(acceso->asentar(std::move(tanda)).has_value());
    }
    // The lists must be complete before anything is counted, since the equal counts below are
    // promised only for that state.
    ASSERT_EQ(llenar_indices_ventas(*c.estado->base_datos), Ledger::PasoResumen::Completo);
    (void)c.ok("buscar_deudas");
    // The counter only grows, so the cost of one search is the difference between a reading before
    // it and one after it.
    const auto leidas_ahora = [&] {
      return c.estado->base_datos->bloquear()->entradas_leidas_indices();
    };
    // A part payment on one debt, a new debt, one removed.
    Venta& d = guardadas[static_cast<std::size_t>(n / 2 + 1)];
    // `d` is entry 6 of the ten or entry 501 of the thousand. Both numbers divide by three, so
    // both runs change a settled debt.
    d.abonos_usd = D("4");
    prueba::poner_venta(*c.estado, d);
    prueba::poner_venta(*c.estado, deuda("d-nueva", "Cliente 0", kAhora - 999, "2.5"));
    {
      auto acceso = c.estado->base_datos->bloquear();
      ASSERT_TRUE(acceso->quitar_venta("d0001").has_value());
    }
    avanzar_generacion_deudas();
    // Taken after the three changes, so that the entries read while making them are not charged to
    // the search.
    const std::uint64_t antes = leidas_ahora();
    const std::string movida = c.ok("buscar_deudas", R"({"texto":"cliente"})");
    leidas.push_back(leidas_ahora() - antes);
    // Dropping the cache makes the next search build its rows from the store; an equal answer
    // shows that no outdated row was reused. It has to follow the measured search.
    c.estado->cuentas->deudas.cache.reset();
    EXPECT_EQ(movida, c.ok("buscar_deudas", R"({"texto":"cliente"})"));
  }
  EXPECT_EQ(leidas[0], leidas[1]);
}

TEST_F(Deudas, TheDetailAnswersAnyRecord) {
  Venta directa = deuda("v1", "", kAhora - 5, "2.50", kAhora - 5, "venta");
  // A direct sale, which the debt search would leave out, is still found by its id. Its balance is
  // 0 with no part payments, because it is closed.
  directa.es_cuenta = false;
  directa.pagos.push_back(PagoVenta{"PAGO MOVIL", "BS", D("2.50"), D("91.25"), D("36.5"), std::nullopt});
  directa.estado_vuelto = "SIN_VUELTO";
  prueba::poner_venta(*c.estado, directa);
  EXPECT_EQ(c.ok("detalle_deuda", R"({"ventaId":"v1"})"),
            R"({"id":"v1","nombre":"","abierta":false,"aperturaUnix":1699999995,"cierreUnix":1699999995,)"
            R"("totalUsd":"2.50","abonosUsd":"0","abonosBs":"0","saldoUsd":"0","nota":null,)"
            R"("lineas":[{"sku":"A1","nombre":"Harina","cantidad":"1","precioUsd":"2.50","subtotalUsd":"2.50"}],)"
            R"("pagos":[{"metodo":"PAGO MOVIL","moneda":"BS","montoUsd":"2.50","montoBs":"91.25","tasaCambio":"36.5","referencia":null}],)"
            R"("estadoVuelto":"SIN_VUELTO"})");

  // An open account: the balance is 3 - 1 = 2. The missing settlement time and note are written as
  // null, whereas `pagos` and `estadoVuelto` are left out of the answer.
  Venta abierta = deuda("c1", "Mesa 2", kAhora - 60, "3", 0, "mesa");
  abierta.abonos_usd = D("1");
  prueba::poner_venta(*c.estado, abierta);
  EXPECT_EQ(c.ok("detalle_deuda", R"({"ventaId":"c1"})"),
            R"({"id":"c1","nombre":"Mesa 2","abierta":true,"aperturaUnix":1699999940,"cierreUnix":null,)"
            R"("totalUsd":"3","abonosUsd":"1","abonosBs":"0","saldoUsd":"2","nota":null,)"
            R"("lineas":[{"sku":"A1","nombre":"Harina","cantidad":"1","precioUsd":"3","subtotalUsd":"3"}]})");

  EXPECT_EQ(c.error("detalle_deuda", R"({"ventaId":"nada"})"),
            R"({"message":"registro inexistente","diagnosis":"No se encontro el registro"})");
}

}  // namespace
}  // namespace velmora
