/*
 * Runs the sale commands by name with JSON arguments and compares answers, error texts and stored
 * records with exact expected values. The fixture fixes the clock and the random source, then sets
 * up a business, a shift, one product and an exchange rate, and the tests read the effects back
 * through listing commands or by decoding dumped trees. A charge moves stock, shift totals,
 * roundings and a remembered key together, and a void has to undo the first three. Refusals are
 * proved harmless by dumping the whole database before and after and comparing the two. The last
 * test has no fixture, because it needs a database where no business was set up.
 */
#include "comandos/ventas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/aleatorio.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"
#include "models/redondeo.hpp"
#include "models/movimiento_stock.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/comun/montos.hpp"
#include "tasa_bcv/cambio_tasa.hpp"

namespace velmora {
namespace {

// Seconds since the Unix epoch: 14 November 2023, 22:13:20 UTC. Tickets are expected to print
// 18:13, four hours behind UTC, so changing this value also changes the date text checked below.
constexpr std::int64_t kAhora = 1'700'000'000;

// Arguments for a charge of three A1. The sku is sent as " a1 ", so every charge built here also
// relies on the command trimming and upper-casing it. The amount is pasted in unescaped, and extra
// follows its closing quote, so extra must begin with a comma.
std::string cobro(std::string_view monto, std::string_view extra = "") {
  return R"({"items":[{"sku":" a1 ","cantidad":"3"}],"montoRecibidoBs":")" + std::string(monto) +
         R"(")" + std::string(extra) + "}";
}

// Text that does not parse and a key that is absent both give "(none)", which lets a test assert
// that a field was left out of a ticket.
std::string miembro(const std::string& json, std::string_view clave) {
  auto v = leer_json(json);
  const JsonValor* m = v ? v->buscar(clave) : nullptr;
  return m == nullptr ? "(none)" : m->como_texto();
}

// Members are built in declaration order, so the clock and the random source are already fixed
// when c is constructed, and they outlive it.
class Ventas : public ::testing::Test {
 protected:
  // The figures most tests count from: 10 units of A1 at 2.50 USD and a rate of 36.50, so the cart
  // of cobro is 7.50 USD or 273.75 Bs. Changing one of them changes expected values throughout.
  Ventas() {
    prueba::poner_negocio(*c.estado);
    prueba::poner_turno(*c.estado);
    Producto a1 = prueba::producto("A1", "10");
    a1.precio_usd = prueba::D("2.50");
    prueba::poner_producto(*c.estado, a1);
    (void)tomar_tasa_manual(*c.estado->servicio_tasa, prueba::D("36.50"));
  }

  // Asks the listing command instead of the stored record, so it sees the stock a client would.
  // The comparison is exact, so the sku must be given as stored, in upper case here.
  std::string stock(std::string_view sku) {
    auto lista = leer_json(c.ok("listar_productos"));
    for (const JsonValor& p : lista->elementos()) {
      if (p.buscar("sku")->como_texto() == sku) return p.buscar("stock")->como_texto();
    }
    return "(none)";
  }

  // Decodes the first stored shift afresh on each call, so a returned Jornada is a snapshot and
  // must be fetched again after a command. With no shift stored, at(0) throws.
  Jornada jornada() { return *decodificar_jornada(c.entorno.volcar(Arbol::Jornadas).at(0).second); }

  // Counts the records of one tree, to show how many a command added.
  std::size_t cuantos(Arbol arbol) { return c.entorno.volcar(arbol).size(); }

  RelojFijo reloj{kAhora};
  AleatorioFijo aleatorio{17};
  prueba::Comandos c;
};

// The change is 300 - 273.75 = 26.25. No resolution is sent for it, and the ticket then counts it
// as paid out, which is why the shift's paid change rises as well.
TEST_F(Ventas, AChargeAnswersItsTicketAndTheSameKeyAnswersItAgainByteForByte) {
  const std::string ticket = c.ok("registrar_venta", cobro("300", R"(,"idempotencyKey":"k1")"));
  EXPECT_EQ(miembro(ticket, "totalUsd"), "7.50");
  EXPECT_EQ(miembro(ticket, "totalBs"), "273.7500");
  EXPECT_EQ(miembro(ticket, "vueltoBs"), "26.2500");
  EXPECT_EQ(miembro(ticket, "montoVueltoBs"), "26.2500");
  EXPECT_EQ(miembro(ticket, "estadoVuelto"), "PAGADO");
  EXPECT_EQ(miembro(ticket, "fechaHora"), "14/11/2023 18:13");
  EXPECT_EQ(miembro(ticket, "canal"), "VENTA DIRECTA");
  EXPECT_EQ(miembro(ticket, "operador"), "Ana");
  EXPECT_EQ(stock("A1"), "7");
  Jornada j = jornada();
  EXPECT_EQ(j.ticketsEmitidos, 1u);
  EXPECT_EQ(j.ventasTotalBs.texto(), "273.7500");
  EXPECT_EQ(j.vueltoPagadoBs.texto(), "26.2500");

  // Ten seconds later the key is still remembered. The repeated charge must return the stored
  // ticket and write nothing, so the full dump is compared and not just the stock.
  reloj.fijar(kAhora + 10);
  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(c.ok("registrar_venta", cobro("300", R"(,"idempotencyKey":"k1")")), ticket);
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // The listing shows the same bytes as the charge answered, once.
  EXPECT_EQ(c.ok("listar_ventas"), "[" + ticket + "]");

  // 300 s after it was recorded the key is forgotten: a second sale.
  reloj.fijar(kAhora + 300);
  // A new ticket under the old key: another three units leave, 10 - 3 - 3 = 4, and two sales are
  // stored.
  EXPECT_NE(c.ok("registrar_venta", cobro("300", R"(,"idempotencyKey":"k1")")), ticket);
  EXPECT_EQ(stock("A1"), "4");
  EXPECT_EQ(cuantos(Arbol::Ventas), 2u);
}

// The total is 273.75. Receiving 273.73 is two cents short and refused, while 273.74, one cent
// short, is accepted below.
TEST_F(Ventas, TheMoneyReceivedIsCheckedWithinOneCent) {
  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(c.error("registrar_venta", cobro("273.73", R"(,"idempotencyKey":"k2")")),
            R"j({"message":"monto insuficiente","diagnosis":"El pago recibido no cubre el total en bolivares"})j");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);

  struct Caso {
    std::string monto;
    std::string vuelto;
    std::string estado;
  };
  // A decimal comma and surrounding spaces are accepted in the amount. One cent short leaves a
  // change of -0.0100, and "0" stands for exact payment, whose change is a plain "0" without
  // decimals. None of the three has change to hand out, so the state is SIN_VUELTO and the ticket
  // omits montoVueltoBs.
  for (const Caso& caso : {Caso{"273,74", "-0.0100", "SIN_VUELTO"}, Caso{"0", "0", "SIN_VUELTO"},
                           Caso{" 273.75 ", "0.0000", "SIN_VUELTO"}}) {
    const std::string ticket = c.ok("registrar_venta", cobro(caso.monto));
    EXPECT_EQ(miembro(ticket, "vueltoBs"), caso.vuelto) << caso.monto;
    EXPECT_EQ(miembro(ticket, "estadoVuelto"), caso.estado) << caso.monto;
    EXPECT_EQ(miembro(ticket, "montoVueltoBs"), "(none)") << caso.monto;
  }
  // Three accepted charges of three units: 10 - 9 = 1. The refused one took nothing.
  EXPECT_EQ(stock("A1"), "1");

}

// A payment is in one of the shop's methods and in that method's currency;
// a shop without any stored method is not checked.
TEST_F(Ventas, APaymentIsInOneOfTheShopsMethodsAndItsCurrency) {
  // Both figures equal the ticket, 7.5 USD and 273.75 Bs, so whichever currency is counted the sum
  // fits and a refusal can come only from the method or its currency.
  const auto pago = [](std::string_view metodo, std::string_view moneda) {
    return cobro("0", R"(,"pagos":[{"metodo":")" + std::string(metodo) + R"(","moneda":")" +
                          std::string(moneda) + R"(","montoUsd":"7.5","montoBs":"273.75"}])");
  };
  // Must run before any method is created: with none stored, even a made-up method and currency
  // pass. Storing the first one turns the check on.
  EXPECT_TRUE(c.llamar("registrar_venta", pago("NaN", "1e28")).exito);
  c.ok("crear_metodo_pago", R"({"nombre":"ZELLE","moneda":"USD"})");
  c.ok("crear_metodo_pago", R"({"nombre":"PAGO MOVIL","moneda":"BS"})");
  const auto antes = c.entorno.volcar_todo();
  // Names match by exact case, so zelle is not ZELLE. The method is looked up first, and the
  // currency is then compared with the one that method was stored with, which the message names.
  const std::pair<std::string, std::string> casos[] = {
      {pago("NaN", "USD"), "El metodo de pago NaN no es un metodo del negocio"},
      {pago("zelle", "USD"), "El metodo de pago zelle no es un metodo del negocio"},
      {pago("ZELLE", "1e28"), "El pago ZELLE es en USD"},
      {pago("ZELLE", "BS"), "El pago ZELLE es en USD"},
      {pago("PAGO MOVIL", "USD"), "El pago PAGO MOVIL es en BS"},
  };
  for (const auto& [args, diagnostico] : casos) {
    EXPECT_EQ(c.error("registrar_venta", args),
              serializar_uierror(UIError("pago invalido", diagnostico)))
        << args;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // The matching pair goes through, so the refusals above were not caused by the rest of the
  // request.
  EXPECT_TRUE(c.llamar("registrar_venta", pago("ZELLE", "USD")).exito);
}

// The payments sent with a charge are the money received: a payment in
// bolivars counts its bolivars, one in dollars its dollars at its own rate
// (else the ticket's), and their sum is the amount received within one cent
// (the ticket itself when no amount is given), or nothing is charged.
TEST_F(Ventas, PaymentsThatDoNotAddUpToTheMoneyReceivedAreRefused) {
  // A1 is stored again with 100 units, since the six accepted charges below take 18 and the
  // fixture's 10 would run out.
  Producto a1 = prueba::producto("A1", "100");
  a1.precio_usd = prueba::D("2.50");
  prueba::poner_producto(*c.estado, a1);
  c.ok("crear_metodo_pago", R"({"nombre":"ZELLE","moneda":"USD"})");
  c.ok("crear_metodo_pago", R"({"nombre":"PAGO MOVIL","moneda":"BS"})");
  // This helper leaves the dollars at 0 and the next one leaves the bolivars at 0, so a sum can
  // come only from the figure in the payment's own currency.
  const auto bs = [](std::string_view monto) {
    return R"({"metodo":"PAGO MOVIL","moneda":"BS","montoUsd":"0","montoBs":")" + std::string(monto) +
           R"("})";
  };
  const auto usd = [](std::string_view monto, std::string_view extra = "") {
    return R"({"metodo":"ZELLE","moneda":"USD","montoUsd":")" + std::string(monto) +
           R"(","montoBs":"0")" + std::string(extra) + "}";
  };
  const auto args = [](std::string_view recibido, const std::string& pagos) {
    return cobro(recibido, R"(,"pagos":[)" + pagos + "]");
  };
  // Both amounts are written with two decimals in the message, whatever precision was sent: "1000"
  // appears as 1000.00.
  const auto descuadre = [](std::string_view suma, std::string_view recibido) {
    return serializar_uierror(UIError("pagos descuadrados",
                                      "Los pagos suman " + std::string(suma) +
                                          " Bs y el monto recibido es " + std::string(recibido) + " Bs"));
  };
  // The ticket: 3 x 2.50 at 36.50, 273.75 Bs.
  const std::pair<std::string, std::string> rechazados[] = {
      {args("273.75", bs("1.00")), descuadre("1.00", "273.75")},
      {args("273.75", bs("1000")), descuadre("1000.00", "273.75")},
      {args("273.75", usd("0.01")), descuadre("0.37", "273.75")},
      {args("273.75", bs("100") + "," + usd("2")), descuadre("173.00", "273.75")},
      {args("300", usd("7.50")), descuadre("273.75", "300.00")},
      {args("0", bs("1.00")), descuadre("1.00", "273.75")},
  };
  const auto antes = c.entorno.volcar_todo();
  // Sums are rounded to the cent: 0.01 USD at 36.50 is 0.365 and reads 0.37. A mixed payment adds
  // up as 100 + 2 x 36.50 = 173.00. With "0" received, the message gives the ticket's 273.75 as
  // the amount received.
  for (const auto& [a, error] : rechazados) EXPECT_EQ(c.error("registrar_venta", a), error) << a;
  EXPECT_EQ(c.entorno.volcar_todo(), antes);

  // The payment with its own rate gives 7.50 x 40 = 300, equal to the amount received although the
  // ticket is priced at 36.50. The mixed one gives 200.75 + 73 = 273.75.
  const std::string aceptados[] = {
      args("273.75", bs("273.75")),
      args("273.74", bs("273.74")),  // a cent short, as the charge takes it
      args("273.75", usd("7.50")),
      args("0", usd("7.50")),
      args("300.00", usd("7.50", R"(,"tasaCambio":"40")")),  // dollars taken at 40
      args("273.75", bs("200.75") + "," + usd("2")),
  };
  for (const std::string& a : aceptados) EXPECT_TRUE(c.llamar("registrar_venta", a).exito) << a;
}

// One cent short makes the change 273.74 - 273.75 = -0.01. The request marks it PAGADO, yet a
// negative change must not lower the shift's paid total.
TEST_F(Ventas, AChangeJustBelowZeroAddsToNoChangeTotalAndItsVoidTakesNothingBack) {
  const std::string dentro =
      c.ok("registrar_venta", cobro("273.74", R"(,"resolucionVuelto":{"estado":"PAGADO"})"));
  // Compared as text: "0" has no decimals, unlike a total that had -0.0100 added to it.
  EXPECT_EQ(jornada().vueltoPagadoBs.texto(), "0");
  EXPECT_EQ(jornada().ticketsEmitidos, 1u);
  (void)c.ok("registrar_venta", cobro("300"));
  // A normal sale puts 26.25 of paid change in the shift, so the void that follows has a total it
  // could wrongly alter.
  EXPECT_EQ(jornada().vueltoPagadoBs.texto(), "26.2500");
  // The void takes back what the sale added: nothing.
  (void)c.ok("eliminar_venta", R"({"ventaId":")" + miembro(dentro, "ventaId") + R"("})");
  // Subtracting the stored -0.01 would have raised this to 26.2600.
  EXPECT_EQ(jornada().vueltoPagadoBs.texto(), "26.2500");
}

// A ticket is charged its bolivars at the cent, a half away from zero: what
// was received above that is the change, and the fraction of a cent between
// the charge and the exact total is booked beside the ticket as a rounding,
// so that the shift holds the tickets at the cent and the money taken less
// the change paid is the exact sales plus the roundings. The record keeps
// its exact total.
TEST_F(Ventas, ATicketIsChargedAtTheCentAndItsFractionIsBookedAsARounding) {
  // 4.35 at 36.50 is 158.775, exactly half a cent, so the direction of the rounding shows: 158.78
  // with 0.0050 booked.
  Producto b = prueba::producto("B1", "10");
  b.precio_usd = prueba::D("4.35");
  prueba::poner_producto(*c.estado, b);
  struct Caso {
    std::string tasa;      // 4.35 at this rate is the exact total
    std::string recibido;  // montoRecibidoBs
    std::string resolucion;
    std::string exacto;      // the ticket's totalBs, as the record keeps it
    std::string cobrado;     // what the shift's total rises by
    std::string pagado;      // ... its change paid out
    std::string retenido;    // ... its change kept
    std::vector<std::string> redondeos;  // the roundings written
  };
  // For 160 received the change is taken from the charged 158.78, giving 1.22 and not the exact
  // 1.225. For 158.77 the charge is what came in, so the rounding is 158.77 - 158.775 = -0.0050.
  // At 36.52 the exact 158.862 becomes 158.86, which books -0.0020.
  const Caso casos[] = {
      // 158.775: paid 158.78, no change to give.
      {"36.50", "158.78", "", "158.7750", "158.78", "0", "0", {"0.0050"}},
      // Nothing received: the ticket at the cent.
      {"36.50", "0", "", "158.7750", "158.78", "0", "0", {"0.0050"}},
      // Change of 160 is 1.22 to the cent, kept by the shop.
      {"36.50", "160", R"(,"resolucionVuelto":{"estado":"RETENIDO","metodo":"BS.EFEC."})", "158.7750",
       "158.78", "0", "1.22", {"0.0050", "1.22"}},
      // ... or handed out.
      {"36.50", "160", R"(,"resolucionVuelto":{"estado":"PAGADO"})", "158.7750", "158.78", "1.22", "0",
       {"0.0050"}},
      // Paid short, within the cent the charge accepts: charged what came in.
      {"36.50", "158.77", "", "158.7750", "158.77", "0", "0", {"-0.0050"}},
      // 158.862 rounds down: the shop gives up the fraction.
      {"36.52", "158.86", "", "158.8620", "158.86", "0", "0", {"-0.0020"}},
      // Nothing to round: nothing written, the exact figures as before.
      {"36.00", "160", "", "156.6000", "156.6000", "3.4000", "0", {}},
  };
  for (const Caso& caso : casos) {
    // The expected totals are those of a single sale, so the shift is put in place again on each
    // pass. The roundings of earlier passes stay in their tree, which is why they are counted from
    // antes and filtered by sale below.
    prueba::poner_turno(*c.estado);
    const std::size_t antes = cuantos(Arbol::Redondeos);
    // The rate travels in tasaCobro, so a case can use a rate other than the fixture's 36.50.
    const std::string ticket =
        c.ok("registrar_venta", R"({"items":[{"sku":"B1","cantidad":"1"}],"tasaCobro":")" + caso.tasa +
                                    R"(","montoRecibidoBs":")" + caso.recibido + "\"" + caso.resolucion + "}");
    EXPECT_EQ(miembro(ticket, "totalBs"), caso.exacto) << caso.recibido;
    const Jornada j = jornada();
    EXPECT_EQ(j.ventasTotalBs, prueba::D(caso.cobrado)) << caso.tasa << " " << caso.recibido;
    EXPECT_EQ(j.vueltoPagadoBs, prueba::D(caso.pagado)) << caso.tasa << " " << caso.recibido;
    EXPECT_EQ(j.vueltoRetenidoBs, prueba::D(caso.retenido)) << caso.tasa << " " << caso.recibido;
    std::vector<std::string> escritos;
    for (const auto& [clave, valor] : c.entorno.volcar(Arbol::Redondeos)) {
      const Redondeo r = *decodificar_redondeo(valor);
      if (r.venta_id != miembro(ticket, "ventaId")) continue;
      escritos.push_back(r.monto_bs.texto());
      // Kept change is stored as a rounding too, so the method tells the two kinds apart; the
      // fraction of a cent, under CENTIMOS, must name the shift it belongs to.
      if (r.metodo == "CENTIMOS") {
        EXPECT_EQ(r.jornada_id, j.id);
      }
    }
    // The dump does not give the amounts in a fixed order. This sorts them as text, so the
    // expected lists must be in text order too: "0.0050" before "1.22".
    std::sort(escritos.begin(), escritos.end());
    EXPECT_EQ(escritos, caso.redondeos) << caso.tasa << " " << caso.recibido;
    EXPECT_EQ(cuantos(Arbol::Redondeos), antes + caso.redondeos.size());
  }
}

// Two half-cent tickets and their void: the shift holds the tickets as the
// customer paid them, and the void takes each out whole, its roundings
// countered, whichever way they went.
TEST_F(Ventas, TheVoidOfATicketRoundedToTheCentTakesOutWhatItsChargeBooked) {
  // The second product costs 1.75, which at 36.50 is 63.875 and is charged 63.88, so both tickets
  // carry a rounding of 0.0050.
  Producto b = prueba::producto("B1", "10");
  b.precio_usd = prueba::D("4.35");
  prueba::poner_producto(*c.estado, b);
  Producto m = prueba::producto("M1", "10");
  m.precio_usd = prueba::D("1.75");
  prueba::poner_producto(*c.estado, m);
  // Sells one unit at the fixture's rate and returns the sale's id, which the void needs.
  auto vender = [&](std::string_view sku, std::string_view recibido) {
    return miembro(c.ok("registrar_venta", R"({"items":[{"sku":")" + std::string(sku) +
                                               R"(","cantidad":"1"}],"montoRecibidoBs":")" +
                                               std::string(recibido) + R"("})"),
                   "ventaId");
  };
  const std::string tres = vender("B1", "158.78");
  (void)vender("M1", "63.88");
  // 158.78 + 63.88 = 222.66, while the exact totals would add up to 222.65.
  EXPECT_EQ(jornada().ventasTotalBs, prueba::D("222.66"));
  EXPECT_TRUE(jornada().vueltoPagadoBs.es_cero());
  EXPECT_EQ(jornada().ticketsEmitidos, 2u);
  (void)c.ok("eliminar_venta", R"({"ventaId":")" + tres + R"("})");
  // Taking out the exact 158.775 would leave 63.885 in the shift, so the void has to subtract the
  // charged 158.78.
  EXPECT_EQ(jornada().ventasTotalBs, prueba::D("63.88"));
  Decimal suma;
  // The void adds a counter entry and does not delete the first one: 0.0050 and -0.0050 cancel for
  // this sale. With the other ticket's rounding that makes three records.
  for (const auto& [clave, valor] : c.entorno.volcar(Arbol::Redondeos)) {
    const Redondeo r = *decodificar_redondeo(valor);
    if (r.venta_id == tres) suma = *suma.sumar(r.monto_bs);
  }
  EXPECT_TRUE(suma.es_cero()) << suma.texto();
  EXPECT_EQ(cuantos(Arbol::Redondeos), 3u);
}

// An idempotency key is at most 128 characters (of UTF-8, not bytes); a
// longer one is refused before anything is charged or remembered.
TEST_F(Ventas, AnIdempotencyKeyIsAHundredAndTwentyEightCharactersAtMost) {
  const auto con_clave = [](const std::string& clave) {
    return cobro("0", R"(,"idempotencyKey":")" + clave + "\"");
  };
  std::string enes;
  // This letter takes two bytes in UTF-8, so the key holds 128 characters in 256 bytes and would
  // be refused if bytes were counted.
  for (int i = 0; i < 128; ++i) enes += "\u00f1";
  const auto antes = c.entorno.volcar_todo();
  // One character over the limit, and about a million. Both give the same message, which quotes
  // the first 64 characters and an ellipsis, so a huge key is not echoed back whole.
  for (const std::string& clave : {std::string(129, 'k'), std::string(1 << 20, 'k')}) {
    EXPECT_EQ(c.error("registrar_venta", con_clave(clave)),
              serializar_uierror(UIError(
                  "idempotencyKey fuera de rango: " + std::string(64, 'k') + "\u2026",
                  "La clave de idempotencia admite hasta 128 caracteres")));
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // Exactly 128 characters is still allowed.
  EXPECT_TRUE(c.llamar("registrar_venta", con_clave(std::string(128, 'k'))).exito);
  EXPECT_TRUE(c.llamar("registrar_venta", con_clave(enes)).exito);  // 256 bytes
}

// 1 Bs does not cover the ticket, so the first call fails. The second sends the same key with
// enough money and must charge as new, leaving 10 - 3 = 7.
TEST_F(Ventas, AFailedChargeRecordsNoKey) {
  (void)c.error("registrar_venta", cobro("1", R"(,"idempotencyKey":"k")"));
  (void)c.ok("registrar_venta", cobro("300", R"(,"idempotencyKey":"k")"));
  EXPECT_EQ(stock("A1"), "7");
}

TEST_F(Ventas, TheWholeCartIsCheckedBeforeAnyStockLeaves) {
  const auto antes = c.entorno.volcar_todo();
  struct Caso {
    std::string args;
    std::string error;
  };
  // In the first case each line of 6 fits the stock of 10, but both name the same product, and the
  // 12 they ask for together do not. The remaining cases are refused for an empty cart, an unknown
  // product, a fraction of a unit product, and amounts that are unreadable or negative.
  for (const Caso& caso : {
           Caso{R"({"items":[{"sku":"A1","cantidad":"6"},{"sku":"a1","cantidad":"6"}],"montoRecibidoBs":"0"})",
                R"j({"message":"stock insuficiente: disponible 10, solicitado 12","diagnosis":"Regla de negocio violada"})j"},
           Caso{R"({"items":[],"montoRecibidoBs":"0"})",
                R"j({"message":"venta vacia","diagnosis":"Agregue productos al carrito"})j"},
           Caso{R"({"items":[{"sku":"B9","cantidad":"1"}],"montoRecibidoBs":"0"})",
                R"j({"message":"producto inexistente en el catalogo","diagnosis":"Regla de negocio violada"})j"},
           Caso{R"({"items":[{"sku":"A1","cantidad":"1.5"}],"montoRecibidoBs":"0"})",
                R"j({"message":"cantidad invalida para producto de venta unitaria: 1.5","diagnosis":"Regla de negocio violada"})j"},
           Caso{R"({"items":[{"sku":"A1","cantidad":"1"}],"montoRecibidoBs":"x"})",
                R"j({"message":"monto invalido: x","diagnosis":"Se esperaba un numero decimal"})j"},
           Caso{R"({"items":[{"sku":"A1","cantidad":"1"}],"montoRecibidoBs":"-1"})",
                R"j({"message":"monto invalido: -1","diagnosis":"El monto recibido no puede ser negativo"})j"},
       }) {
    EXPECT_EQ(c.error("registrar_venta", caso.args), caso.error) << caso.args;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Ventas, FiguresAndTextsNoTillMeansAreRefusedBeforeAnyStockLeaves) {
  // Prices and stocks each within their bounds, whose products are not.
  for (const auto& [sku, precio] : {std::pair{"CARO", "1000000000000"}, std::pair{"MEDIO", "30000000000"},
                                    std::pair{"BAJO", "20000000000"}}) {
    // With a stock of 1000000000, quantity cannot be the reason for a refusal; the limit reached
    // has to be that of the totals.
    Producto p = prueba::producto(sku, "1000000000");
    p.precio_usd = prueba::D(precio);
    prueba::poner_producto(*c.estado, p);
  }
  const auto antes = c.entorno.volcar_todo();
  const auto error = [](std::string_view mensaje, std::string_view diagnostico) {
    return serializar_uierror(UIError(mensaje, diagnostico));
  };
  std::string carrito_enorme = R"({"items":[)";
  // The bound is inclusive, so the cart has one line more than allowed. It also asks for far more
  // than the 10 units of A1, so the answer shows that lines are counted before stock is checked.
  for (std::size_t i = 0; i <= kLineasMaximas; ++i) {
    carrito_enorme += std::string(i == 0 ? "" : ",") + R"({"sku":"A1","cantidad":"1"})";
  }
  carrito_enorme += R"(],"montoRecibidoBs":"0"})";
  // One character over the 200 that the text fields admit.
  const std::string largo(201, 'r');
  // Deliberately unfinished JSON: it ends in a comma, and each case appends its last member and
  // the closing brace.
  const std::string kUnaLinea = R"({"items":[{"sku":"A1","cantidad":"1"}],"montoRecibidoBs":"0",)";
  struct Caso {
    std::string args;
    std::string error;
  };
  const Caso casos[] = {
      {carrito_enorme, error("demasiadas lineas", "Una venta admite hasta 1000 lineas")},
      {R"({"items":[{"sku":"A1","cantidad":"1e28"}],"montoRecibidoBs":"0"})",
       error("monto invalido: 1e28", kDiagnosticoCantidadMaxima)},
      {R"({"items":[{"sku":"A1","cantidad":"1"}],"montoRecibidoBs":"99999999999999"})",
       error("monto invalido: 99999999999999", kDiagnosticoMontoMaximo)},
      {R"({"items":[{"sku":"A1","cantidad":"1","modoVenta":")" + largo +
           R"("}],"montoRecibidoBs":"0"})",
       error("modo de venta invalido: " + std::string(64, 'r') + "\u2026",
             "El modo de venta debe ser unidad, paquete o una presentacion del producto")},
      {R"({"items":[{"sku":"A1","cantidad":"1","modoVenta":"NaN"}],"montoRecibidoBs":"0"})",
       error("modo de venta invalido: NaN",
             "El modo de venta debe ser unidad, paquete o una presentacion del producto")},
      {R"({"items":[{"sku":"CARO","cantidad":"1000000000"}],"montoRecibidoBs":"0"})",
       error("total fuera de rango: 1000000000000000000000",
             "El total de una linea admite hasta 1000000000000")},
      {R"({"items":[{"sku":"MEDIO","cantidad":"1"}],"montoRecibidoBs":"0"})",
       error("total fuera de rango: 1095000000000.00",
             "El total de una linea admite hasta 1000000000000")},
      {R"({"items":[{"sku":"BAJO","cantidad":"1"},{"sku":"BAJO","cantidad":"1"}],"montoRecibidoBs":"0"})",
       error("total fuera de rango: 1460000000000.00",
             "El total de una venta admite hasta 1000000000000")},
      {kUnaLinea + R"("resolucionVuelto":{"estado":"NaN"}})",
       error("pago invalido", "El estado del vuelto debe ser PAGADO, RETENIDO o SIN_VUELTO")},
      {kUnaLinea + R"("resolucionVuelto":{"estado":"retenido"}})",
       error("pago invalido", "El estado del vuelto debe ser PAGADO, RETENIDO o SIN_VUELTO")},
      {kUnaLinea +
           R"("pagos":[{"metodo":"ZELLE","montoUsd":"2.5","montoBs":"0","tasaCambio":"-36.5"}]})",
       error("pago invalido", "El pago ZELLE tiene una tasa negativa")},
      {kUnaLinea + R"("pagos":[{"metodo":"ZELLE","montoUsd":"1e13","montoBs":"0"}]})",
       error("monto invalido: 1e13", kDiagnosticoMontoMaximo)},
      {kUnaLinea + R"("pagos":[{"metodo":"ZEL\u0000LE","montoUsd":"2.5","montoBs":"0"}]})",
       error("texto invalido", "El metodo de pago no puede tener caracteres de control")},
      {kUnaLinea + R"("pagos":[{"metodo":"ZELLE","montoUsd":"2.5","montoBs":"0","referencia":")" +
           largo + R"("}]})",
       error("texto demasiado largo", "La referencia del pago admite hasta 200 caracteres")},
      {kUnaLinea + R"("resolucionVuelto":{"estado":"RETENIDO","montoUsd":"-1"}})",
       error("pago invalido", "El vuelto tiene un monto negativo")},
      {kUnaLinea + R"("resolucionVuelto":{"estado":"RETENIDO","tasa":"-36.5"}})",
       error("pago invalido", "El vuelto tiene una tasa negativa")},
      {kUnaLinea + R"("resolucionVuelto":{"estado":"PAGADO","metodo":")" + largo + R"("}})",
       error("texto demasiado largo", "El metodo del vuelto admite hasta 200 caracteres")},
  };
  for (const Caso& caso : casos) {
    // The arguments shown on a failure are cut to 200 characters, because the oversized cart would
    // flood the log.
    EXPECT_EQ(c.error("registrar_venta", caso.args), caso.error) << caso.args.substr(0, 200);
  }
  // The preview has the same line limit. casos[0] is used by position, so the oversized cart must
  // stay first in the table.
  EXPECT_EQ(c.error("previsualizar_cobro", carrito_enorme), casos[0].error);
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

// A product keeps the decimals of both factors: 7.50 x 36.50 gives 273.7500, and 5.00 x 40.0 gives
// 200.000. Rates are echoed with the decimals they were given.
TEST_F(Ventas, ThePreviewPricesAtTheLockedRateAndWritesNothing) {
  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(c.ok("previsualizar_cobro", R"({"items":[{"sku":"A1","cantidad":"3"}]})"),
            R"({"totalUsd":"7.50","totalBs":"273.7500","tasaAplicada":"36.50"})");
  EXPECT_EQ(c.ok("previsualizar_cobro", R"({"items":[{"sku":"A1","cantidad":"2"}],"tasaCobro":"40,0"})"),
            R"({"totalUsd":"5.00","totalBs":"200.000","tasaAplicada":"40.0"})");
  // A rate that cannot be read is not an error here: the preview falls back to the rate in force,
  // 36.50.
  EXPECT_EQ(c.ok("previsualizar_cobro", R"({"items":[{"sku":"A1","cantidad":"2"}],"tasaCobro":"abc"})"),
            R"({"totalUsd":"5.00","totalBs":"182.5000","tasaAplicada":"36.50"})");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Ventas, AVoidGivesTheStockBackCountersTheKeptChangeAndLowersTheShift) {
  // 273.75 has no fraction of a cent, so the one rounding stored by this sale is the kept change
  // of 26.25.
  const std::string ticket =
      c.ok("registrar_venta", cobro("300", R"(,"resolucionVuelto":{"estado":"RETENIDO","metodo":"EFECTIVO"})"));
  const std::string id = miembro(ticket, "ventaId");
  EXPECT_EQ(jornada().vueltoRetenidoBs.texto(), "26.2500");
  EXPECT_EQ(cuantos(Arbol::Redondeos), 1u);

  // The void happens five seconds after the sale, so its counter entry carries a later time.
  reloj.fijar(kAhora + 5);
  EXPECT_EQ(c.ok("eliminar_venta", R"({"ventaId":")" + id + R"("})"), "true");
  EXPECT_EQ(stock("A1"), "10");
  EXPECT_EQ(c.ok("listar_ventas"), "[]");
  Jornada j = jornada();
  EXPECT_EQ(j.ticketsEmitidos, 0u);
  EXPECT_TRUE(j.ventasTotalUsd.es_cero());
  EXPECT_TRUE(j.ventasTotalBs.es_cero());
  EXPECT_TRUE(j.vueltoRetenidoBs.es_cero());

  // The counter entry is listed ahead of the original and refers to the same sale. The original
  // stays with its amount unchanged, and the two add up to zero.
  auto redondeos = leer_json(c.ok("listar_redondeos"));
  ASSERT_EQ(redondeos->elementos().size(), 2u);
  const JsonValor& contra = redondeos->elementos()[0];
  EXPECT_EQ(contra.buscar("montoBs")->como_texto(), "-26.2500");
  EXPECT_EQ(contra.buscar("metodo")->como_texto(), "ANULACION");
  EXPECT_EQ(contra.buscar("ventaId")->como_texto(), id);
  EXPECT_EQ(redondeos->elementos()[1].buscar("montoBs")->como_texto(), "26.2500");

  auto anuladas = leer_json(c.ok("listar_anulaciones"));
  ASSERT_EQ(anuladas->elementos().size(), 1u);
  EXPECT_EQ(anuladas->elementos()[0].buscar("ventaId")->como_texto(), id);
  // No reason was sent with the void, and this is the one recorded in that case.
  EXPECT_EQ(anuladas->elementos()[0].buscar("motivo")->como_texto(), "ERROR OPERATIVO");
  EXPECT_EQ(anuladas->elementos()[0].buscar("totalBs")->como_texto(), "273.7500");
  // A limit of zero means no records, not an unlimited list.
  EXPECT_EQ(c.ok("listar_anulaciones", R"({"limite":0})"), "[]");

  // The sale left movements of its own in this tree, so they are told apart by type: the void must
  // add one adjustment of the 3 units, with the sale's id as reference.
  std::size_t ajustes = 0;
  for (const auto& [clave, valor] : c.entorno.volcar(Arbol::Movimientos)) {
    const MovimientoStock m = *decodificar_movimiento(valor);
    if (m.tipo == TipoMovimiento::Ajuste) {
      ++ajustes;
      EXPECT_EQ(m.cantidad.texto(), "3");
      EXPECT_EQ(m.referencia, id);
    }
  }
  EXPECT_EQ(ajustes, 1u);

  // The sale is no longer stored, so a second void fails and cannot return the stock twice.
  EXPECT_EQ(c.error("eliminar_venta", R"({"ventaId":")" + id + R"("})"),
            R"j({"message":"error de E/S: Venta no encontrada","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j");
}

TEST_F(Ventas, AVoidThatCannotFinishChangesNothing) {
  // A sale made before the shift opened.
  reloj.fijar(kAhora - 60);
  const std::string antigua = miembro(c.ok("registrar_venta", cobro("0")), "ventaId");
  reloj.fijar(kAhora + 60);
  const std::string nueva = miembro(c.ok("registrar_venta", cobro("0")), "ventaId");
  // The product of the second sale's line is gone.
  {
    // Removes the record directly in the tree, without a command. The inner block releases the
    // access before the next commands need the database.
    auto acceso = c.estado->base_datos->bloquear();
    ASSERT_TRUE(acceso->arbol(Arbol::Productos)->remove(std::string_view("A1")).has_value());
  }
  const auto antes = c.entorno.volcar_todo();
  // Both sales are of A1, which is gone by now, yet this one is refused for being outside the
  // shift, so that rule is checked ahead of the product.
  EXPECT_EQ(c.error("eliminar_venta", R"({"ventaId":")" + antigua + R"("})"),
            R"j({"message":"violacion de negocio: operacion no permitida fuera del turno abierto","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j");
  EXPECT_EQ(c.error("eliminar_venta", R"({"ventaId":")" + nueva + R"("})"),
            R"j({"message":"violacion de negocio: producto inexistente en el catalogo","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j");
  // Neither refused void leaves partial changes: sales, shift and roundings are all as they were.
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

// Two lines of one perishable product in one charge: the second draws on the
// batches as the first left them, and the void gives both back to one batch,
// the second line on top of the first.
TEST_F(Ventas, TwoLinesOfAPerishableDrawAndGiveBackOneAfterTheOther) {
  // The product's stock of 7 matches its two batches, 2 + 5. The batches differ in their last
  // time, kAhora + 100 against kAhora + 200, and l1, the earlier one, is drawn first.
  prueba::poner_producto(*c.estado, prueba::producto("PAN", "7", kCapacidadUnidad | kCapacidadPerecedero));
  for (const Lote& l : {Lote{"l1", "PAN", kAhora - 60, prueba::D("2"), prueba::D("2"), kAhora + 100},
                        Lote{"l2", "PAN", kAhora - 60, prueba::D("5"), prueba::D("5"), kAhora + 200}}) {
    prueba::detalle_negocio::poner(*c.estado, Arbol::Lotes, l.id, codificar_lote(l));
  }
  // Joins what is left in each batch into one text, l1 first and then l2, each followed by a
  // space.
  const auto disponibles = [&] {
    std::string s;
    for (const auto& [clave, valor] : c.entorno.volcar(Arbol::Lotes)) {
      s += decodificar_lote(valor)->disponible.texto() + " ";
    }
    return s;
  };
  const std::string ticket = c.ok(
      "registrar_venta",
      R"({"items":[{"sku":"PAN","cantidad":"3"},{"sku":"pan","cantidad":"2"}],"montoRecibidoBs":"0"})");
  EXPECT_EQ(stock("PAN"), "2");
  // The first line takes 2 from l1 and 1 from l2, leaving 0 and 4. The second finds l1 empty and
  // takes 2 from l2, leaving 0 and 2.
  EXPECT_EQ(disponibles(), "0 2 ");
  EXPECT_EQ(c.ok("eliminar_venta", R"({"ventaId":")" + miembro(ticket, "ventaId") + R"("})"), "true");
  EXPECT_EQ(stock("PAN"), "7");
  // The void puts 3 and then 2 into l1, 0 + 3 + 2 = 5, and leaves l2 at 2. If the second line
  // started from the stored batch and not from the first line's result, l1 would end at 2.
  EXPECT_EQ(disponibles(), "5 2 ");
}

TEST_F(Ventas, AProductInTheOlderFormIsSoldAndGivenBack) {
  const std::string viejo =
      R"({"sku":"VIEJO","nombre":"Viejo","precio_usd":"1.00","impuesto_pct":"0","stock":"4","capacidades":1})";
  // Stored as raw JSON bytes, bypassing the encoder, so both the sale and the void have to read
  // this form and write the stock back correctly.
  prueba::detalle_negocio::poner(*c.estado, Arbol::Productos, "VIEJO", Bytes(viejo.begin(), viejo.end()));
  const std::string ticket = c.ok(
      "registrar_venta",
      R"({"items":[{"sku":"A1","cantidad":"1"},{"sku":"viejo","cantidad":"3"}],"montoRecibidoBs":"0"})");
  // 2.50 for one A1 plus 3 x 1.00, with the older product in the same cart as a current one.
  EXPECT_EQ(miembro(ticket, "totalUsd"), "5.50");
  EXPECT_EQ(stock("VIEJO"), "1");
  EXPECT_EQ(c.ok("eliminar_venta", R"({"ventaId":")" + miembro(ticket, "ventaId") + R"("})"), "true");
  EXPECT_EQ(stock("VIEJO"), "4");
  EXPECT_EQ(stock("A1"), "10");
}

// The till's writing commands look up the products they name and move the
// kept products along by their own writes: after the first use none reads
// the products tree whole again, however many products the shop keeps, and
// the stock they leave is the stored one.
TEST_F(Ventas, TheTillsWritesReadOnlyTheProductsTheyNameAfterTheFirstUse) {
  for (int i = 0; i < 300; ++i) {
    prueba::poner_producto(*c.estado, prueba::producto("N" + std::to_string(i), "50"));
  }
  // Reads the counter of whole-tree reads under the database lock and returns it by value,
  // releasing the lock before the next command.
  const auto lecturas = [this] {
    auto acceso = c.estado->base_datos->bloquear();
    return (*acceso->productos_en_memoria())->lecturas_completas();
  };
  const std::string venta =
      R"({"items":[{"sku":"n7","cantidad":"2"},{"sku":"N250","cantidad":"1"}],"montoRecibidoBs":"0"})";
  c.ok("registrar_venta", venta);
  // The baseline is taken after one charge, since the first use may load the whole tree.
  const std::uint64_t primera = lecturas();
  const std::string ticket = c.ok("registrar_venta", venta);
  c.ok("previsualizar_cobro", R"({"items":[{"sku":"N8","cantidad":"1"}]})");
  c.ok("compra_stock", R"({"sku":"N9","cantidad":"4"})");
  c.ok("reducir_stock", R"({"sku":"N9","cantidad":"1"})");
  c.ok("eliminar_venta", R"({"ventaId":")" + miembro(ticket, "ventaId") + R"("})");
  c.ok("registrar_venta", venta);
  // Checked before any call to stock(), which lists every product and could affect the counter.
  EXPECT_EQ(lecturas(), primera);
  // Three sales of 2 less one voided: 50 - 6 + 2 = 46. In the same way N250 is 50 - 3 + 1 = 48,
  // and N9 is 50 + 4 - 1 = 53.
  EXPECT_EQ(stock("N7"), "46");
  EXPECT_EQ(stock("N250"), "48");
  EXPECT_EQ(stock("N9"), "53");
}

TEST_F(Ventas, AVoidGivesBackTheUnitsAPresentationTookOut) {
  Producto b = prueba::producto("B2", "40");
  // A presentation has its own price and unit count: 5.00 for 6 units, not six times the unit
  // price. It is requested below as "six", so its name matches whatever the case.
  b.presentaciones = {Presentacion{"Six", prueba::D("5.00"), 6}};
  prueba::poner_producto(*c.estado, b);
  const std::string ticket =
      c.ok("registrar_venta", R"({"items":[{"sku":"B2","cantidad":"3","modoVenta":"six"}],"montoRecibidoBs":"0"})");
  EXPECT_EQ(miembro(ticket, "totalUsd"), "15.00");
  // Three presentations take 3 x 6 = 18 units, 40 - 18 = 22. The void must return those 18 units
  // and not the quantity of 3 on the line.
  EXPECT_EQ(stock("B2"), "22");
  EXPECT_EQ(c.ok("eliminar_venta", R"({"ventaId":")" + miembro(ticket, "ventaId") + R"("})"), "true");
  EXPECT_EQ(stock("B2"), "40");
}

TEST_F(Ventas, AProductKeptWithoutStockIsSoldAndVoidedWithoutTouchingStock) {
  Producto libre = prueba::producto("CORTE", "0");
  libre.precio_usd = prueba::D("3");
  // The stock is 0, so the sale can pass only because this flag skips the stock check.
  libre.sin_stock = true;
  prueba::poner_producto(*c.estado, libre);
  const std::string carrito =
      R"("items":[{"sku":"corte","cantidad":"2"},{"sku":"A1","cantidad":"1"}])";
  // 2 x 3 + 2.50 = 8.50, and at 36.50 that is 310.25: the product without stock is priced like any
  // other.
  EXPECT_EQ(c.ok("previsualizar_cobro", "{" + carrito + "}"),
            R"({"totalUsd":"8.50","totalBs":"310.2500","tasaAplicada":"36.50"})");
  const std::size_t movimientos = cuantos(Arbol::Movimientos);
  const std::string ticket = c.ok("registrar_venta", "{" + carrito + R"(,"montoRecibidoBs":"0"})");
  EXPECT_EQ(miembro(ticket, "totalUsd"), "8.50");
  EXPECT_EQ(stock("CORTE"), "0");
  EXPECT_EQ(stock("A1"), "9");
  EXPECT_EQ(cuantos(Arbol::Movimientos), movimientos + 1);  // A1's only
  EXPECT_EQ(c.ok("eliminar_venta", R"({"ventaId":")" + miembro(ticket, "ventaId") + R"("})"), "true");
  EXPECT_EQ(stock("CORTE"), "0");
  EXPECT_EQ(stock("A1"), "10");
  // The void adds one more movement, again for A1 alone, and CORTE stays at 0 instead of rising to
  // 2.
  EXPECT_EQ(cuantos(Arbol::Movimientos), movimientos + 2);
  // Its quantity is still checked.
  EXPECT_EQ(c.error("registrar_venta", R"({"items":[{"sku":"CORTE","cantidad":"0.5"}],"montoRecibidoBs":"0"})"),
            R"j({"message":"cantidad invalida para producto de venta unitaria: 0.5","diagnosis":"Regla de negocio violada"})j");
}

TEST_F(Ventas, TheKeyOfAVoidedSaleAnswersThatItsSaleIsGone) {
  const std::string ticket = c.ok("registrar_venta", cobro("0", R"(,"idempotencyKey":"k")"));
  (void)c.ok("eliminar_venta", R"({"ventaId":")" + miembro(ticket, "ventaId") + R"("})");
  // Ten seconds is within the time a key is remembered, so the key still points to the voided
  // sale. The charge must fail: it neither returns the old ticket nor sells again, and the stock
  // stays at 10.
  reloj.fijar(kAhora + 10);
  EXPECT_EQ(c.error("registrar_venta", cobro("0", R"(,"idempotencyKey":"k")")),
            R"j({"message":"violacion de negocio: producto inexistente en el catalogo","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j");
  EXPECT_EQ(stock("A1"), "10");
}

// The product and the sale id named here do not exist either, yet each command gives the same
// answer, so the business is checked before the arguments are looked up.
TEST(VentasSinNegocio, EveryCommandNeedsTheBusinessSetUp) {
  prueba::Comandos c;
  const std::string sin_negocio =
      R"j({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})j";
  EXPECT_EQ(c.error("registrar_venta", cobro("0")), sin_negocio);
  EXPECT_EQ(c.error("previsualizar_cobro", R"({"items":[{"sku":"A1","cantidad":"1"}]})"), sin_negocio);
  EXPECT_EQ(c.error("listar_ventas"), sin_negocio);
  EXPECT_EQ(c.error("eliminar_venta", R"({"ventaId":"x"})"), sin_negocio);
  EXPECT_EQ(c.error("listar_anulaciones"), sin_negocio);
  EXPECT_EQ(c.error("listar_redondeos"), sin_negocio);
}

}  // namespace
}  // namespace velmora
