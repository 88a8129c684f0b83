/*
 * Tests `buscar_historial` through its JSON answers: row order, paging, filters, the cashier of
 * each row, the debtor summary and the work a search does. The fixture sets up the business under
 * a fixed clock; tests save sales, accounts and shifts at offsets from `kAhora` or at small
 * absolute times, then compare rows through `ids` or single members through `campo`. The later
 * tests also run the search over the history's blocks, once `llenar_historial_bloques` has
 * completed them, and require the answer that the plain walk gives.
 */
#include "comandos/historial.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comandos_prueba.hpp"
#include "cuentas_prueba.hpp"
#include "db/historial_llenado.hpp"
#include "decimal_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::cuenta;
using prueba::D;

constexpr std::int64_t kAhora = 1'700'000'000;  // 14/11/2023 18:13 at UTC-4

// A direct sale of `usd` dollars made at `cuando`.
Venta directa(std::string id, std::int64_t cuando, std::string_view usd = "2") {
  // The sale gets one unit priced at its own total, so lines and total agree. It carries no
  // payments; a test that needs a method adds them.
  Venta v = prueba::venta_cerrada(std::move(id), cuando, usd, "36.5");
  v.lineas.agregar(*Sku::nuevo("A1"), *Nombre::nuevo("Harina"), D("1"), D(usd), D("36.5"), "unidad");
  return v;
}

Venta saldo_a_favor(std::string id, std::int64_t cuando) {
  Venta v = directa(std::move(id), cuando, "0");
  v.lineas = {};
  v.canal = "saldo_a_favor";
  v.pagos.push_back(PagoVenta{"SALDO.A_FAVOR", "USD", D("1.5"), D("54.75"), D("36.5"), "c1"});
  return v;
}

class Historial : public ::testing::Test {
 protected:
  // `reloj` and `c` are already built here, in that order, so the business is stored under the
  // fixed clock.
  Historial() { prueba::poner_negocio(*c.estado); }

  JsonValor buscar(std::string_view argumentos = "{}") {
    return *leer_json(c.ok("buscar_historial", argumentos));
  }
  // The ids of the answer's rows, in order, each followed by ";".
  std::string ids(std::string_view argumentos = "{}") {
    std::string texto;
    // The answer is kept in a local because the loop runs over a reference into it; a temporary
    // inside the loop's range could be gone before the first pass.
    const JsonValor respuesta = buscar(argumentos);
    for (const JsonValor& i : respuesta.buscar("items")->elementos()) {
      texto += i.buscar("id")->como_texto() + ";";
    }
    return texto;
  }
  // Tells a missing member, "(none)", from an empty one, and gives booleans and numbers as text so
  // that one kind of comparison serves all of them.
  static std::string campo(const JsonValor& v, std::string_view clave) {
    const JsonValor* c = v.buscar(clave);
    if (c == nullptr) return "(none)";
    if (c->tipo() == JsonValor::Tipo::Booleano) return c->como_booleano() ? "true" : "false";
    return c->como_texto();
  }

  RelojFijo reloj{kAhora};
  prueba::Comandos c;
};

TEST_F(Historial, NeedsTheBusinessSetUp) {
  // A second environment without `poner_negocio`; the fixture's own `c` is already set up.
  prueba::Comandos sin_negocio;
  EXPECT_EQ(sin_negocio.error("buscar_historial"),
            R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})");
}

TEST_F(Historial, AnswersTheRowsNewestFirstWithTheirCashier) {
  prueba::poner_turno(*c.estado);  // Ana, open since kAhora
  Venta v = directa("v1", kAhora + 60, "2");
  v.pagos.push_back(PagoVenta{"EFECTIVO", "BS", D("2"), D("73"), D("36.5"), std::nullopt});
  // A payment of zero still puts its method in the row's `metodos`.
  v.pagos.push_back(PagoVenta{"PAGO MOVIL", "BS", D("0"), D("0"), D("36.5"), std::nullopt});
  prueba::poner_venta(*c.estado, v);
  prueba::poner_venta(*c.estado, cuenta("c1", "Mesa 2", "activa", kAhora + 30, "3"));
  // Before the shift: nobody on duty; a label of blanks is no label.
  prueba::poner_venta(*c.estado, cuenta("c0", "  ", "activa", kAhora - 90, "1", kAhora - 50));

  // The rows follow +60, +30 and -50, where the last is c0's settlement and not its opening at
  // -90. Bolivars are dollars x 36.5, so 3 gives 109.5. Members without a value, such as c1's
  // `cierreUnix` or c0's `etiqueta` and `operador`, are left out rather than written as null.
  EXPECT_EQ(
      c.ok("buscar_historial"),
      R"({"total":3,"pagina":1,"porPagina":50,"limiteAlcanzado":false,"items":[)"
      R"({"id":"v1","canal":"venta_directa","operador":"Ana","abierta":false,"aperturaUnix":1700000060,)"
      R"("cierreUnix":1700000060,"totalUsd":"2","totalBs":"73.0","metodos":["EFECTIVO","PAGO MOVIL"]},)"
      R"({"id":"c1","canal":"cuenta_abierta","etiqueta":"Mesa 2","operador":"Ana","abierta":true,)"
      R"("aperturaUnix":1700000030,"totalUsd":"3","totalBs":"109.5","metodos":[]},)"
      R"({"id":"c0","canal":"cuenta_liquidada","abierta":false,"aperturaUnix":1699999910,)"
      R"("cierreUnix":1699999950,"totalUsd":"1","totalBs":"36.5","metodos":[]}]})");
}

TEST_F(Historial, PagesHoldFiftyRowsUpToPageTwoHundred) {
  for (int i = 0; i < 120; ++i) {
    // Each sale is one second older than the one before, so v1000 is the newest and the number in
    // the id gives the place in the answer.
    prueba::poner_venta(*c.estado, directa("v" + std::to_string(1000 + i), kAhora - i));
  }
  const JsonValor tercera = buscar(R"({"pagina":3})");
  EXPECT_EQ(campo(tercera, "total"), "120");
  const auto& items = tercera.buscar("items")->elementos();
  ASSERT_EQ(items.size(), 20u);
  // Rows 101 to 120 of the newest-first order.
  EXPECT_EQ(campo(items.front(), "id"), "v1100");
  EXPECT_EQ(campo(items.back(), "id"), "v1119");

  // A page past the last row is empty, but the total still counts every match.
  const JsonValor cuarta = buscar(R"({"pagina":4})");
  EXPECT_TRUE(cuarta.buscar("items")->elementos().empty());
  EXPECT_EQ(campo(cuarta, "total"), "120");

  // A missing page and page 0 are both the first page.
  for (std::string_view primera : {"{}", R"({"pagina":0})"}) {
    const JsonValor b = buscar(primera);
    EXPECT_EQ(campo(b, "pagina"), "1") << primera;
    EXPECT_EQ(campo(b.buscar("items")->elementos().front(), "id"), "v1000") << primera;
  }
  // Page 250 is answered as page 200 with `limiteAlcanzado` set. Asking for exactly 200 does not
  // set it.
  const JsonValor lejos = buscar(R"({"pagina":250})");
  EXPECT_EQ(campo(lejos, "pagina"), "200");
  EXPECT_EQ(campo(lejos, "limiteAlcanzado"), "true");
  EXPECT_EQ(campo(lejos, "total"), "120");
  EXPECT_EQ(campo(buscar(R"({"pagina":200})"), "limiteAlcanzado"), "false");

  // A negative or fractional page is refused, not rounded or clamped.
  EXPECT_FALSE(c.llamar("buscar_historial", R"({"pagina":-1})").exito);
  EXPECT_FALSE(c.llamar("buscar_historial", R"({"pagina":1.5})").exito);
}

TEST_F(Historial, EqualTimesAreOrderedByIdDescending) {
  // Saved as b, c, a, so that neither the order of saving nor the key order gives the expected
  // answer by chance.
  prueba::poner_venta(*c.estado, directa("b", kAhora));
  prueba::poner_venta(*c.estado, directa("c", kAhora));
  prueba::poner_venta(*c.estado, directa("a", kAhora));
  EXPECT_EQ(ids(), "c;b;a;");
}

TEST_F(Historial, TheTypeFilterPicksRowTypes) {
  // Six records, one for each row type, at times that give each a fixed place. The settled ones
  // were opened at -9 but are placed by settlement: cl at -3 comes before da at -4, and dl at -5
  // after it.
  prueba::poner_venta(*c.estado, directa("v", kAhora - 1));
  prueba::poner_venta(*c.estado, cuenta("ca", "Mesa", "activa", kAhora - 2, "1"));
  prueba::poner_venta(*c.estado, cuenta("cl", "Mesa", "activa", kAhora - 9, "1", kAhora - 3));
  prueba::poner_venta(*c.estado, cuenta("da", "Taller", "deuda", kAhora - 4, "1"));
  prueba::poner_venta(*c.estado, cuenta("dl", "Taller", "deuda", kAhora - 9, "1", kAhora - 5));
  prueba::poner_venta(*c.estado, saldo_a_favor("s", kAhora - 6));

  std::string canales;
  const JsonValor respuesta = buscar();
  for (const JsonValor& i : respuesta.buscar("items")->elementos()) canales += campo(i, "canal") + ";";
  EXPECT_EQ(canales,
            "venta_directa;cuenta_abierta;cuenta_liquidada;deuda_abierta;liquidacion_deuda;"
            "saldo_a_favor;");

  const struct {
    const char* tipo;
    const char* ids;
  } casos[] = {
      {"todo", "v;ca;cl;da;dl;s;"},
      {"directa", "v;"},
      {"cuenta", "ca;cl;"},
      {"cuenta_abierta", "ca;"},
      {"cuenta_liquidada", "cl;"},
      {"liquidacion", "dl;"},
      {"saldo", "s;"},
      {"deuda", "da;dl;"},
      {"otra", "v;ca;cl;da;dl;s;"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(ids(std::string(R"({"tipo":")") + caso.tipo + "\"}"), caso.ids) << caso.tipo;
  }
}

TEST_F(Historial, TheDateFieldAndThePeriod) {
  prueba::poner_venta(*c.estado, cuenta("abierta", "Mesa", "activa", kAhora - 100, "3"));
  // Opened the day before and settled today, so the two date fields disagree about this record.
  prueba::poner_venta(*c.estado, cuenta("ayer", "Mesa", "activa", kAhora - 86400, "1", kAhora - 10));
  prueba::poner_venta(*c.estado, directa("hoy", kAhora - 20));

  // By settlement: an account not yet settled is never listed.
  EXPECT_EQ(ids(R"({"campoFecha":"liquidacion"})"), "ayer;hoy;");
  // By opening (any other value): the open account is listed, totals from its lines.
  const JsonValor apertura = buscar(R"({"campoFecha":"apertura","tipo":"cuenta_abierta"})");
  // The open account has no settlement time in its row, and its line of 3 dollars gives 3 x 36.5 =
  // 109.5.
  const JsonValor& fila = apertura.buscar("items")->elementos().at(0);
  EXPECT_EQ(campo(fila, "abierta"), "true");
  EXPECT_EQ(campo(fila, "cierreUnix"), "(none)");
  EXPECT_EQ(campo(fila, "totalUsd"), "3");
  EXPECT_EQ(campo(fila, "totalBs"), "109.5");

  // Today at UTC-4 started at 1699934400.
  EXPECT_EQ(ids(R"({"preset":"hoy","campoFecha":"liquidacion"})"), "ayer;hoy;");
  // Without `campoFecha` the opening time counts: "ayer" opened at 1699913600, before today's
  // start, and drops out.
  EXPECT_EQ(ids(R"({"preset":"hoy"})"), "hoy;abierta;");
  // The lower bound is inclusive: "abierta" was opened at exactly 1699999900.
  EXPECT_EQ(ids(R"({"preset":"rango","desdeUnix":1699999900,"hastaUnix":1699999990})"),
            "hoy;abierta;");
  // The two settlements, at 1699999980 and 1699999990, are after the end, and the open account has
  // none to compare.
  EXPECT_EQ(ids(R"({"preset":"rango","hastaUnix":1699999900,"campoFecha":"liquidacion"})"), "");
  // 1699848000 is one day before today's start, and the preset covers that single day, in which
  // "ayer" was opened.
  EXPECT_EQ(ids(R"({"preset":"fecha","desdeUnix":1699848000})"), "ayer;");
}

TEST_F(Historial, TheCashierIsWhoeverWasOnDutyThen) {
  Jornada ana = prueba::poner_turno(*c.estado, "36.50", "JOR-A");
  // The shift is saved again under the same id with a closed window from 1000 to 2000.
  ana.inicioUnix = 1000;
  ana.finUnix = 2000;
  ana.estado = "cerrada";
  prueba::poner_jornada(*c.estado, ana);
  // Copied from the closed shift, so what makes this one open must be undone or replaced: the end
  // is cleared and the state set. With no end, it covers every time from 3000 on.
  Jornada beto = ana;
  beto.id = "JOR-B";
  beto.inicioUnix = 3000;
  beto.finUnix.reset();
  beto.estado = "abierta";
  beto.operadorActual = "Beto";
  prueba::poner_jornada(*c.estado, beto);

  prueba::poner_venta(*c.estado, directa("en-ana", 1500));
  prueba::poner_venta(*c.estado, directa("fin-ana", 2000));
  prueba::poner_venta(*c.estado, directa("entre", 2500));
  prueba::poner_venta(*c.estado, directa("antes", 500));
  prueba::poner_venta(*c.estado, directa("en-beto", 3500));
  // An account settled under Beto and opened under Ana is Beto's.
  prueba::poner_venta(*c.estado, cuenta("cuenta", "Mesa", "activa", 1200, "1", 3100));

  std::string operadores;
  const JsonValor respuesta = buscar();
  for (const JsonValor& i : respuesta.buscar("items")->elementos()) {
    operadores += campo(i, "id") + "=" + campo(i, "operador") + ";";
  }
  // A shift's end belongs to it: the sale at 2000 is Ana's. The sales at 2500 and 500 fall in no
  // shift and have no `operador` member.
  EXPECT_EQ(operadores,
            "en-beto=Beto;cuenta=Beto;entre=(none);fin-ana=Ana;en-ana=Ana;antes=(none);");
  // The cashier filter drops blanks around the name but respects case, so "ana" finds nothing,
  // while the text search below ignores case.
  EXPECT_EQ(ids(R"({"operador":" Ana "})"), "fin-ana;en-ana;");
  EXPECT_EQ(ids(R"({"operador":"ana"})"), "");
  // The text also finds the cashier's name.
  EXPECT_EQ(ids(R"({"texto":"BETO"})"), "en-beto;cuenta;");
}

// A shift worked by two cashiers at once: its sales name both, and either
// one finds them, by the cashier filter or by a word of the name.
TEST_F(Historial, ASaleOfTwoCashiersIsFoundByEither) {
  // The shift starts at `kAhora`, so the sale at +60 falls inside it.
  Jornada j = prueba::poner_turno(*c.estado);
  j.operadorInicial = "José Pérez";
  j.operadorActual = "José Pérez";
  j.operadoresActivos = {"José Pérez", "María González"};
  j.operadoresRelevo = j.operadoresActivos;
  prueba::poner_jornada(*c.estado, j);
  Venta v = directa("v1", kAhora + 60);
  v.cliente = "José Pérez, María González";
  prueba::poner_venta(*c.estado, v);

  const JsonValor respuesta = buscar();
  ASSERT_EQ(respuesta.buscar("items")->elementos().size(), 1u);
  // The row names both cashiers, joined by a comma and a blank, as `cliente` holds them.
  EXPECT_EQ(campo(respuesta.buscar("items")->elementos()[0], "operador"),
            "José Pérez, María González");
  // The filter accepts the full name of either cashier, with blanks around it; the text accepts
  // part of a name and ignores case and accents.
  for (const char* argumentos :
       {R"({"operador":"María González"})", R"({"operador":" José Pérez "})",
        R"({"texto":"María"})", R"({"texto":"gonzalez"})", R"({"texto":"jose perez"})"}) {
    EXPECT_EQ(ids(argumentos), "v1;") << argumentos;
  }
  // Part of a name is not enough for the cashier filter.
  for (const char* argumentos : {R"({"operador":"María"})", R"({"operador":"Ana"})"}) {
    EXPECT_EQ(ids(argumentos), "") << argumentos;
  }
}

TEST_F(Historial, TheMethodFilterIsExact) {
  Venta v = directa("v1", kAhora);
  v.pagos.push_back(PagoVenta{"PAGO MOVIL", "BS", D("2"), D("73"), D("36.5"), std::nullopt});
  prueba::poner_venta(*c.estado, v);
  prueba::poner_venta(*c.estado, directa("v2", kAhora - 1));
  // Blanks around the method are dropped and its case is respected; an empty method filters
  // nothing, so v2, which has no payments, is listed too.
  EXPECT_EQ(ids(R"({"metodo":"PAGO MOVIL "})"), "v1;");
  EXPECT_EQ(ids(R"({"metodo":"pago movil"})"), "");
  EXPECT_EQ(ids(R"({"metodo":""})"), "v1;v2;");
}

TEST_F(Historial, TheTextFindsLabelsAndIds) {
  prueba::poner_venta(*c.estado, cuenta("3F2A-9C", "Panadería Sánchez", "activa", kAhora - 5, "1"));
  prueba::poner_venta(*c.estado, directa("77AB-01", kAhora - 6));
  // Labels and ids are both matched without case or accents, after the blanks around the text are
  // dropped.
  EXPECT_EQ(ids(R"({"texto":"panaderia sanchez"})"), "3F2A-9C;");
  EXPECT_EQ(ids(R"({"texto":"3f2a"})"), "3F2A-9C;");
  EXPECT_EQ(ids(R"({"texto":"  77ab "})"), "77AB-01;");
  // Only the first 40 characters (not bytes) are searched: the 20 letters
  // past them do not count, the 40th does.
  prueba::poner_venta(*c.estado, cuenta("larga", "Sánchez" + std::string(33, 'x'), "activa",
                                        kAhora - 7, "1"));
  // The label is 7 + 33 = 40 characters long. The text has 60, and once cut to 40 it equals the
  // label.
  const std::string sesenta = "Sánchez" + std::string(33, 'x') + std::string(20, 'q');
  EXPECT_EQ(ids(R"({"texto":")" + sesenta + "\"}"), "larga;");
  // 7 + 32 + 1 = 40 characters, but 41 bytes because of the accent. A cut by bytes would drop the
  // final "q" and wrongly find "larga".
  const std::string cuarenta = "Sánchez" + std::string(32, 'x') + "q";
  EXPECT_EQ(ids(R"({"texto":")" + cuarenta + "\"}"), "");
}

TEST_F(Historial, TheDebtorSummaryAddsTheDebtsFound) {
  // One open debt of 20 with 10 paid, one settled debt of 30, and an account that is no debt. The
  // account is among the three rows found but adds nothing to the summary: balance 10, historic 20
  // + 30 = 50, two debts.
  Venta abierta = cuenta("d1", "Taller Norte", "deuda", kAhora - 50, "20");
  abierta.abonos_usd = D("10");
  prueba::poner_venta(*c.estado, abierta);
  prueba::poner_venta(*c.estado, cuenta("d2", "Taller Norte", "deuda", kAhora - 90, "30", kAhora - 40));
  prueba::poner_venta(*c.estado, cuenta("m1", "Taller Norte", "activa", kAhora - 30, "5"));

  const JsonValor b = buscar(R"({"texto":"taller"})");
  EXPECT_EQ(campo(b, "total"), "3");
  const JsonValor* r = b.buscar("resumenDeudor");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(campo(*r, "abiertas"), "1");
  EXPECT_EQ(campo(*r, "saldoUsd"), "10");
  EXPECT_EQ(campo(*r, "historicoUsd"), "50");
  EXPECT_EQ(campo(*r, "totalDeudas"), "2");

  // No summary is given when the type leaves no debts, when there is no text, or when the text
  // finds nothing.
  for (std::string_view sin_resumen :
       {R"({"texto":"taller","tipo":"directa"})", R"({"texto":"taller","tipo":"cuenta"})",
        R"({})", R"({"texto":"nadie"})"}) {
    EXPECT_EQ(buscar(sin_resumen).buscar("resumenDeudor"), nullptr) << sin_resumen;
  }
  for (std::string_view con_resumen :
       {R"({"texto":"taller","tipo":"deuda"})", R"({"texto":"taller","tipo":"todo"})"}) {
    EXPECT_NE(buscar(con_resumen).buscar("resumenDeudor"), nullptr) << con_resumen;
  }
  // "liquidacion" keeps only the settled debt: nothing open is left.
  const JsonValor liquidadas = buscar(R"({"texto":"taller","tipo":"liquidacion"})");
  ASSERT_NE(liquidadas.buscar("resumenDeudor"), nullptr);
  // What remains is d2, settled, so the balance is 0 and one debt is counted.
  EXPECT_EQ(campo(*liquidadas.buscar("resumenDeudor"), "saldoUsd"), "0");
  EXPECT_EQ(campo(*liquidadas.buscar("resumenDeudor"), "totalDeudas"), "1");
}

// The debtor summary's sums are made in key order, as a walk of the tree
// makes them: a debt below zero after the largest one keeps their sum within
// the decimal range only in the order they were saved, not in key order.
TEST_F(Historial, TheDebtorSummaryIsSummedInKeyOrder) {
  EXPECT_EQ(c.ok("buscar_historial", "{}").substr(0, 10), R"({"total":0)");
  const auto liquidada = [](std::string id, std::int64_t cuando, std::string_view usd) {
    Venta v = cuenta(std::move(id), "Taller", "deuda", cuando - 10, "1", cuando);
    // Replaces the total that came from the line of 1 dollar, so the record can hold an amount at
    // the edge of the range.
    v.total_usd = D(usd);
    return v;
  };
  // The first total is the largest decimal there is. In key order a + b already passes it; in
  // saved order a - 1 + 1 fits, and so does newest first, 1 - 1 + a. The error therefore appears
  // only when the sum follows the keys.
  prueba::poner_venta(*c.estado, liquidada("a", kAhora - 80, "79228162514264337593543950335"));
  prueba::poner_venta(*c.estado, liquidada("c", kAhora - 60, "-1"));
  prueba::poner_venta(*c.estado, liquidada("b", kAhora - 40, "1"));
  const std::string desborda =
      R"({"message":"calculo fuera de rango: desbordamiento decimal","diagnosis":"Los montos exceden el rango decimal"})";
  // The search gives no text, and the overflow still fails the whole command.
  EXPECT_EQ(c.error("buscar_historial", "{}"), desborda);
  // The same over the history's blocks, which hold the rows in the order
  // they were saved: the walk finds a debt below zero and counts in key order.
  ASSERT_EQ(llenar_historial_bloques(*c.estado->base_datos), Ledger::PasoResumen::Completo);
  EXPECT_EQ(c.error("buscar_historial", "{}"), desborda);
  EXPECT_EQ(c.error("buscar_historial", R"({"tipo":"deuda"})"), desborda);
  // Confirms that the blocks were really read, so the two errors above did not come from a walk of
  // the tree.
  EXPECT_GT(c.estado->base_datos->bloquear()->bloques_historial_leidos(), 0u);
}

// A search after the first, over the blocks kept in memory, looks one by one
// only at the rows that may be on its page, and at the debts and open
// accounts; the others are counted by the blocks' summaries. Its answer is
// the one of the walk that looks at every row (nothing kept in memory).
TEST_F(Historial, ALaterSearchLooksAtTheRowsItsPageNeeds) {
  prueba::poner_turno(*c.estado);  // Ana, open since kAhora
  constexpr int kVentas = 600;
  // One row a minute from +10 on, so the index orders the rows by time and each falls in Ana's
  // shift.
  const auto momento = [](int i) { return kAhora + 10 + std::int64_t{i} * 60; };
  // Opened before every other row (in the first block), settled after them.
  Venta vieja = cuenta("d-vieja", "Taller", "deuda", kAhora + 5, "4");
  prueba::poner_venta(*c.estado, vieja);
  for (int i = 0; i < kVentas; ++i) {
    const std::string id = "v" + std::to_string(1000 + i);
    // Every fiftieth row is a settled debt, 12 of the 600; the others are direct sales, with cash
    // on even numbers and the other method on odd ones.
    if (i % 50 == 0) {
      prueba::poner_venta(*c.estado, cuenta(id, "Taller", "deuda", momento(i), "3", momento(i) + 5));
      continue;
    }
    Venta v = directa(id, momento(i));
    v.pagos.push_back(PagoVenta{i % 2 == 0 ? "EFECTIVO" : "PAGO MOVIL", "BS", D("2"), D("73"),
                                D("36.5"), std::nullopt});
    prueba::poner_venta(*c.estado, v);
  }
  // The same id saved again, now settled at `momento(600)`, later than any other row. The newest
  // row thus has its place in the oldest block, where a search that trusted the blocks' order
  // would miss it.
  vieja = cuenta("d-vieja", "Taller", "deuda", kAhora + 5, "4", momento(kVentas));
  prueba::poner_venta(*c.estado, vieja);
  ASSERT_EQ(llenar_historial_bloques(*c.estado->base_datos), Ledger::PasoResumen::Completo);

  // Covers rows 200 to 400, so there are rows to leave out on both sides.
  const std::string rango = R"({"campoFecha":"apertura","preset":"rango","desdeUnix":)" +
                            std::to_string(momento(200)) + R"(,"hastaUnix":)" +
                            std::to_string(momento(400)) + "}";
  struct Caso {
    std::string argumentos;
    std::uint64_t vistas_maximas;  // rows of the kept blocks looked at one by one
  };
  // Each limit is an upper bound out of 601 rows, the 600 and d-vieja. A text that matches ids,
  // and a page far past the end, may look at all of them.
  const std::vector<Caso> casos = {
      {"{}", 150},
      {R"({"pagina":3})", 300},
      {R"({"operador":"Ana"})", 150},
      {R"({"operador":"Luis"})", 150},
      {R"({"texto":"ana"})", 150},
      {R"({"metodo":"EFECTIVO"})", 300},
      {R"({"tipo":"directa"})", 150},
      {rango, 300},
      {R"({"campoFecha":"liquidacion","preset":"rango","desdeUnix":1,"hastaUnix":)" +
           std::to_string(momento(300)) + "}",
       300},
      {R"({"texto":"v12"})", kVentas + 1},
      {R"({"tipo":"deuda"})", 150},
      {R"({"pagina":200})", kVentas + 1},
  };
  std::vector<std::string> respuestas;
  for (const Caso& caso : casos) {
    (void)c.ok("buscar_historial", caso.argumentos);  // the first keeps the blocks
    // Read between the two runs, so the first, which may load blocks, is not counted.
    const std::uint64_t antes = c.estado->base_datos->bloquear()->filas_historial_vistas();
    respuestas.push_back(c.ok("buscar_historial", caso.argumentos));
    const std::uint64_t vistas =
        c.estado->base_datos->bloquear()->filas_historial_vistas() - antes;
    EXPECT_LE(vistas, caso.vistas_maximas) << caso.argumentos;
  }
  // The first search has to put d-vieja on top by its settlement time.
  EXPECT_NE(respuestas[0].find(R"("items":[{"id":"d-vieja")"), std::string::npos) << respuestas[0];
  // With a budget of zero no block stays in memory, so each search is repeated by the full walk
  // and must give the same text. It comes after the counting, which depends on the kept blocks.
  c.estado->base_datos->bloquear()->presupuesto_historial(0);
  for (std::size_t i = 0; i < casos.size(); ++i) {
    EXPECT_EQ(respuestas[i], c.ok("buscar_historial", casos[i].argumentos)) << casos[i].argumentos;
  }
}

TEST_F(Historial, ARecordThatDoesNotDecodeIsLeftOut) {
  prueba::poner_venta(*c.estado, directa("v1", kAhora));
  {
    // Writes two bytes straight into the tree, past `guardar_venta`, and lets go of the store at
    // the end of the block so that the command can use it.
    auto acceso = c.estado->base_datos->bloquear();
    auto t = acceso->arbol(Arbol::Ventas);
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(t->insert(std::string_view("roto"), std::string_view("\x01\x02")).has_value());
  }
  const JsonValor b = buscar();
  // The undecodable record is neither counted nor listed, and the search still succeeds.
  EXPECT_EQ(campo(b, "total"), "1");
  EXPECT_EQ(ids(), "v1;");
}

}  // namespace
}  // namespace velmora
