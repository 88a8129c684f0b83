/*
 * Checks how a stock movement is checked, signed and written with the product's new stock. Each
 * movement is collected in a `Tanda` and reaches the store with `asentar`; the tests compare the
 * stock read back and the raw trees, above all to show that a refused movement leaves both as they
 * were.
 */
#include <gtest/gtest.h>

#include "almacen_prueba.hpp"
#include "db/firmas.hpp"
#include "db/ledger.hpp"
#include "models/reloj.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;
using prueba::D;

class AplicarMovimientoTest : public ::testing::Test {
 protected:
  MovimientoStock movimiento(std::string_view sku, std::string_view cantidad,
                             TipoMovimiento tipo = TipoMovimiento::Ajuste) {
    return MovimientoStock::nuevo(sku, D(cantidad), tipo, std::nullopt).value();
  }
  // Reads the stock from the store's catalogue, so movements still waiting in a `Tanda` do not
  // count. The product must exist.
  std::string stock(std::string_view sku) {
    const Catalogo c = almacen.ledger().cargar_catalogo().value();
    return c.stock(c.buscar_sku(sku).value()).texto();
  }
  // One movement as an operation of its own: collected, then written.
  std::expected<MovimientoStock, DbError> aplicar(MovimientoStock m) {
    Tanda tanda;
    auto r = ledger.aplicar_movimiento(std::move(m), tanda);
    // A refused movement returns before `asentar`, and its `tanda` is dropped unwritten.
    if (!r) return r;
    if (auto a = ledger.asentar(std::move(tanda)); !a) return std::unexpected(std::move(a).error());
    return r;
  }

  // Fixes the time of the movements, so that a test can state the time in their keys.
  RelojFijo reloj{1700000000};
  AlmacenTemporal almacen;
  Ledger& ledger = almacen.ledger();
};

TEST_F(AplicarMovimientoTest, SignsAppendsAndRewritesTheStock) {
  almacen.guardar(prueba::producto("PAN", "10"));
  const MovimientoStock m =
      aplicar(movimiento("PAN", "2.5", TipoMovimiento::Compra)).value();
  EXPECT_EQ(m.firma, calcular_firma_movimiento(m));
  EXPECT_EQ(m.firma.size(), 64u);
  EXPECT_EQ(stock("PAN"), "12.5");

  const auto volcado = almacen.volcar(Arbol::Movimientos);
  ASSERT_EQ(volcado.size(), 1u);
  EXPECT_EQ(volcado[0].first, clave_cronologica(1700000000, m.id));
  EXPECT_EQ(volcado[0].second, codificar_movimiento(m));
}

TEST_F(AplicarMovimientoTest, StockMayReachZeroButNotBelow) {
  almacen.guardar(prueba::producto("PAN", "6"));
  // 6 - 6 = 0 is allowed; below, 5 - 6 = -1 is refused.
  ASSERT_TRUE(aplicar(movimiento("PAN", "-6")).has_value());
  EXPECT_EQ(stock("PAN"), "0");

  almacen.guardar(prueba::producto("QUESO", "5"));
  const auto antes_productos = almacen.volcar(Arbol::Productos);
  const auto antes_movimientos = almacen.volcar(Arbol::Movimientos);
  const auto r = aplicar(movimiento("QUESO", "-6"));
  ASSERT_FALSE(r.has_value());
  const auto* e = std::get_if<DbError::Negocio>(&r.error().tipo);
  ASSERT_NE(e, nullptr);
  const auto* s = std::get_if<ErrorNegocio::StockInsuficiente>(&e->error.tipo);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->disponible.texto(), "5");
  // The movement was -6, but the error gives the quantity asked for, without the sign.
  EXPECT_EQ(s->solicitado.texto(), "6");
  EXPECT_EQ(almacen.volcar(Arbol::Productos), antes_productos);
  EXPECT_EQ(almacen.volcar(Arbol::Movimientos), antes_movimientos);
}

// The product is looked up before anything is collected, so neither a movement nor a product comes
// into being.
TEST_F(AplicarMovimientoTest, MissingProductWritesNothing) {
  const auto r = aplicar(movimiento("NADA", "1"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(texto_db_error(r.error()), "violacion de negocio: producto inexistente en el catalogo");
  EXPECT_TRUE(almacen.volcar(Arbol::Movimientos).empty());
  EXPECT_TRUE(almacen.volcar(Arbol::Productos).empty());
}

// Movements of one operation on one product: each sees the stock the ones
// before it leave, and the store sees none of them until they are written.
TEST_F(AplicarMovimientoTest, MovementsOfOneOperationSeeEachOtherAndReachTheStoreTogether) {
  almacen.guardar(prueba::producto("PAN", "6"));
  const auto antes = almacen.volcar_todo();
  Tanda tanda;
  // Leaves 6 - 4 = 2 in the tanda. The second -4 would give -2 and is refused against that 2, not
  // the stored 6, and adds nothing; the -2 then fits and ends at 0. Two movements are written, not
  // three.
  ASSERT_TRUE(ledger.aplicar_movimiento(movimiento("PAN", "-4"), tanda).has_value());
  const auto r = ledger.aplicar_movimiento(movimiento("PAN", "-4"), tanda);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(texto_db_error(r.error()), "violacion de negocio: stock insuficiente: disponible 2, solicitado 4");
  ASSERT_TRUE(ledger.aplicar_movimiento(movimiento("PAN", "-2"), tanda).has_value());
  EXPECT_EQ(almacen.volcar_todo(), antes);
  ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
  EXPECT_EQ(stock("PAN"), "0");
  EXPECT_EQ(almacen.volcar(Arbol::Movimientos).size(), 2u);
}

// A product that is there but does not decode must not be taken for a missing one, so the error is
// another kind.
TEST_F(AplicarMovimientoTest, UndecodableProductIsASerializationError) {
  almacen.poner(Arbol::Productos, "PAN", "basura");
  const auto r = aplicar(movimiento("PAN", "1"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Serializacion>());
  EXPECT_TRUE(almacen.volcar(Arbol::Movimientos).empty());
}

}  // namespace
}  // namespace velmora
