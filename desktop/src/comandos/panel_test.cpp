/*
 * Stores closed sales, open accounts and products in a test store, runs `datos_panel` on it and
 * compares the JSON answer with figures that follow from those records. Small builders make the
 * records, the `prueba` helpers write them, and the fixture's readers turn the answer back into
 * short texts. Sales are dated back from one fixed instant, so the edges of the 24-hour window do
 * not move between runs. The command refuses without a business and a rate, so both are put in
 * place before any figure is checked. The last test also counts index reads, and for that the
 * store's lists must be filled first.
 */
#include "comandos/panel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "comandos_prueba.hpp"
#include "db/indices_llenado.hpp"
#include "db/tanda.hpp"
#include "decimal_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

constexpr std::int64_t kAhora = 1'700'000'000;

// The quantity is only a view, so its text must outlive the line; the tests pass literals. The
// name is owned because some are built at run time ("P" plus a number).
struct Linea {
  std::string nombre;
  std::string_view cantidad;
};

// A closed direct sale at `cuando` of `usd` dollars (Bs at 36) with `lineas`
// at one dollar each.
Venta venta(std::string id, std::int64_t cuando, std::string_view usd,
            const std::vector<Linea>& lineas = {}) {
  // `usd` is the sale's own total and need not match its lines: s1 below sells for 10 dollars with
  // a single line of 1. The sales figures follow the total, the best sellers follow the lines.
  Venta v = prueba::venta_cerrada(std::move(id), cuando, usd, "36");
  for (const Linea& l : lineas) {
    // The SKU is the same for every line, so best sellers can only be told apart by name.
    v.lineas.agregar(*Sku::nuevo("A1"), *Nombre::nuevo(l.nombre), D(l.cantidad), D("1"), D("36"),
                     "unidad");
  }
  return v;
}

// An open account of `canal` with one line of `usd` dollars.
Venta abierta(std::string id, std::string canal, std::string_view usd,
              std::optional<std::string_view> abonos = std::nullopt) {
  Venta v;
  v.id = std::move(id);
  v.etiqueta = "Cliente";
  v.es_cuenta = true;
  v.estado = EstadoVenta::Abierta;
  v.lineas.agregar(*Sku::nuevo("A1"), *Nombre::nuevo("Harina"), D("1"), D(usd), D("36"), "unidad");
  // A stale stored total: the money owed comes from the lines.
  v.total_usd = D("999");
  v.fecha_apertura_unix = kAhora - 60;
  v.canal = std::move(canal);
  if (abonos) v.abonos_usd = D(*abonos);
  return v;
}

// Leaving `costo` out is not the same as passing "0" in intent, but both make the sales' cost fall
// back to 65 % of the price; only the category's capital keeps a stored 0 as 0.
Producto producto(std::string_view sku, std::string_view precio, std::string_view stock,
                  std::optional<std::string_view> costo = std::nullopt,
                  std::optional<std::string> categoria = std::nullopt) {
  Producto p = prueba::producto(sku, stock);
  p.precio_usd = D(precio);
  if (costo) p.precio_bruto_usd = D(*costo);
  p.categoria_id = std::move(categoria);
  return p;
}

class Panel : public ::testing::Test {
 protected:
  // Runs after both members below are built, so the business is written into a store that already
  // has its rate of 36.
  Panel() { prueba::poner_negocio(*c.estado); }

  JsonValor panel() { return *leer_json(c.ok("datos_panel")); }
  static std::string campo(const JsonValor& v, std::string_view clave) {
    // This `c` hides the fixture's `c`; the function is static and uses only the answer it is
    // given. A missing key gives "(none)", so a test fails on a comparison instead of following a
    // null pointer.
    const JsonValor* c = v.buscar(clave);
    if (c == nullptr) return "(none)";
    if (c->tipo() == JsonValor::Tipo::Booleano) return c->como_booleano() ? "true" : "false";
    return c->como_texto();
  }
  // "nombre=cantidad;" per best seller.
  std::string mejores() {
    std::string texto;
    // Kept in a named value because the loop walks elements inside it; a temporary in the loop's
    // header could be gone before the first pass.
    const JsonValor respuesta = panel();
    for (const JsonValor& t : respuesta.buscar("topProductos")->elementos()) {
      texto += campo(t, "nombre") + "=" + campo(t, "cantidad") + ";";
    }
    return texto;
  }

  // Declared before `c`, so the clock is fixed before the commands' state is built and outlives
  // it.
  RelojFijo reloj{kAhora};
  prueba::Comandos c{prueba::tasa("BCV", "36")};
};

// With both missing, the business is reported first; once it is stored, the same call gets as far
// as the missing rate.
TEST(PanelGuardas, NeedTheBusinessThenARate) {
  prueba::Comandos sin_nada;
  EXPECT_EQ(sin_nada.error("datos_panel"),
            R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})");
  prueba::poner_negocio(*sin_nada.estado);
  EXPECT_EQ(sin_nada.error("datos_panel"),
            R"({"message":"sin tasa BCV vigente","diagnosis":"Actualice la tasa manual o revise la conexion antes de cobrar"})");
}

TEST_F(Panel, AnEmptyStoreAnswersZeros) {
  // No priced product: the cost is the sales x 0.65, still a plain zero.
  EXPECT_EQ(c.ok("datos_panel"),
            R"({"ventas24hUsd":"0","ventas24hBs":"0","tickets24h":0,"totalProductos":0,)"
            R"("valorInventarioUsd":"0","costoTotalUsd":"0","gananciaBrutaUsd":"0",)"
            R"("gananciaNetaUsd":"0","gananciaNetaSinImpUsd":"0","gananciaNetaBs":"0",)"
            R"("criticos":[],"cuentasAbiertas":0,"deudasAbiertas":0,"dineroEnLaCalleUsd":"0",)"
            R"("dineroEnLaCalleBs":"0","topProductos":[],"dineroPorCategoria":[]})");
}

TEST_F(Panel, SalesCostMarginsAndCategoriesOfASmallShop) {
  prueba::poner_categoria(*c.estado, {"cat-beb", "Bebidas"});
  // Stock at sale price: 10 x 4 + 5 x 10 + 2 x 20 = 130. Of the three stocks only this 4 is low
  // enough to be critical.
  prueba::poner_producto(*c.estado, producto("A1", "10", "4", "6", "cat-beb"));
  prueba::poner_producto(*c.estado, producto("B2", "5", "10"));
  // A cost of 0: 65 % of the price in the sales' cost, 0 in its category.
  // Its category id has no record: shown as "General".
  prueba::poner_producto(*c.estado, producto("C3", "2", "20", "0", "cat-x"));
  // All three lines sell one unit, so the order of the best sellers rests on the newer sale s2
  // being read first: B2, C3, then A1. The 2.04 taken off the net profit is 12 % of the 17 sold.
  // Capital shares are cut, not rounded: 24 / 56.5 is 42.47 %, shown as 42.4.
  prueba::poner_venta(*c.estado, venta("s1", kAhora - 100, "10", {{"Producto A1", "1"}}));
  prueba::poner_venta(*c.estado,
                      venta("s2", kAhora - 50, "7", {{"Producto B2", "1"}, {"Producto C3", "1"}}));

  // Sales 17; cost 17 x (6 + 3.25 + 1.3) / 17; gross 6.45; net 6.45 - 2.04.
  // Capital at cost 24 + 32.5 + 0 = 56.5.
  EXPECT_EQ(
      c.ok("datos_panel"),
      R"({"ventas24hUsd":"17","ventas24hBs":"612","tickets24h":2,"totalProductos":3,)"
      R"("valorInventarioUsd":"130","costoTotalUsd":"10.55","gananciaBrutaUsd":"6.45",)"
      R"("gananciaNetaUsd":"4.41","gananciaNetaSinImpUsd":"6.45","gananciaNetaBs":"158.76",)"
      R"("criticos":[{"sku":"A1","nombre":"Producto A1","stock":"4"}],)"
      R"("cuentasAbiertas":0,"deudasAbiertas":0,"dineroEnLaCalleUsd":"0","dineroEnLaCalleBs":"0",)"
      R"("topProductos":[{"nombre":"Producto B2","cantidad":"1","totalUsd":"1"},)"
      R"({"nombre":"Producto C3","cantidad":"1","totalUsd":"1"},)"
      R"({"nombre":"Producto A1","cantidad":"1","totalUsd":"1"}],"dineroPorCategoria":[)"
      R"({"categoriaId":"cat-general","nombre":"General","cantidadProductos":1,"unidadesStock":"10",)"
      R"("dineroBrutoUsd":"32.50","dineroBrutoBs":"1170.00","dineroVentaUsd":"50","dineroVentaBs":"1800",)"
      R"("margenBrutoProyectadoUsd":"17.50","margenBrutoPct":"35.0","porcentajeCapital":"57.5"},)"
      R"({"categoriaId":"cat-beb","nombre":"Bebidas","cantidadProductos":1,"unidadesStock":"4",)"
      R"("dineroBrutoUsd":"24","dineroBrutoBs":"864","dineroVentaUsd":"40","dineroVentaBs":"1440",)"
      R"("margenBrutoProyectadoUsd":"16","margenBrutoPct":"40.0","porcentajeCapital":"42.4"},)"
      R"({"categoriaId":"cat-x","nombre":"General","cantidadProductos":1,"unidadesStock":"20",)"
      R"("dineroBrutoUsd":"0","dineroBrutoBs":"0","dineroVentaUsd":"40","dineroVentaBs":"1440",)"
      R"("margenBrutoProyectadoUsd":"40","margenBrutoPct":"100.0","porcentajeCapital":"0.0"}]})");
}

// Three prices against costs 1.6 make the estimated cost a third of the
// sales times 1.6: a quotient at 28 fractional digits, which the net profit in
// bolivars multiplies by the rate.
TEST(PanelCosto, AnEstimatedCostThatDoesNotTerminateStillGivesThePanel) {
  RelojFijo reloj{kAhora};
  prueba::Comandos c{prueba::tasa("BCV", "36.4567")};
  prueba::poner_negocio(*c.estado);
  prueba::poner_producto(*c.estado, producto("P1", "1.00", "5", "0.50"));
  prueba::poner_producto(*c.estado, producto("P2", "1.00", "5", "0.50"));
  prueba::poner_producto(*c.estado, producto("P3", "1.00", "5", "0.60"));
  prueba::poner_venta(*c.estado, venta("v1", kAhora - 60, "250.00"));
  const JsonValor p = *leer_json(c.ok("datos_panel"));
  EXPECT_EQ(p.buscar("costoTotalUsd")->como_texto(), "133.33333333333333333333333333");
  // Gross is 250 - 133.33... = 116.66..., less 12 % of 250 (30) leaves 86.66..., and times 36.4567
  // that is 3159.580666... Only the leading digits are compared, as the tail depends on where the
  // quotient was cut.
  EXPECT_TRUE(p.buscar("gananciaNetaBs")->como_texto().starts_with("3159.580666666"))
      << p.buscar("gananciaNetaBs")->como_texto();
}

TEST_F(Panel, OnlyClosedSalesOfTheLast24HoursAreTickets) {
  // Exactly 86400 seconds old still counts; one second more, in the next sale, does not.
  prueba::poner_venta(*c.estado, venta("justo", kAhora - 86400, "3"));
  prueba::poner_venta(*c.estado, venta("tarde", kAhora - 86401, "100"));
  prueba::poner_venta(*c.estado, abierta("cuenta", "activa", "50"));
  // A credit balance is change owed to a customer, not a sale.
  Venta saldo = venta("saldo", kAhora - 10, "0");
  saldo.canal = "saldo_a_favor";
  saldo.pagos.push_back(PagoVenta{"SALDO.A_FAVOR", "USD", D("2"), D("72"), D("36"), "c9"});
  prueba::poner_venta(*c.estado, saldo);

  const JsonValor p = panel();
  // The credit balance has a total of 0, so the dollars would be 3 even if it were counted; only
  // this count shows that it was left out.
  EXPECT_EQ(campo(p, "tickets24h"), "1");
  EXPECT_EQ(campo(p, "ventas24hUsd"), "3");
  EXPECT_EQ(campo(p, "cuentasAbiertas"), "1");
}

TEST_F(Panel, BestSellersByQuantityThenFirstAppearance) {
  // Six names for a list of five: N5 drops out with the lowest quantity, and the three that tie at
  // 3 keep the order of their lines.
  prueba::poner_venta(*c.estado, venta("s1", kAhora - 10, "24",
                                       {{"N1", "5"}, {"N2", "3"}, {"N3", "3"}, {"N4", "9"},
                                        {"N5", "1"}, {"N6", "3"}}));
  EXPECT_EQ(mejores(), "N4=9;N1=5;N2=3;N3=3;N6=3;");
}

TEST_F(Panel, BestSellersSumExactNamesOfTheFirst32) {
  // Newest first: the names of s2 come first.
  prueba::poner_venta(*c.estado, venta("s2", kAhora - 10, "2", {{"Harina", "2"}, {"harina", "1"}}));
  prueba::poner_venta(*c.estado, venta("s1", kAhora - 20, "2", {{"Harina", "1.5"}}));
  EXPECT_EQ(mejores(), "Harina=3.5;harina=1;");
  // Each with the dollars its lines brought in, at a dollar a unit.
  const JsonValor harina = panel().buscar("topProductos")->elementos().at(0);
  EXPECT_EQ(campo(harina, "totalUsd"), "3.5");

  std::vector<Linea> muchas;
  for (int i = 0; i < 30; ++i) muchas.push_back({"P" + std::to_string(i), "1"});
  muchas.push_back({"Ultimo", "100"});  // the 33rd name
  // Older than s1 and s2, so its names come after theirs: Harina and harina, then P0 to P29, make
  // 32. "Ultimo" is the 33rd and is left out although its 100 units would put it first.
  prueba::poner_venta(*c.estado, venta("s0", kAhora - 30, "130", muchas));
  EXPECT_EQ(mejores(), "Harina=3.5;harina=1;P0=1;P1=1;P2=1;");
}

TEST_F(Panel, CriticalStockIsAtMostFive) {
  prueba::poner_producto(*c.estado, producto("J1", "1", "5"));
  prueba::poner_producto(*c.estado, producto("J2", "1", "5.01"));
  // Two-digit numbers keep the SKUs' text order equal to their numeric order. J1 and these 20 are
  // critical, but the list stops at 16 entries, K24 the last. It goes by SKU and not by scarcity:
  // J1 with 5 left comes before those with none.
  for (int i = 0; i < 20; ++i) {
    prueba::poner_producto(*c.estado, producto("K" + std::to_string(10 + i), "1", "0"));
  }
  std::string skus;
  const JsonValor respuesta = panel();
  for (const JsonValor& k : respuesta.buscar("criticos")->elementos()) skus += campo(k, "sku") + ";";
  EXPECT_EQ(skus, "J1;K10;K11;K12;K13;K14;K15;K16;K17;K18;K19;K20;K21;K22;K23;K24;");
}

TEST_F(Panel, MoneyInTheStreetIsWhatOpenDebtsStillOwe) {
  // Owes 8 - 3 = 5, which is the whole sum, 180 Bs at 36. If the next debt's overpayment of 2 were
  // set against it, the total would be 3.
  prueba::poner_venta(*c.estado, abierta("d1", "deuda", "8", "3"));
  prueba::poner_venta(*c.estado, abierta("d2", "deuda", "10", "12"));  // overpaid: owes nothing
  prueba::poner_venta(*c.estado, abierta("m1", "activa", "4"));        // not a debt
  const JsonValor p = panel();
  EXPECT_EQ(campo(p, "cuentasAbiertas"), "3");
  EXPECT_EQ(campo(p, "deudasAbiertas"), "2");
  EXPECT_EQ(campo(p, "dineroEnLaCalleUsd"), "5");
  EXPECT_EQ(campo(p, "dineroEnLaCalleBs"), "180");
}

// The store keeps the open accounts' totals: once its lists are complete the
// dashboard's account figures and the shift's close read the same few entries
// whether there are ten open accounts or a thousand.
TEST(PanelCuentas, AccountFiguresReadTheSameEntriesWhateverTheNumberOfAccounts) {
  RelojFijo reloj{kAhora};
  std::vector<std::uint64_t> leidas;
  for (const int n : {10, 1000}) {
    SCOPED_TRACE(n);
    prueba::Comandos c{prueba::tasa("BCV", "36")};
    prueba::poner_negocio(*c.estado);
    {
      // The access lives only in this block, so the store is released before the filling and the
      // commands below lock it themselves.
      auto acceso = c.estado->base_datos->bloquear();
      Tanda tanda;
      for (int i = 0; i < n; ++i) {
        // One in three a debt owing 1.5, the rest tabs.
        Venta v = i % 3 == 0 ? abierta("d" + std::to_string(i), "deuda", "2", "0.5")
                             : abierta("m" + std::to_string(i), "activa", "4");
        ASSERT_TRUE(acceso->guardar_venta(std::move(v), tanda).has_value());
      }
      ASSERT_TRUE(acceso->asentar(std::move(tanda)).has_value());
    }
    // Filled before the counter is first read, so the cost of making the lists, which grows with
    // the accounts, stays out of the comparison.
    ASSERT_EQ(llenar_indices_ventas(*c.estado->base_datos), Ledger::PasoResumen::Completo);
    const auto leidas_ahora = [&] {
      return c.estado->base_datos->bloquear()->entradas_leidas_indices();
    };
    const std::uint64_t antes = leidas_ahora();
    const JsonValor p = *leer_json(c.ok("datos_panel"));
    // Debts are the multiples of 3 from 0 to n - 1, so the division rounds up: 4 of 10 (0, 3, 6,
    // 9) and 334 of 1000.
    const int deudas = (n + 2) / 3;
    EXPECT_EQ(p.buscar("cuentasAbiertas")->como_texto(), std::to_string(n));
    EXPECT_EQ(p.buscar("deudasAbiertas")->como_texto(), std::to_string(deudas));
    EXPECT_EQ(p.buscar("dineroEnLaCalleUsd")->como_texto(), (*D("1.5").multiplicar(
                                                                  Decimal::desde_entero(deudas)))
                                                                .texto());
    // Closing the shift is refused while tabs are open, and its message counts those alone: 10
    // accounts with 4 debts give 6.
    EXPECT_NE(c.error("cerrar_jornada", "{}").find(fmt::format("{} cuentas activas abiertas",
                                                               n - deudas)),
              std::string::npos);
    // Covers the dashboard and the refused close together, since both ran after `antes` was taken.
    leidas.push_back(leidas_ahora() - antes);
  }
  EXPECT_EQ(leidas[0], leidas[1]);
}

}  // namespace
}  // namespace velmora
