/*
 * Builds sales in memory, turns them into tickets and compares the result with exact JSON text or
 * single fields, so a change in member order, decimal scale or date format fails here. Most cases
 * call construir_ticket and then serializar_ticket, with the amount received and the change passed
 * in separately. The list case goes through siguiente_ticket instead, which takes those amounts
 * from the sale itself. venta_directa supplies the shared closed sale, and tests adjust their own
 * copy.
 */
#include "servicios/venta/ticket.hpp"

#include <gtest/gtest.h>

#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

// The amounts agree with each other: 2 x 1.25 plus 0.5 x 3.00 is 4.00 dollars, and at 36.50 that
// is 146 bolivars. The payments cover it as 73.00 bolivars (2.00 dollars) plus 2 dollars in cash.
// Changing one figure means changing the others and the expected JSON.
Venta venta_directa() {
  Venta v;
  v.id = "v-1";
  v.etiqueta = "  Mesa 4 ";
  v.canal = "venta";
  v.estado = EstadoVenta::Cerrada;
  prueba::linea(v, "ABC-1", "2", "1.25", "36.50");
  prueba::linea(v, "PAN", "0.5", "3.00", "36.50", "");  // older record: no mode
  v.tasa_del_dia = D("36.50");
  v.total_usd = D("4.00");
  v.total_bs = D("146.0000");
  v.pagos = {
      PagoVenta{"PAGO MOVIL", "BS", D("2.00"), D("73.00"), std::nullopt, "0042"},
      PagoVenta{"EFECTIVO $", "USD", D("2"), D("0"), D("36.5"), std::nullopt},
  };
  v.estado_vuelto = "RETENIDO";
  v.metodo_vuelto = "BS.EFEC.";
  v.monto_vuelto_usd = D("0.04");
  v.fecha_unix = 1700000000;
  v.cliente = "Ana, Beto";
  return v;
}

// Products keep the digits of both factors, so 0.5 x 3.00 is "1.500" and, times 36.50, "54.75000".
// The PAN line has no mode and loses modoVenta, while a payment's missing rate or reference is
// written as null. The time is shown four hours behind UTC: 1700000000 is 22:13 UTC and prints as
// 18:13.
TEST(Ticket, JsonExacto) {
  auto t = construir_ticket(venta_directa(), D("147.50"), D("1.50"));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(
      serializar_ticket(*t),
      R"({"ventaId":"v-1","lineas":[)"
      R"({"sku":"ABC-1","nombre":"Producto ABC-1","cantidad":"2","precioUsd":"1.25",)"
      R"("tasaBloqueada":"36.50","subtotalUsd":"2.50","subtotalBs":"91.2500","modoVenta":"unidad"},)"
      R"({"sku":"PAN","nombre":"Producto PAN","cantidad":"0.5","precioUsd":"3.00",)"
      R"("tasaBloqueada":"36.50","subtotalUsd":"1.500","subtotalBs":"54.75000"}],)"
      R"("totalUsd":"4.00","totalBs":"146.0000","montoRecibidoBs":"147.50","vueltoBs":"1.50",)"
      R"("tasaDelDia":"36.50","pagos":[)"
      R"({"metodo":"PAGO MOVIL","moneda":"BS","montoUsd":"2.00","montoBs":"73.00",)"
      R"("tasaCambio":null,"referencia":"0042"},)"
      R"({"metodo":"EFECTIVO $","moneda":"USD","montoUsd":"2","montoBs":"0",)"
      R"("tasaCambio":"36.5","referencia":null}],)"
      R"("estadoVuelto":"RETENIDO","metodoVuelto":"BS.EFEC.","montoVueltoBs":"1.50",)"
      R"("montoVueltoUsd":"0.04","fechaHora":"14/11/2023 18:13","canal":"VENTA DIRECTA",)"
      R"("operador":"Ana, Beto","etiqueta":"Mesa 4","fechaUnix":1700000000})");
}

// A label of blanks counts as absent once trimmed, and the missing payments, change details and
// customer leave no member behind. Amounts are still written as "0", and second 0 falls on the
// previous day in local time.
TEST(Ticket, MiembrosAusentesSeOmiten) {
  Venta v;
  v.id = "v-2";
  v.etiqueta = " \t ";
  auto t = construir_ticket(v, D("0"), D("0"));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(serializar_ticket(*t),
            R"({"ventaId":"v-2","lineas":[],"totalUsd":"0","totalBs":"0","montoRecibidoBs":"0",)"
            R"("vueltoBs":"0","tasaDelDia":"0","fechaHora":"31/12/1969 20:00",)"
            R"("canal":"VENTA DIRECTA","fechaUnix":0})");
}

TEST(Ticket, EtiquetaDelCanal) {
  struct Caso {
    std::string canal;
    bool es_cuenta;
    EstadoVenta estado;
    std::string_view esperado;
  };
  // The first and third rows differ only in state: a closed "deuda" is a settlement even on an
  // account, an open one is account consumption. "Deuda" with a capital shows that the channel is
  // matched by case.
  const Caso casos[] = {
      {"deuda", true, EstadoVenta::Cerrada, kCanalLiquidacionDeuda},
      {"deuda", false, EstadoVenta::Cerrada, kCanalLiquidacionDeuda},
      {"deuda", true, EstadoVenta::Abierta, kCanalConsumoCuenta},
      {"mesa", true, EstadoVenta::Cerrada, kCanalConsumoCuenta},
      {"saldo_a_favor", false, EstadoVenta::Cerrada, kCanalSaldoAFavor},
      {"Deuda", false, EstadoVenta::Cerrada, kCanalVentaDirecta},
      {"venta", false, EstadoVenta::Abierta, kCanalVentaDirecta},
  };
  for (const auto& c : casos) {
    Venta v;
    v.canal = c.canal;
    v.es_cuenta = c.es_cuenta;
    v.estado = c.estado;
    EXPECT_EQ(etiqueta_canal(v), c.esperado) << c.canal;
  }
}

// The sale keeps its lines as parallel lists. With one rate left for two products and surplus
// modes, only the line that has every value is built.
TEST(Ticket, LineasDeListasDesigualesNoLeenDeMas) {
  Venta v = venta_directa();
  v.lineas.tasas_bloqueadas.pop_back();
  v.lineas.modos_venta.push_back("extra");
  v.lineas.modos_venta.push_back("extra2");
  auto t = construir_ticket(v, D("0"), D("0"));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->lineas.size(), 1u);
}

TEST(Ticket, SubtotalFueraDeRangoEsUnError) {
  Venta v;
  // The quantity is 2^96 - 1, the largest 96-bit integer. Times the price of 1 it still fits;
  // times the rate of 2 it does not, so the bolivar subtotal is what fails.
  prueba::linea(v, "X", "79228162514264337593543950335", "1", "2");
  EXPECT_FALSE(construir_ticket(v, D("0"), D("0")).has_value());
}

TEST(Ticket, ListaDeVentasSaltaCuentasAbiertas) {
  Venta abierta;
  abierta.id = "abierta";
  abierta.es_cuenta = true;
  Venta liquidada;
  liquidada.id = "liquidada";
  liquidada.es_cuenta = true;
  liquidada.estado = EstadoVenta::Cerrada;
  Venta directa = venta_directa();
  directa.monto_recibido_bs = D("150");
  directa.vuelto_bs = D("4.00");
  // Open accounts stand at the start, in the middle and at the end, so skipping is also tried
  // where no further sale follows.
  const std::vector<Venta> ventas = {abierta, liquidada, abierta, directa, abierta};
  std::span<const Venta> resto(ventas);
  std::vector<TicketDto> tickets;
  while (true) {
    // Each call must shorten resto past the sales it consumed, or this loop would not end. An
    // empty optional inside a successful result marks the end of the list, as distinct from an
    // error.
    auto r = siguiente_ticket(resto);
    ASSERT_TRUE(r.has_value());
    if (!*r) break;
    tickets.push_back(std::move(**r));
  }
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(tickets[0].venta_id, "liquidada");
  EXPECT_EQ(tickets[1].venta_id, "v-1");
  EXPECT_EQ(tickets[1].monto_recibido_bs.texto(), "150");
  EXPECT_EQ(tickets[1].vuelto_bs.texto(), "4.00");
  EXPECT_EQ(tickets[1].monto_vuelto_bs->texto(), "4.00");
}

// Called directly, the payments writer gives a null member for a missing list, whereas the whole
// ticket leaves the member out.
TEST(Ticket, PagosNuloCuandoNoHayLista) {
  EscritorJson e;
  e.abrir_objeto();
  serializar_pagos_ticket(e, std::nullopt);
  e.cerrar_objeto();
  EXPECT_EQ(std::move(e).terminar(), R"({"pagos":null})");
}

}  // namespace
}  // namespace velmora
