/*
 * Pins the account view the page receives: a Venta is filled field by field and through
 * prueba::linea, passed to construir_cuenta, and checked as exact JSON text or by its consumption
 * ids and counts. Comparing the whole text also fixes member order, decimal places and which
 * members are left out.
 */
#include "servicios/cuenta.hpp"

#include <gtest/gtest.h>

#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

TEST(Cuenta, JsonExacto) {
  Venta v;
  v.id = "c-1";
  v.etiqueta = " Mesa 2 ";
  v.es_cuenta = true;
  v.canal = "mesa";
  // Each line converts at its own rate: 2 x 1.25 x 36.50 = 91.25 and 1 x 0.80 x 40.00 = 32.00 add
  // up to 123.25 Bs, written 123.2500.
  prueba::linea(v, "ABC-1", "2", "1.25", "36.50");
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

// With no lines the totals are a plain 0 and consumos is an empty array; the part payments, not
// set here, are left out rather than written as 0.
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
  auto ids = [](const Venta& venta) {
    std::vector<std::string> salida;
    const auto cuenta = construir_cuenta(venta);
    for (const auto& c : cuenta->consumos) salida.push_back(c.id + c.sku);
    return salida;
  };
  EXPECT_EQ(ids(v), (std::vector<std::string>{"consumo-0A", "consumo-1B", "consumo-2C"}));
  // A line is spread over parallel lists, so its entry must go from all six; one left behind would
  // pair B with a value of A.
  for (auto* lista : {&v.lineas.cantidades, &v.lineas.precios_usd, &v.lineas.tasas_bloqueadas}) {
    lista->erase(lista->begin());
  }
  v.lineas.skus.erase(v.lineas.skus.begin());
  v.lineas.nombres.erase(v.lineas.nombres.begin());
  v.lineas.modos_venta.erase(v.lineas.modos_venta.begin());
  EXPECT_EQ(ids(v), (std::vector<std::string>{"consumo-0B", "consumo-1C"}));
}

TEST(Cuenta, ListasDesigualesNoLeenDeMas) {
  Venta v;
  prueba::linea(v, "A", "1", "1", "1");
  prueba::linea(v, "B", "1", "1", "1");
  // One price short: only position 0 is complete, so B drops out of both the list and the count.
  v.lineas.precios_usd.pop_back();
  auto c = construir_cuenta(v);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->consumos.size(), 1u);
  EXPECT_EQ(c->lineas, 1u);
}

}  // namespace
}  // namespace velmora
