/*
 * Drives the part-payment, debt and preview commands by name with JSON arguments, then checks the
 * answer, the records left in the store and the open shift's totals. Most scenarios share one
 * $4.70 tab: part payments go in through `abonar`, come back out of the sales list through
 * `abonos`, and a settlement or a void then shows whether the shift's money still adds up. Time is
 * a fixed clock that the tests move forward by hand, because the lists are ordered by it. Refusals
 * are framed by two dumps of the whole store, which must be equal. Amounts are compared as text
 * where the number of decimals matters and as `D` values where it doesn't.
 */
#include "comandos/cuentas.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cuentas_comandos_prueba.hpp"
#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/redondeo.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/venta/ticket.hpp"
#include "tasa_prueba.hpp"
#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using namespace prueba::cuentas;

// --- payments on account, debts, preview -------------------------------------------------

TEST_F(Cuentas, APartPaymentIsCheckedAndAddedToItsSum) {
  // The account without lines serves the refusal for empty accounts and the correction at the end.
  // The other one needs its line, or the part payments below would be refused for that reason
  // instead.
  const std::string vacia = abrir();
  const std::string id = abrir();
  agregar(id, "CENA", "1");
  const auto antes = c.entorno.volcar_todo();
  // A null amount counts as one that was left out. The two amounts are checked separately: 5
  // dollars with -0.5 bolivars is refused although the larger part is positive. The last two are
  // valid JSON numbers that are too large for an amount of money.
  const std::pair<std::string, std::string> casos[] = {
      {"", "El abono debe ser mayor a cero"},
      {R"(,"montoUsd":0,"montoBs":0)", "El abono debe ser mayor a cero"},
      {R"(,"montoUsd":null)", "El abono debe ser mayor a cero"},
      {R"(,"montoUsd":-1)", "El abono no puede ser negativo"},
      {R"(,"montoUsd":5,"montoBs":-0.5)", "El abono no puede ser negativo"},
      {R"(,"montoUsd":1e30)", "El monto en USD no es un decimal valido"},
      {R"(,"montoBs":1e300)", "El monto en Bs no es un decimal valido"},
  };
  for (const auto& [argumentos, diagnostico] : casos) {
    EXPECT_EQ(c.error("abonar_cuenta", R"({"ventaId":")" + id + "\"" + argumentos + "}"),
              R"({"message":"monto invalido","diagnosis":")" + diagnostico + "\"}")
        << argumentos;
  }
  // An account without lines takes no part payment. The refusal has the form of the one for a
  // missing account, with this sentence where the id would be.
  EXPECT_EQ(c.error("abonar_cuenta", R"({"ventaId":")" + vacia + R"(","montoUsd":10})"),
            inexistente("No se puede abonar a una cuenta sin productos registrados"));
  EXPECT_EQ(c.entorno.volcar_todo(), antes);

  // The second call adds to both sums. The JSON number 0.1 must enter as the decimal 0.1, so that
  // 10.25 + 0.1 reads exactly 10.35 with no binary remainder behind it.
  c.ok("abonar_cuenta", R"({"ventaId":")" + id + R"(","montoUsd":10.25})");
  const std::string r = c.ok("abonar_cuenta", R"({"ventaId":")" + id + R"(","montoUsd":0.1,"montoBs":4})");
  EXPECT_EQ(campo(r, "abonosUsd"), "10.35");
  EXPECT_EQ(campo(r, "abonosBs"), "4");

  // A correction replaces the dollar sum where a part payment adds to it: 10.35 becomes 0, and the
  // 4 bolivars stay as they were.
  const std::string e = c.ok("editar_abono_cuenta", R"({"ventaId":")" + id + R"(","nuevoAbonoUsd":0})");
  EXPECT_EQ(campo(e, "abonosUsd"), "0");
  EXPECT_EQ(campo(e, "abonosBs"), "4");
  EXPECT_EQ(c.error("editar_abono_cuenta", R"({"ventaId":")" + id + R"(","nuevoAbonoUsd":-2})"),
            R"({"message":"monto invalido","diagnosis":"El abono no puede ser negativo"})");
  // Corrections need no lines.
  EXPECT_EQ(campo(c.ok("editar_abono_cuenta", R"({"ventaId":")" + vacia + R"(","nuevoAbonoUsd":3})"),
                  "abonosUsd"),
            "3");
}

// A tab of $4.70 at 36.50: two rums and 0.85 kg of cheese.
class PartesDeCuenta : public Cuentas {
 protected:
  // Two dollar methods make the default a real choice: a part payment sent without its payments
  // has to land in DOL.CASH and not in ZELLE.
  PartesDeCuenta() {
    c.ok("crear_metodo_pago", R"({"nombre":"BIOPAGO","moneda":"BS"})");
    c.ok("crear_metodo_pago", R"({"nombre":"DOL.CASH","moneda":"USD"})");
    c.ok("crear_metodo_pago", R"({"nombre":"ZELLE","moneda":"USD"})");
    id = abrir();
    // 2 x 1.50 is 3.00 and 0.85 x 2.00 is 1.70, together 4.70 dollars or 171.55 Bs at 36.50. The
    // expected figures of the tests below rest on these two lines.
    agregar(id, "RON", "2");
    agregar(id, "QUESO", "0.85");
  }

  // One second after the call before it, so that the list's order is theirs.
  std::string abonar(std::string_view argumentos) {
    // The first call runs at `kAhora + 1`. A test that also moves the clock itself must go past
    // the seconds used here, or its records would sort before these part payments.
    reloj.fijar(kAhora + ++llamadas);
    return c.ok("abonar_cuenta", R"({"ventaId":")" + id + "\"," + std::string(argumentos) + "}");
  }

  // The sales list's tickets of part payments, oldest first.
  std::vector<JsonValor> abonos() {
    std::vector<JsonValor> lista;
    auto tickets = leer_json(c.ok("listar_ventas"));
    for (const JsonValor& t : tickets->elementos()) {
      // The list comes newest first, so inserting at the front turns it round. The channel is the
      // label shown on tickets; the history search names the same records "abono".
      if (t.buscar("canal")->como_texto() == "ABONO A CUENTA") lista.insert(lista.begin(), t);
    }
    return lista;
  }

  // The tab under test, opened anew for each test by the constructor.
  std::string id;
  int llamadas = 0;
};

TEST_F(PartesDeCuenta, APartPaymentIsMoneyOfItsShiftAndTheSettlementChargesTheRest) {
  // The sum is a JSON number, while the payment's amounts are decimal texts. 2.00 dollars at 36.50
  // are the 73.00 Bs that the shift has to show.
  const std::string r = abonar(
      R"("montoUsd":2,"pagos":[{"metodo":"DOL.CASH","moneda":"USD","montoUsd":"2.00","montoBs":"73.00","tasaCambio":"36.50"}])");
  EXPECT_EQ(campo(r, "abonosUsd"), "2");
  // This is a copy of the stored shift. It doesn't follow later commands, so it is read again
  // after the settlement.
  Jornada j = *prueba::turno_abierto(*c.estado);
  EXPECT_EQ(j.ventasTotalUsd.texto(), "2");
  EXPECT_EQ(j.ventasTotalBs.texto(), "73.00");
  EXPECT_EQ(j.ticketsEmitidos, 0u);  // the settlement is the account's ticket

  // Listed where money is listed, with how it was paid; never an account.
  const std::vector<JsonValor> partes = abonos();
  // Stops the test here if the record is missing, since the next line indexes into the list.
  ASSERT_EQ(partes.size(), 1u);
  const JsonValor& parte = partes[0];
  EXPECT_EQ(parte.buscar("totalUsd")->como_texto(), "2");
  EXPECT_EQ(parte.buscar("totalBs")->como_texto(), "73.00");
  EXPECT_EQ(parte.buscar("etiqueta")->como_texto(), "Abono a Mesa 4");
  EXPECT_EQ(parte.buscar("operador")->como_texto(), "Ana");
  EXPECT_TRUE(parte.buscar("lineas")->elementos().empty());
  ASSERT_EQ(parte.buscar("pagos")->elementos().size(), 1u);
  EXPECT_EQ(parte.buscar("pagos")->elementos()[0].buscar("metodo")->como_texto(), "DOL.CASH");
  EXPECT_EQ(parte.buscar("pagos")->elementos()[0].buscar("montoUsd")->como_texto(), "2.00");
  // The record's note holds the account's id, which ties the part payment to its account. The
  // account list still has one entry, so the record isn't taken for a second account.
  EXPECT_EQ(venta(parte.buscar("ventaId")->como_texto()).nota, id);
  EXPECT_EQ(leer_json(c.ok("listar_cuentas"))->elementos().size(), 1u);
  // It stands in the account's sums: it is corrected there, not voided.
  EXPECT_EQ(c.error("eliminar_venta", R"({"ventaId":")" + parte.buscar("ventaId")->como_texto() + "\"}"),
            R"({"message":"abono no anulable","diagnosis":"Corrija el saldo abonado desde la cuenta del cliente"})");

  // The rest: $2.70 at 36.50, a little later.
  reloj.fijar(kAhora + 5);
  // 4.70 less the 2 paid leaves 2.70, and 2.70 x 36.50 gives 98.5500: the product keeps the
  // decimals of both factors, and the text shows them.
  EXPECT_EQ(c.ok("previsualizar_cierre_cuenta", R"({"ventaId":")" + id + R"(","tasaCobro":"36.50"})"),
            R"({"totalUsd":"2.70","totalBs":"98.5500","tasaAplicada":"36.50"})");
  const std::string t = cerrar(
      id, "98.55", R"(,"tasaCobro":"36.50","pagos":[{"metodo":"BIOPAGO","moneda":"BS","montoUsd":"2.70","montoBs":"98.55"}])");
  EXPECT_EQ(campo(t, "totalUsd"), "2.70");
  j = *prueba::turno_abierto(*c.estado);
  // The 2 of the part payment plus the 2.70 of the settlement. In bolivars it is 73.00 + 98.5500 =
  // 171.5500, so nothing is counted twice and nothing is lost.
  EXPECT_EQ(j.ventasTotalUsd.texto(), "4.70");  // the account's lines
  EXPECT_EQ(j.ventasTotalBs.texto(), "171.5500");
  EXPECT_EQ(j.ticketsEmitidos, 1u);

  // The panel reaches the same sums from two records, but counts one ticket, because a part
  // payment isn't one.
  const JsonValor panel = *leer_json(c.ok("datos_panel"));
  EXPECT_EQ(panel.buscar("ventas24hUsd")->como_texto(), "4.70");
  EXPECT_EQ(panel.buscar("ventas24hBs")->como_texto(), "171.5500");
  EXPECT_EQ(panel.buscar("tickets24h")->como_texto(), "1");
  EXPECT_EQ(panel.buscar("cuentasAbiertas")->como_texto(), "0");

  // The search ignores case and finds both "Mesa 4" and "Abono a Mesa 4". The settlement at
  // `kAhora + 5` comes before the part payment at `kAhora + 1`.
  std::string filas;
  const JsonValor busqueda = *leer_json(c.ok("buscar_historial", R"({"texto":"mesa 4"})"));
  for (const JsonValor& f : busqueda.buscar("items")->elementos()) {
    filas += f.buscar("canal")->como_texto() + "=" + f.buscar("totalUsd")->como_texto() + ";";
  }
  EXPECT_EQ(filas, "cuenta_liquidada=2.70;abono=2;");
  EXPECT_EQ(leer_json(c.ok("buscar_historial", R"({"tipo":"abono"})"))->buscar("total")->como_texto(), "1");
}

TEST_F(PartesDeCuenta, WithoutItsPaymentsAPartPaymentIsInTheFirstMethodOfItsCurrency) {
  // 1.5 dollars are recorded with their value at the current rate, 1.5 x 36.5 = 54.75 Bs. A part
  // payment in bolivars isn't converted the other way: 36.5 Bs are recorded with 0 dollars.
  abonar(R"("montoUsd":1.5)");
  abonar(R"("montoBs":36.5)");
  const std::vector<JsonValor> partes = abonos();
  ASSERT_EQ(partes.size(), 2u);
  struct Esperado {
    const char* metodo;
    const char* moneda;
    const char* usd;
    const char* bs;
  };
  const Esperado esperados[] = {{"DOL.CASH", "USD", "1.5", "54.75"}, {"BIOPAGO", "BS", "0", "36.5"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const JsonValor& pago = partes[i].buscar("pagos")->elementos().at(0);
    EXPECT_EQ(pago.buscar("metodo")->como_texto(), esperados[i].metodo);
    EXPECT_EQ(pago.buscar("moneda")->como_texto(), esperados[i].moneda);
    EXPECT_EQ(partes[i].buscar("totalUsd")->como_texto(), esperados[i].usd);
    EXPECT_EQ(partes[i].buscar("totalBs")->como_texto(), esperados[i].bs);
  }
  // A payment the page sends is refused as the till refuses it, and nothing is written.
  const auto antes = c.entorno.volcar_todo();
  // The amount on account is valid here, so the refusal can only come from the negative payment.
  EXPECT_EQ(c.error("abonar_cuenta",
                    R"({"ventaId":")" + id + R"(","montoUsd":1,"pagos":[{"metodo":"ZELLE","moneda":"USD","montoUsd":"-1","montoBs":"0"}]})"),
            R"({"message":"pago invalido","diagnosis":"El pago ZELLE tiene un monto negativo"})");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(PartesDeCuenta, ACorrectionOfTheSumPaidIsTheDifferenceAndTheBooksStillMakeTheLines) {
  // The correction from 2 to 1.5 is booked as -0.5 dollars, -18.25 Bs at 36.5. Setting the same
  // sum again has a difference of zero and adds no record, hence two records after three calls.
  abonar(R"("montoUsd":2)");
  reloj.fijar(kAhora + 10);
  c.ok("editar_abono_cuenta", R"({"ventaId":")" + id + R"(","nuevoAbonoUsd":1.5})");
  c.ok("editar_abono_cuenta", R"({"ventaId":")" + id + R"(","nuevoAbonoUsd":1.5})");  // no change
  const std::vector<JsonValor> partes = abonos();
  ASSERT_EQ(partes.size(), 2u);
  EXPECT_EQ(partes[1].buscar("totalUsd")->como_texto(), "-0.5");
  EXPECT_EQ(partes[1].buscar("totalBs")->como_texto(), "-18.25");
  EXPECT_EQ(prueba::turno_abierto(*c.estado)->ventasTotalUsd.texto(), "1.5");

  // Receiving "0" stands for the exact amount due. That is 4.70 - 1.5 = 3.20, and with the 1.5
  // already in the shift it makes the lines' 4.70 again.
  cerrar(id, "0", R"(,"tasaCobro":"36.50")");
  EXPECT_EQ(prueba::turno_abierto(*c.estado)->ventasTotalUsd.texto(), "4.70");
}

// A part payment's payments are its dollars, and a settlement's the money
// received: payments that add up to something else are refused and nothing
// is written.
TEST_F(PartesDeCuenta, PaymentsThatDoNotAddUpAreRefusedForPartPaymentsAndSettlements) {
  const auto descuadre = [](std::string diagnostico) {
    return serializar_uierror(UIError("pagos descuadrados", std::move(diagnostico)));
  };
  const std::string cuenta = R"({"ventaId":")" + id + "\",";
  // Both fragments stop inside the amount's quotes. Each use adds the amount and closes the quote,
  // the payment, the list and the arguments.
  const std::string bio = R"({"metodo":"BIOPAGO","moneda":"BS","montoUsd":"0","montoBs":")";
  const std::string dol = R"({"metodo":"DOL.CASH","moneda":"USD","montoBs":"0","montoUsd":")";
  // The comparison is made in dollars for part payments and in bolivars for settlements, rounded
  // to cents in the message: 1000 / 36.50 is 27.40 and 1 / 36.50 is 0.03, while 0.01 x 36.50 =
  // 0.365 shows as 0.37. In the last case the "0" received stands for the full 171.55 due, so a
  // payment of one cent doesn't match it either.
  struct Caso {
    const char* comando;
    std::string args;
    std::string error;
  };
  // The account: 4.70 USD, 171.55 Bs at 36.50.
  const Caso casos[] = {
      {"abonar_cuenta", cuenta + R"("montoUsd":2,"pagos":[)" + dol + R"(0.01"}]})",
       descuadre("Los pagos suman 0.01 USD y el abono es 2.00 USD")},
      {"abonar_cuenta", cuenta + R"("montoUsd":2,"pagos":[)" + bio + R"(1000"}]})",
       descuadre("Los pagos suman 27.40 USD y el abono es 2.00 USD")},
      {"abonar_cuenta", cuenta + R"("montoBs":73,"pagos":[)" + bio + R"(1.00"}]})",
       descuadre("Los pagos suman 0.03 USD y el abono es 2.00 USD")},
      {"cerrar_cuenta",
       cuenta + R"("montoRecibidoBs":"171.55","tasaCobro":"36.50","pagos":[)" + bio + R"(1.00"}]})",
       descuadre("Los pagos suman 1.00 Bs y el monto recibido es 171.55 Bs")},
      {"cerrar_cuenta",
       cuenta + R"("montoRecibidoBs":"0","tasaCobro":"36.50","pagos":[)" + dol + R"(0.01"}]})",
       descuadre("Los pagos suman 0.37 Bs y el monto recibido es 171.55 Bs")},
  };
  const auto antes = c.entorno.volcar_todo();
  for (const Caso& caso : casos) {
    EXPECT_EQ(c.error(caso.comando, caso.args), caso.error) << caso.args;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);

  // The same in amounts that add up: 2 USD in bolivars; 1 USD taken at the
  // customer's 40.15, 10 % above the account's rate, which is 40.15 Bs and so
  // credits 1.10 USD; then the rest.
  abonar(R"("montoUsd":2,"pagos":[)" + bio + R"(73.00"}])");
  abonar(R"("montoUsd":1.10,"pagos":[)" + dol + R"(1","tasaCambio":"40.15"}])");
  // 4.70 - 2 - 1.10 leaves 1.60 dollars, which is 58.40 Bs at 36.50. The settlement passes only if
  // the 40.15 Bs above were credited as 1.10 and not as 1.
  cerrar(id, "58.40", R"(,"tasaCobro":"36.50","pagos":[)" + bio + R"(58.40"}])");
}

// A correction booked in a later shift is that shift's money as it is: the
// part payment it lowers was counted by the shift that took it, and the
// shift it lands in counts it negative, below zero if that is what its
// records sum to, through a sale, the sale's void and the close.
TEST_F(PartesDeCuenta, ACorrectionInALaterShiftCountsThereAsItIsNeverClampedAtZero) {
  // The 5 dollars exceed the 4.70 of the lines, and a part payment may do so. They belong to the
  // first shift, which is closed before the correction.
  abonar(R"("montoUsd":5)");
  c.ok("convertir_cuenta_a_deuda", R"({"ventaId":")" + id + R"(","cliente":"Pedro"})");
  reloj.fijar(kAhora + 100);
  c.ok("cerrar_jornada");
  reloj.fijar(kAhora + 200);
  c.ok("abrir_jornada", R"({"operador":"Ana"})");

  // The sale's step fills this id and the void's step reads it. The lambdas capture it by
  // reference, so the steps must run in the order of the table.
  std::string venta_id;
  struct Paso {
    const char* que;
    std::function<void()> hacer;
    const char* usd;
    const char* bs;
    std::uint32_t tickets;
  };
  // The figures are the running totals after each step: 0 - 5 is -5, plus the sale's 1.50 is
  // -3.50, and the void takes it back to -5. In bolivars at 36.5 that is -182.50, then +54.75 for
  // -127.75, then -182.50 again.
  const Paso pasos[] = {
      {"the sum paid corrected to 0",
       [&] { c.ok("editar_abono_cuenta", R"({"ventaId":")" + id + R"(","nuevoAbonoUsd":0})"); },
       "-5", "-182.50", 0},
      {"a sale of 1.50",
       [&] {
         reloj.fijar(kAhora + 300);
         venta_id = campo(c.ok("registrar_venta",
                               R"({"items":[{"sku":"RON","cantidad":"1"}],"montoRecibidoBs":"0"})"),
                          "ventaId");
       },
       "-3.50", "-127.75", 1},
      {"that sale voided",
       [&] { c.ok("eliminar_venta", R"({"ventaId":")" + venta_id + "\"}"); }, "-5", "-182.50", 0},
  };
  for (const Paso& p : pasos) {
    p.hacer();
    const Jornada j = *prueba::turno_abierto(*c.estado);
    // Compared by value, since additions and subtractions may leave a different number of
    // decimals. The text is printed only when the check fails.
    EXPECT_EQ(j.ventasTotalUsd, D(p.usd)) << p.que << ": " << j.ventasTotalUsd.texto();
    EXPECT_EQ(j.ventasTotalBs, D(p.bs)) << p.que << ": " << j.ventasTotalBs.texto();
    EXPECT_EQ(j.ticketsEmitidos, p.tickets) << p.que;
  }
  // The close keeps the figures its records make: the drawer is expected to
  // hold 182.50 Bs less than at the shift's start.
  const JsonValor cerrada = *leer_json(c.ok("cerrar_jornada"));
  EXPECT_EQ(D(cerrada.buscar("ventasTotalUsd")->como_texto()), D("-5"));
  EXPECT_EQ(D(cerrada.buscar("ventasTotalBs")->como_texto()), D("-182.50"));
}

// Once its account is settled nothing on the account can correct a part
// payment: it is voided as a sale, and the shift is left as before the tab.
TEST_F(PartesDeCuenta, ThePartPaymentOfASettledAccountIsVoidedAsASale) {
  abonar(R"("montoUsd":2)");
  // The record's own id is needed to void it, because the account's id names the settlement.
  const std::string parte = abonos().at(0).buscar("ventaId")->como_texto();
  reloj.fijar(kAhora + 10);
  cerrar(id, "98.55", R"(,"tasaCobro":"36.50")");
  Jornada j = *prueba::turno_abierto(*c.estado);
  EXPECT_EQ(j.ventasTotalUsd.texto(), "4.70");
  EXPECT_EQ(j.ticketsEmitidos, 1u);

  // The same call is refused while the account is open. Here it takes the 2 dollars out of 4.70;
  // the ticket count stays, since the part payment never raised it.
  EXPECT_EQ(c.ok("eliminar_venta", R"({"ventaId":")" + parte + "\"}"), "true");
  j = *prueba::turno_abierto(*c.estado);
  EXPECT_EQ(j.ventasTotalUsd.texto(), "2.70");
  EXPECT_EQ(j.ticketsEmitidos, 1u);  // the settlement's ticket stays
  // Voiding the settlement takes out the remaining 2.70 and its ticket. The shift is then tested
  // for zero by value, because its text may still carry decimals.
  EXPECT_EQ(c.ok("eliminar_venta", R"({"ventaId":")" + id + "\"}"), "true");
  j = *prueba::turno_abierto(*c.estado);
  EXPECT_TRUE(j.ventasTotalUsd.es_cero()) << j.ventasTotalUsd.texto();
  EXPECT_TRUE(j.ventasTotalBs.es_cero()) << j.ventasTotalBs.texto();
  EXPECT_EQ(j.ticketsEmitidos, 0u);
  EXPECT_TRUE(abonos().empty());
}

// The part payment is taken off in dollars before the conversion: 100 - 10 leaves 90, which is
// 3600 Bs at 40 and 4050 Bs at 45. The 10 dollars themselves aren't revalued.
TEST_F(Cuentas, ADollarPartPaymentLowersWhatIsDueOnceAtTheSettlementRate) {
  const std::string id = abrir();
  agregar(id, "CENA", "1");
  c.ok("abonar_cuenta", R"({"ventaId":")" + id + R"(","montoUsd":10})");
  const std::string base = R"({"ventaId":")" + id + "\"";
  EXPECT_EQ(c.ok("previsualizar_cierre_cuenta", base + R"(,"tasaCobro":"40"})"),
            R"({"totalUsd":"90","totalBs":"3600","tasaAplicada":"40"})");
  EXPECT_EQ(c.ok("previsualizar_cierre_cuenta", base + R"(,"tasaCobro":"45"})"),
            R"({"totalUsd":"90","totalBs":"4050","tasaAplicada":"45"})");
  // A rate that is unreadable, zero, blank or left out isn't an error in the preview. The current
  // 36.5 takes its place, and 90 x 36.5 gives 3285.0.
  for (const char* ignorada : {R"(,"tasaCobro":"x")", R"(,"tasaCobro":"0")", R"(,"tasaCobro":" ")", ""}) {
    EXPECT_EQ(c.ok("previsualizar_cierre_cuenta", base + ignorada + "}"),
              R"({"totalUsd":"90","totalBs":"3285.0","tasaAplicada":"36.5"})")
        << ignorada;
  }
  // Settled at 40, the till collects 3600 Bs for the 90 dollars still due.
  EXPECT_EQ(c.error("cerrar_cuenta", base + R"(,"montoRecibidoBs":"3200","tasaCobro":"40"})"),
            violacion("pago insuficiente: requerido 3600, recibido 3200"));
  const std::string t = cerrar(id, "3600.00", R"(,"tasaCobro":"40.0000")");
  EXPECT_EQ(campo(t, "totalUsd"), "90");
  EXPECT_EQ(campo(t, "totalBs"), "3600.0000");
}

// The account is written straight to the store, because adding a consumption would itself need a
// current rate. Neither the line's own 36.5 nor the requested 45 stands in for the missing one.
TEST(CuentasSinTasa, ThePreviewNeedsACurrentRateEvenWithOneOfItsOwn) {
  RelojFijo reloj{kAhora};
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado, "Bar", kBar);
  Venta cuenta;
  cuenta.id = "cuenta-1";
  cuenta.es_cuenta = true;
  cuenta.canal = "activa";
  prueba::linea(cuenta, "VINO", "1", "20", "36.5");
  prueba::poner_venta(*c.estado, cuenta);
  EXPECT_EQ(c.error("previsualizar_cierre_cuenta", R"({"ventaId":"cuenta-1","tasaCobro":"45"})"),
            R"({"message":"sin tasa BCV vigente","diagnosis":"Actualice la tasa manual o revise la conexion antes de cobrar"})");
}

// A blank customer keeps both the customer and the label, but an empty note is stored as empty. A
// customer with a name is trimmed and becomes the label too, and a note that is left out keeps
// what was there.
TEST_F(Cuentas, ConvertingMakesADebtAndKeepsWhatABlankCustomerWouldClear) {
  const std::string id = abrir(R"("etiqueta":"Mesa 4","cliente":"Luis","nota":"vieja")");
  std::string r = c.ok("convertir_cuenta_a_deuda", R"({"ventaId":")" + id + R"(","cliente":"  ","nota":""})");
  EXPECT_EQ(campo(r, "tipo"), "deuda");
  EXPECT_EQ(campo(r, "etiqueta"), "Mesa 4");
  EXPECT_EQ(campo(r, "cliente"), "Luis");
  EXPECT_EQ(campo(r, "nota"), "");
  r = c.ok("convertir_cuenta_a_deuda", R"({"ventaId":")" + id + R"(","cliente":" Maria Perez "})");
  EXPECT_EQ(campo(r, "etiqueta"), "Maria Perez");
  EXPECT_EQ(campo(r, "cliente"), "Maria Perez");
  EXPECT_EQ(campo(r, "nota"), "");
  // Converting twice leaves one account, and a debt stays in the list of open accounts.
  EXPECT_EQ(leer_json(c.ok("listar_cuentas"))->elementos().size(), 1u);
}

}  // namespace
}  // namespace velmora
