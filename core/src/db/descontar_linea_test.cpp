/*
 * Runs the stock deduction of a sale line and the return of a quantity to a batch against a
 * temporary store with a fixed clock. Most tests store products or batches, call a fixture helper
 * that collects the step in a tanda and writes it, and then read the trees back. The tests about
 * several lines in one sale hold the tanda themselves, so they can look at the state before and
 * after `asentar`. Refusals are checked by comparing a dump of the whole store taken before the
 * call with one taken after it.
 */
#include <gtest/gtest.h>

#include <array>

#include "almacen_prueba.hpp"
#include "db/ledger.hpp"
#include "models/reloj.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;
using prueba::D;

// The instant the clock is fixed at; batch expiries are given relative to it, so whether a batch
// is valid does not depend on when the test runs.
constexpr std::int64_t kAhora = 1700000000;
constexpr std::int64_t kDia = 86400;

// Null when the error is of another kind or another business refusal. The pointer leads into `e`,
// so the error must outlive it.
const ErrorNegocio::StockInsuficiente* stock_insuficiente(const DbError& e) {
  const auto* n = std::get_if<DbError::Negocio>(&e.tipo);
  return n ? std::get_if<ErrorNegocio::StockInsuficiente>(&n->error.tipo) : nullptr;
}

class DescontarLineaTest : public ::testing::Test {
 protected:
  // Deducts one line from a freshly loaded catalogue, as an operation of its
  // own: collected, then written.
  std::expected<void, DbError> vender(std::string_view sku, std::string_view cantidad,
                                      std::string_view modo) {
    // Loaded anew on each call, so a product saved again between calls is sold with its current
    // presentations and box data.
    const Catalogo c = ledger.cargar_catalogo().value();
    Tanda tanda;
    // On a refusal the tanda is dropped here without being written.
    if (auto r =
            ledger.descontar_stock_linea(c, c.buscar_sku(sku).value(), D(cantidad), "V1", modo, tanda);
        !r) {
      return r;
    }
    return ledger.asentar(std::move(tanda));
  }
  // The capabilities come from the caller because `devolver_a_lote` does not read the product; the
  // return tests therefore store batches alone.
  std::expected<void, DbError> devolver(std::string_view sku, std::uint16_t capacidades,
                                        std::string_view cantidad) {
    Tanda tanda;
    if (auto r = ledger.devolver_a_lote(sku, capacidades, D(cantidad), tanda); !r) return r;
    return ledger.asentar(std::move(tanda));
  }
  // Reads the written stock through a new catalogue, so deductions still waiting in a tanda do not
  // show.
  std::string stock(std::string_view sku) {
    const Catalogo c = ledger.cargar_catalogo().value();
    return c.stock(c.buscar_sku(sku).value()).texto();
  }
  std::vector<MovimientoStock> movimientos() {
    std::vector<MovimientoStock> salida;
    for (const auto& [clave, valor] : almacen.volcar(Arbol::Movimientos)) {
      salida.push_back(decodificar_movimiento(valor).value());
    }
    return salida;
  }
  // Reads the store without a tanda, so it gives the written quantity; the batch must exist.
  std::string disponible(std::string_view id) {
    const TablaLotes t = ledger.cargar_lotes().value();
    return buscar_lote(t, id).value().second.texto();
  }
  // The batch belongs to PAN and starts with its initial and available quantities equal, so a
  // later difference comes from the step under test.
  void lote(std::string id, std::string_view disponible, std::int64_t caduce) {
    almacen.guardar(
        Lote{std::move(id), "PAN", kAhora - kDia, D(disponible), D(disponible), caduce});
  }

  // Members are built in this order: the clock is fixed before the store is created, and `ledger`
  // can refer to a store that already exists.
  RelojFijo reloj{kAhora};
  AlmacenTemporal almacen;
  Ledger& ledger = almacen.ledger();
};

TEST_F(DescontarLineaTest, BoxSoldAsPaqueteCountsItsUnits) {
  Producto p = prueba::producto("CAJA", "30");
  p.es_caja = true;
  p.unidades_por_caja = 12;
  almacen.guardar(p);
  // 2 boxes of 12 take 24 units, leaving 6 of 30; the movement records the base units with a
  // negative sign, not the 2 boxes.
  ASSERT_TRUE(vender("CAJA", "2", "paquete").has_value());
  EXPECT_EQ(stock("CAJA"), "6");
  const auto m = movimientos();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].cantidad.texto(), "-24");
  EXPECT_EQ(m[0].tipo, TipoMovimiento::Venta);
  EXPECT_EQ(m[0].referencia, "V1");
  EXPECT_EQ(m[0].sku, "CAJA");
  EXPECT_EQ(m[0].firma.size(), 64u);
  EXPECT_EQ(m[0].fecha_unix, kAhora);
}

TEST_F(DescontarLineaTest, BaseQuantityByMode) {
  struct Caso {
    const char* nombre;
    bool es_caja;
    std::optional<std::uint32_t> por_caja;
    std::vector<Presentacion> presentaciones;
    const char* cantidad;
    const char* modo;
    const char* stock_final;  // from 100
  };
  // A final stock of 98 means the factor stayed at 1. The box applies only to the exact mode
  // "paquete" with a non-zero unit count, while presentation names match whatever their case. In
  // "docena pesada", 1.5 x 12 = 18 leaves 82, and the text keeps the decimal place. In
  // "presentacion paquete de 6", 2 x 6 = 12 leaves 88, where the box of 12 would have left 76.
  const std::vector<Caso> casos = {
      {"paquete sin caja", false, 12, {}, "2", "paquete", "98"},
      {"caja de 0 unidades", true, 0, {}, "2", "paquete", "98"},
      {"caja sin unidades", true, std::nullopt, {}, "2", "paquete", "98"},
      {"Paquete no es paquete", true, 12, {}, "2", "Paquete", "98"},
      {"unidad", true, 12, {}, "2", "unidad", "98"},
      {"docena pesada", false, std::nullopt, {{"Docena", D("10"), 12}}, "1.5", "docena", "82.0"},
      {"presentacion de 0", false, std::nullopt, {{"Bulto", D("10"), 0}}, "3", "BULTO", "97"},
      {"presentacion Paquete gana a la caja",
       true,
       12,
       {{"Paquete", D("5"), 0}},
       "2",
       "paquete",
       "98"},
      {"presentacion paquete de 6", true, 12, {{"PAQUETE", D("5"), 6}}, "2", "paquete", "88"},
      // The till prices "unidad" and an empty mode at the unit price whatever
      // the presentations are called, so the stock must go down by units too.
      {"presentacion Unidad no cambia la unidad", false, std::nullopt,
       {{"Unidad", D("5"), 6}}, "2", "unidad", "98"},
      {"presentacion sin nombre y modo vacio", false, std::nullopt, {{"", D("5"), 6}}, "2", "",
       "98"},
      {"modo Unidad usa la presentacion", false, std::nullopt, {{"Unidad", D("5"), 6}}, "2",
       "Unidad", "88"},
  };
  for (const auto& c : casos) {
    Producto p = prueba::producto("P", "100", kCapacidadUnidad | kCapacidadPesable);
    p.es_caja = c.es_caja;
    p.unidades_por_caja = c.por_caja;
    p.presentaciones = c.presentaciones;
    // Saved under the same code each time, which puts the stock back to 100 for the next case.
    almacen.guardar(p);
    ASSERT_TRUE(vender("P", c.cantidad, c.modo).has_value()) << c.nombre;
    EXPECT_EQ(stock("P"), c.stock_final) << c.nombre;
  }
}

TEST_F(DescontarLineaTest, NotEnoughStockWritesNothing) {
  almacen.guardar(prueba::producto("PAN", "5"));
  // Dump of the whole store, so a stray write to a tree other than the products would show as
  // well.
  const auto antes = almacen.volcar_todo();
  const auto r = vender("PAN", "6", "unidad");
  ASSERT_FALSE(r.has_value());
  const auto* s = stock_insuficiente(r.error());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->disponible.texto(), "5");
  EXPECT_EQ(s->solicitado.texto(), "6");
  EXPECT_EQ(almacen.volcar_todo(), antes);
}

// The lines of one sale go into one tanda: each sees what the lines before it
// took out, and the store sees none of them until the tanda is written.
TEST_F(DescontarLineaTest, LaterLinesSeeEarlierDeductions) {
  almacen.guardar(prueba::producto("PAN", "6"));
  const Catalogo c = ledger.cargar_catalogo().value();  // one catalogue for the whole sale
  const std::size_t fila = c.buscar_sku("PAN").value();
  Tanda tanda;
  ASSERT_TRUE(ledger.descontar_stock_linea(c, fila, D("4"), "V1", "unidad", tanda).has_value());
  // The catalogue still says 6; the refusal reports 2 because the stock is read through the tanda,
  // after the first line took 4.
  const auto r = ledger.descontar_stock_linea(c, fila, D("4"), "V1", "unidad", tanda);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(stock_insuficiente(r.error())->disponible.texto(), "2");
  // A quantity equal to what is left is accepted, and the refused line before it has not spoiled
  // the tanda.
  ASSERT_TRUE(ledger.descontar_stock_linea(c, fila, D("2"), "V1", "unidad", tanda).has_value());
  EXPECT_EQ(stock("PAN"), "6");
  ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
  EXPECT_EQ(stock("PAN"), "0");
  // Two movements for three attempts: the refused line collected none.
  EXPECT_EQ(movimientos().size(), 2u);
}

TEST_F(DescontarLineaTest, PerishableLinesOfOneSaleDrawOnWhatTheLinesBeforeThemLeft) {
  almacen.guardar(prueba::producto("PAN", "20", kCapacidadUnidad | kCapacidadPerecedero));
  lote("A", "3", kAhora + kDia);
  lote("B", "5", kAhora + 2 * kDia);
  const Catalogo c = ledger.cargar_catalogo().value();
  const std::size_t fila = c.buscar_sku("PAN").value();
  Tanda tanda;
  // Takes 2 of the 3 in A, which expires first.
  ASSERT_TRUE(ledger.descontar_stock_linea(c, fila, D("2"), "V1", "unidad", tanda).has_value());
  ASSERT_TRUE(ledger.descontar_stock_linea(c, fila, D("2"), "V1", "unidad", tanda).has_value());
  // The second line found 1 left in A and took the other from B.
  const TablaLotes vista = ledger.cargar_lotes(tanda).value();
  EXPECT_EQ(buscar_lote(vista, "A").value().second.texto(), "0");
  EXPECT_EQ(buscar_lote(vista, "B").value().second.texto(), "4");
  // The store still holds the original 3, while the view through the tanda already shows 0.
  EXPECT_EQ(disponible("A"), "3");
  ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
  EXPECT_EQ(disponible("A"), "0");
  EXPECT_EQ(disponible("B"), "4");
  EXPECT_EQ(stock("PAN"), "16");
}

TEST_F(DescontarLineaTest, PerishableTakesEarliestValidBatchFirst) {
  almacen.guardar(prueba::producto("PAN", "20", kCapacidadUnidad | kCapacidadPerecedero));
  // A is stored first but expires after B, so taking batches in the order they were saved would
  // fail here.
  lote("A", "5", kAhora + 2 * kDia);
  lote("B", "3", kAhora + kDia);
  lote("HOY", "9", kAhora);  // expires this very second: not taken
  // B gives its 3 and A the remaining 1. The line leaves a single movement even though it drew on
  // two batches.
  ASSERT_TRUE(vender("PAN", "4", "unidad").has_value());
  EXPECT_EQ(disponible("B"), "0");
  EXPECT_EQ(disponible("A"), "4");
  EXPECT_EQ(disponible("HOY"), "9");
  EXPECT_EQ(stock("PAN"), "16");
  EXPECT_EQ(movimientos().size(), 1u);
}

TEST_F(DescontarLineaTest, RefusedPerishableLineLeavesEveryTreeAsItWas) {
  almacen.guardar(prueba::producto("PAN", "10", kCapacidadUnidad | kCapacidadPerecedero));
  lote("A", "2", kAhora + kDia);
  lote("B", "1", kAhora + 2 * kDia);
  lote("VIEJO", "7", kAhora - kDia);
  const auto antes = almacen.volcar_todo();
  // The stock of 10 covers the line, so the refusal comes from the batches: A and B give 2 + 1 =
  // 3, and the expired 7 do not count.
  const auto r = vender("PAN", "4", "unidad");
  ASSERT_FALSE(r.has_value());
  const auto* s = stock_insuficiente(r.error());
  ASSERT_NE(s, nullptr);
  // The figures describe the point where the batches ran out, not the whole line: nothing left,
  // and 1 of the 4 still to cover.
  EXPECT_EQ(s->disponible.texto(), "0");
  EXPECT_EQ(s->solicitado.texto(), "1");
  EXPECT_EQ(almacen.volcar_todo(), antes);
}

// The stock check runs before any batch is written: a product whose stock is
// below the line keeps its batches even when they would have covered it.
TEST_F(DescontarLineaTest, StockShortfallLeavesBatchesUntouched) {
  almacen.guardar(prueba::producto("PAN", "2", kCapacidadUnidad | kCapacidadPerecedero));
  lote("A", "5", kAhora + kDia);
  const auto antes = almacen.volcar_todo();
  const auto r = vender("PAN", "4", "unidad");
  ASSERT_FALSE(r.has_value());
  const auto* s = stock_insuficiente(r.error());
  ASSERT_NE(s, nullptr);
  // 2 and 4 are the product's stock and the full line, which shows that the stock check refused it
  // and not the batches.
  EXPECT_EQ(s->disponible.texto(), "2");
  EXPECT_EQ(s->solicitado.texto(), "4");
  EXPECT_EQ(almacen.volcar_todo(), antes);
}

TEST_F(DescontarLineaTest, ProductRemovedSinceTheCatalogueWasLoaded) {
  almacen.guardar(prueba::producto("PAN", "5"));
  const Catalogo c = ledger.cargar_catalogo().value();
  auto t = ledger.arbol(Arbol::Productos).value();
  // Removed straight from the tree, so the catalogue loaded above still lists the product.
  ASSERT_TRUE(t.remove(std::string_view("PAN")).has_value());
  Tanda tanda;
  // Row 0 is PAN, the one product in the catalogue.
  const auto r = ledger.descontar_stock_linea(c, 0, D("1"), "V1", "unidad", tanda);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(texto_db_error(r.error()), "violacion de negocio: producto inexistente en el catalogo");
  EXPECT_TRUE(almacen.volcar(Arbol::Movimientos).empty());
}

// Adds nothing to the fixture; it groups the return tests under a name of their own.
class DevolverALoteTest : public DescontarLineaTest {};

TEST_F(DevolverALoteTest, GoesToTheEarliestValidBatchEvenWhenEmpty) {
  lote("TARDE", "1", kAhora + 2 * kDia);
  lote("VACIO", "0", kAhora + kDia);
  // Expiry decides and not the remaining quantity: VACIO is used up but expires first, so it goes
  // from 0 to 2.
  ASSERT_TRUE(devolver("PAN", kCapacidadPerecedero, "2").has_value());
  EXPECT_EQ(disponible("VACIO"), "2");
  EXPECT_EQ(disponible("TARDE"), "1");
}

TEST_F(DevolverALoteTest, AllExpiredGoesToTheLatestExpiry) {
  lote("X1", "1", kAhora - 2 * kDia);
  lote("X2", "1", kAhora);
  // With no valid batch left the quantity is still put back rather than lost: X2 goes from 1 to 3.
  ASSERT_TRUE(devolver("PAN", kCapacidadPerecedero, "2").has_value());
  EXPECT_EQ(disponible("X2"), "3");  // above its initial 1
  EXPECT_EQ(disponible("X1"), "1");
}

TEST_F(DevolverALoteTest, NothingForOtherProductsZeroOrNoBatch) {
  lote("A", "1", kAhora + kDia);
  const auto antes = almacen.volcar_todo();
  // The first three calls return before the batches are read: not perishable, then zero, then
  // negative. QUESO passes that check but has no batch to receive it. Each counts as success, so a
  // void or return is not stopped by a line with nothing to put back.
  EXPECT_TRUE(devolver("PAN", kCapacidadUnidad, "2").has_value());
  EXPECT_TRUE(devolver("PAN", kCapacidadPerecedero, "0").has_value());
  EXPECT_TRUE(devolver("PAN", kCapacidadPerecedero, "-1").has_value());
  EXPECT_TRUE(devolver("QUESO", kCapacidadPerecedero, "1").has_value());
  EXPECT_EQ(almacen.volcar_todo(), antes);
}

}  // namespace
}  // namespace velmora
