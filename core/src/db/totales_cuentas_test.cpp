/*
 * Compares the running totals with two other ways to reach them: adding the remaining balances one
 * by one, and building totals anew from the remaining rows. Rows come and go through `agregar`, as
 * they do in use. Further tests check the counts by kind of account, the exact bytes of an entry
 * and the entries that `leer` must refuse.
 */
#include "db/totales_cuentas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decimal_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

// An open account of channel `canal` whose lines come to `lineas` (an
// error: a total beyond the decimal range) with `abonos` paid on account.
VentaResumida cuenta(std::string_view canal, std::expected<Decimal, ErrorDecimal> lineas,
                     std::optional<Decimal> abonos = std::nullopt) {
  VentaResumida v;
  v.es_cuenta = true;
  v.estado = EstadoVenta::Abierta;
  v.canal = canal;
  v.lineas = LineasResumidas(lineas, Decimal());
  v.abonos_usd = abonos;
  return v;
}

VentaResumida deuda(std::string_view lineas, std::optional<Decimal> abonos = std::nullopt) {
  return cuenta("deuda", D(lineas), abonos);
}

// "Dinero en la calle" as adding every positive balance one by one gives it.
std::optional<Decimal> sumadas(const std::vector<VentaResumida>& abiertas) {
  Decimal suma;
  for (const VentaResumida& v : abiertas) {
    if (v.canal != "deuda") continue;
    // The balance comes from the function the totals use too, so what the comparison tries is the
    // summing.
    auto saldo = saldo_de_cuenta(v);
    if (!saldo) return std::nullopt;
    if (saldo->signo() <= 0) continue;
    auto s = suma.sumar(*saldo);
    if (!s) return std::nullopt;
    suma = *s;
  }
  return suma;
}

// Compared as text so that the scale counts, 13.5 and 13.50 being different, and so that having no
// figure can be expected like any other result.
std::string texto(const std::optional<Decimal>& d) { return d ? d->texto() : "ninguno"; }

// The figure is the one-by-one sum to the byte, scale included, after rows
// come and go; where that sum fails (or cannot be known from here) there is
// none, and it comes back once the row that stopped it is gone.
TEST(TotalesCuentas, MoneyOwedIsTheSumOfTheBalancesAsTheyStandNow) {
  // 5 below the largest magnitude: 3 more fits, while 3 and 4 together go 2 beyond. At scale 1 the
  // magnitude would be ten times as large, so even 0.1 cannot be added.
  const Decimal grande = *Decimal::desde_partes(Decimal::kMagnitudMaxima - 5, false, 0);
  struct Caso {
    const char* nombre;
    std::vector<VentaResumida> puestas;
    std::vector<std::size_t> quitadas;  // positions in `puestas`, taken off in this order
    std::string esperado;
  };
  // The expected texts carry the largest scale among the balances that count: 10.00, 0.5 and 3
  // give 13.50. With payments, 12.50 less 2.5 gives 10.00, while the balances of 0 and -2 are left
  // out and do not lower the sum.
  const Caso casos[] = {
      {"none", {}, {}, "0"},
      {"mixed scales", {deuda("10.00"), deuda("0.5"), deuda("3")}, {}, "13.50"},
      {"the largest scale leaves with its row", {deuda("10.00"), deuda("0.5")}, {0}, "0.5"},
      {"payments on account and nothing owed",
       {deuda("12.50", D("2.5")), deuda("4", D("4.00")), deuda("1", D("3"))},
       {},
       "10.00"},
      {"accounts that are not debts owe nothing here", {cuenta("venta", D("99.999")), deuda("1")},
       {}, "1"},
      {"every row gone", {deuda("1.25"), deuda("7")}, {1, 0}, "0"},
      {"a balance that fails", {deuda("1"), cuenta("deuda", std::unexpected(ErrorDecimal::Desbordamiento))},
       {}, "ninguno"},
      {"the failing balance gone",
       {deuda("1"), cuenta("deuda", std::unexpected(ErrorDecimal::Desbordamiento))},
       {1},
       "1"},
      {"a sum beyond the range", {cuenta("deuda", grande), deuda("3"), deuda("4")}, {}, "ninguno"},
      {"back within the range", {cuenta("deuda", grande), deuda("3"), deuda("4")}, {2}, texto(grande.sumar(D("3")).value())},
      {"beyond the range only at the larger scale", {cuenta("deuda", grande), deuda("0.1")}, {}, "ninguno"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    TotalesCuentas t;
    for (const VentaResumida& v : c.puestas) t.agregar(v, 1);
    std::vector<bool> quitada(c.puestas.size(), false);
    for (const std::size_t i : c.quitadas) {
      t.agregar(c.puestas[i], -1);
      quitada[i] = true;
    }
    std::vector<VentaResumida> quedan;
    for (std::size_t i = 0; i < c.puestas.size(); ++i) {
      if (!quitada[i]) quedan.push_back(c.puestas[i]);
    }
    EXPECT_EQ(texto(t.en_la_calle()), c.esperado);
    EXPECT_EQ(texto(t.en_la_calle()), texto(sumadas(quedan)));
    TotalesCuentas desde_cero;
    for (const VentaResumida& v : quedan) desde_cero.agregar(v, 1);
    // Every field is compared, so a row taken off must leave no trace in the counts or sums, even
    // where the sum had gone out of range in between.
    EXPECT_EQ(t, desde_cero);
  }
}

TEST(TotalesCuentas, CountsOpenAccountsAndTheDebtsAmongThem) {
  TotalesCuentas t;
  VentaResumida cerrada = deuda("5");
  cerrada.estado = EstadoVenta::Cerrada;
  VentaResumida no_cuenta = deuda("5");
  no_cuenta.es_cuenta = false;
  // Three of the five count as accounts and one as a debt: "Deuda" differs from "deuda" in its
  // first byte, and the closed row and the one that is not an account change nothing.
  for (const VentaResumida& v : {deuda("1"), cuenta("venta", D("2")), cuenta("Deuda", D("2")),
                                 cerrada, no_cuenta}) {
    t.agregar(v, 1);
  }
  EXPECT_EQ(t.cuentas, 3u);
  EXPECT_EQ(t.deudas, 1u);
  // A row built anew takes off the one added earlier: equal content is enough.
  t.agregar(cuenta("venta", D("2")), -1);
  EXPECT_EQ(t.cuentas, 2u);
  EXPECT_EQ(t.deudas, 1u);
}

// The entry as indices_ventas.md's example writes it, and read back.
TEST(TotalesCuentas, EntryBytes) {
  TotalesCuentas t;
  t.agregar(cuenta("venta", D("3")), 1);
  t.agregar(deuda("12.50", D("2.5")), 1);
  const Bytes b = t.codificar();
  // 2 accounts, 1 debt, no failed balance and 1 scale; then scale 2 with one debt of 10.00, whose
  // magnitude 1000 is 3e8 in hex and is written e8 03.
  EXPECT_EQ(b, prueba::hex("02000000 00000000 01000000 00000000 00000000 00000000 01"
                           "02 01000000 00000000 e8030000 00000000 00000000 00000000"));
  EXPECT_EQ(TotalesCuentas::leer(b), t);
  // With no debts the entry is the 25-byte header alone, and it still reads back.
  EXPECT_EQ(TotalesCuentas::leer(TotalesCuentas{}.codificar()), TotalesCuentas{});
  // A sum past 64 bits keeps its high half.
  TotalesCuentas alto;
  // Scale 28 is also the last slot of the per-scale arrays.
  alto.agregar(cuenta("deuda", *Decimal::desde_partes(Decimal::kMagnitudMaxima, false, 28)), 1);
  EXPECT_EQ(TotalesCuentas::leer(alto.codificar()), alto);
}

TEST(TotalesCuentas, EntriesNotOfTheFormatAreRefused) {
  struct Caso {
    const char* nombre;
    const char* hex;
  };
  // The first is 24 bytes, one less than the header. The second announces a scale that does not
  // follow. 1d is 29, one past the last scale. The final entry has the right length for its two
  // scales, so it is their order, 2 before 1, that gets it refused.
  const Caso casos[] = {
      {"short", "02000000 00000000 01000000 00000000 00000000 00000000"},
      {"a scale missing", "00000000 00000000 00000000 00000000 00000000 00000000 01"},
      {"a byte more", "00000000 00000000 00000000 00000000 00000000 00000000 00 00"},
      {"a scale beyond 28",
       "00000000 00000000 00000000 00000000 00000000 00000000 01"
       "1d 01000000 00000000 01000000 00000000 00000000 00000000"},
      {"a scale with no debt",
       "00000000 00000000 00000000 00000000 00000000 00000000 01"
       "02 00000000 00000000 01000000 00000000 00000000 00000000"},
      {"scales out of order",
       "00000000 00000000 00000000 00000000 00000000 00000000 02"
       "02 01000000 00000000 01000000 00000000 00000000 00000000"
       "01 01000000 00000000 01000000 00000000 00000000 00000000"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_FALSE(TotalesCuentas::leer(prueba::hex(c.hex)).has_value());
  }
}

}  // namespace
}  // namespace velmora
