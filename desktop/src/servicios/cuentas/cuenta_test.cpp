/*
 * Checks the account view and its balance arithmetic against worked figures. Each case builds a
 * `Venta` in memory, mostly through `prueba::linea`, passes it to one function of the header and
 * compares exact JSON text, ids or decimals. The cases share no state and can run in any order. A
 * change to member order, decimal scale, id numbering or the treatment of absent payments shows up
 * here as a failed comparison.
 */
#include "servicios/cuentas/cuenta.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

// The dollar total is 2 x 1.25 + 1 x 0.80 = 3.30. The bolivar total applies a different rate to
// each line: 2.50 x 36.50 + 0.80 x 40.00 = 91.25 + 32.00, written "123.2500" because a product
// keeps the decimals of both its factors.
TEST(Cuenta, JsonExacto) {
  Venta v;
  v.id = "c-1";
  v.etiqueta = " Mesa 2 ";
  v.es_cuenta = true;
  v.canal = "mesa";
  prueba::linea(v, "ABC-1", "2", "1.25", "36.50");
  // The empty last argument gives a line without a sale mode, so the expected text has no
  // "modoVenta" for it.
  prueba::linea(v, "CAFE", "1", "0.80", "40.00", "");
  v.total_usd = D("999");  // stored totals are not shown
  v.abonos_usd = D("1.00");
  v.abonos_bs = D("36.50");
  v.cliente = "Ana";
  v.fecha_apertura_unix = 1700000000;
  auto c = construir_cuenta(v);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(serializar_cuenta(*c),
            R"({"ventaId":"c-1","etiqueta":" Mesa 2 ","lineas":2,"totalParcialUsd":"3.30",)"
            R"("totalParcialBs":"123.2500","abonosUsd":"1.00","abonosBs":"36.50","tipo":"mesa",)"
            R"("cliente":"Ana","consumos":[)"
            R"({"id":"consumo-0","sku":"ABC-1","nombre":"Producto ABC-1","cantidad":"2",)"
            R"("precioUsd":"1.25","subtotalUsd":"2.50","modoVenta":"unidad"},)"
            R"({"id":"consumo-1","sku":"CAFE","nombre":"Producto CAFE","cantidad":"1",)"
            R"("precioUsd":"0.80","subtotalUsd":"0.80"}],"fechaAperturaUnix":1700000000})");
}

// With no lines the totals are the bare "0", with no decimals, and the list is `[]`. The part
// payments were never set, so they are missing from the text instead of appearing as zero.
TEST(Cuenta, NuevaSinConsumos) {
  Venta v;
  v.id = "c-2";
  v.es_cuenta = true;
  v.canal = "deuda";
  v.nota = "paga el viernes";
  auto c = construir_cuenta(v);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(serializar_cuenta(*c),
            R"({"ventaId":"c-2","etiqueta":"","lineas":0,"totalParcialUsd":"0",)"
            R"("totalParcialBs":"0","tipo":"deuda","nota":"paga el viernes","consumos":[],)"
            R"("fechaAperturaUnix":0})");
}

TEST(Cuenta, IdsPosicionalesTrasQuitarUnConsumo) {
  Venta v;
  for (const char* s : {"A", "B", "C"}) prueba::linea(v, s, "1", "1", "1");
  // Joining id and sku lets one string check both the numbering and which product holds it.
  auto ids = [](const Venta& venta) {
    std::vector<std::string> salida;
    const auto cuenta = construir_cuenta(venta);
    for (const auto& c : cuenta->consumos) salida.push_back(c.id + c.sku);
    return salida;
  };
  EXPECT_EQ(ids(v), (std::vector<std::string>{"consumo-0A", "consumo-1B", "consumo-2C"}));
  // The line lists run in parallel, so position 0 has to leave each of them; otherwise B would be
  // paired with A's price or rate. The loop covers the three that share an element type.
  for (auto* lista : {&v.lineas.cantidades, &v.lineas.precios_usd, &v.lineas.tasas_bloqueadas}) {
    lista->erase(lista->begin());
  }
  v.lineas.skus.erase(v.lineas.skus.begin());
  v.lineas.nombres.erase(v.lineas.nombres.begin());
  v.lineas.modos_venta.erase(v.lineas.modos_venta.begin());
  EXPECT_EQ(ids(v), (std::vector<std::string>{"consumo-0B", "consumo-1C"}));
}

// Two lines but one price: the count is 1 as well, so `lineas` agrees with the consumptions
// actually listed.
TEST(Cuenta, ListasDesigualesNoLeenDeMas) {
  Venta v;
  prueba::linea(v, "A", "1", "1", "1");
  prueba::linea(v, "B", "1", "1", "1");
  v.lineas.precios_usd.pop_back();
  auto c = construir_cuenta(v);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->consumos.size(), 1u);
  EXPECT_EQ(c->lineas, 1u);
}

// Third row traced: (100 - 10) x 40 = 3600 gross, less 400 paid in bolivars = 3200 owed.
TEST(Cuenta, SaldoAUnaTasa) {
  struct Caso {
    std::optional<const char*> abonos_usd, abonos_bs;
    const char *tasa, *debido_usd, *bruto_bs, *debido_bs, *a_favor_usd;
  };
  // Lines of 100 dollars (the lines' own locked rates play no part).
  const Caso casos[] = {
      {std::nullopt, std::nullopt, "40", "100", "4000", "4000", "0"},
      {"10", std::nullopt, "40", "90", "3600", "3600", "0"},
      {"10", "400", "40", "90", "3600", "3200", "0"},  // both sums: lowered twice
      {"-5", "-5", "40", "100", "4000", "4000", "0"},   // not above zero: not counted
      {"100", std::nullopt, "40", "0", "0", "0", "0"},
      {"115.5", std::nullopt, "40", "0", "0", "0", "15.5"},
      {std::nullopt, "5000", "40", "100", "4000", "0", "0"},  // bolivars make no credit
      {"10", std::nullopt, "0", "90", "0", "0", "0"},
  };
  for (const Caso& c : casos) {
    Venta v;
    v.es_cuenta = true;
    // 2 x 25 + 1 x 50 = 100. The locked rates would give 1825 + 1900 = 3725 bolivars, so using
    // them by mistake could not pass for the 4000 expected at 40.
    prueba::linea(v, "A", "2", "25", "36.5");
    prueba::linea(v, "B", "1", "50", "38");
    if (c.abonos_usd) v.abonos_usd = D(*c.abonos_usd);
    if (c.abonos_bs) v.abonos_bs = D(*c.abonos_bs);
    auto s = saldo_cuenta(v, D(c.tasa));
    ASSERT_TRUE(s.has_value());
    const std::string caso = std::string(c.abonos_usd.value_or("-")) + "/" + c.abonos_bs.value_or("-");
    EXPECT_EQ(s->lineas_usd, D("100")) << caso;
    EXPECT_EQ(s->debido_usd, D(c.debido_usd)) << caso;
    EXPECT_EQ(s->bruto_bs, D(c.bruto_bs)) << caso;
    EXPECT_EQ(s->debido_bs, D(c.debido_bs)) << caso;
    EXPECT_EQ(s->a_favor_usd, D(c.a_favor_usd)) << caso;
  }
}

// 5.129 tells a cut from a rounding, which would print 5.13; 0.5 checks that the second decimal is
// filled in.
TEST(Cuenta, SaldoAFavorCortaLaNotaADosDecimales) {
  Venta cerrada;
  cerrada.id = "c-9";
  cerrada.etiqueta = "Mesa 9";
  cerrada.cliente = "Ana";
  for (const auto& [saldo, nota] : {std::pair{"5", "5.00"}, {"5.129", "5.12"}, {"0.5", "0.50"}}) {
    auto v = venta_saldo_a_favor(cerrada, D(saldo), D("40"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->nota, std::string("Saldo a favor de $") + nota + " generado al cerrar c-9");
    // Only the note is cut: the payment keeps the whole balance, 5.129 x 40 = 205.16 and not 5.12
    // x 40 = 204.80.
    EXPECT_EQ(v->pagos.at(0).monto_bs, D(saldo).multiplicar(D("40")).value());
  }
}

}  // namespace
}  // namespace velmora
