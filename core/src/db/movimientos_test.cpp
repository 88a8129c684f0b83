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
  std::string stock(std::string_view sku) {
    const Catalogo c = almacen.ledger().cargar_catalogo().value();
    return c.stock(c.buscar_sku(sku).value()).texto();
  }

  RelojFijo reloj{1700000000};
  AlmacenTemporal almacen;
  Ledger& ledger = almacen.ledger();
};

TEST_F(AplicarMovimientoTest, SignsAppendsAndRewritesTheStock) {
  almacen.guardar(prueba::producto("PAN", "10"));
  const MovimientoStock m =
      ledger.aplicar_movimiento(movimiento("PAN", "2.5", TipoMovimiento::Compra)).value();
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
  ASSERT_TRUE(ledger.aplicar_movimiento(movimiento("PAN", "-6")).has_value());
  EXPECT_EQ(stock("PAN"), "0");

  almacen.guardar(prueba::producto("QUESO", "5"));
  const auto antes_productos = almacen.volcar(Arbol::Productos);
  const auto antes_movimientos = almacen.volcar(Arbol::Movimientos);
  const auto r = ledger.aplicar_movimiento(movimiento("QUESO", "-6"));
  ASSERT_FALSE(r.has_value());
  const auto* e = std::get_if<DbError::Negocio>(&r.error().tipo);
  ASSERT_NE(e, nullptr);
  const auto* s = std::get_if<ErrorNegocio::StockInsuficiente>(&e->error.tipo);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->disponible.texto(), "5");
  EXPECT_EQ(s->solicitado.texto(), "6");
  EXPECT_EQ(almacen.volcar(Arbol::Productos), antes_productos);
  EXPECT_EQ(almacen.volcar(Arbol::Movimientos), antes_movimientos);
}

TEST_F(AplicarMovimientoTest, MissingProductWritesNothing) {
  const auto r = ledger.aplicar_movimiento(movimiento("NADA", "1"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(texto_db_error(r.error()), "violacion de negocio: producto inexistente en el catalogo");
  EXPECT_TRUE(almacen.volcar(Arbol::Movimientos).empty());
  EXPECT_TRUE(almacen.volcar(Arbol::Productos).empty());
}

TEST_F(AplicarMovimientoTest, UndecodableProductIsASerializationError) {
  almacen.poner(Arbol::Productos, "PAN", "basura");
  const auto r = ledger.aplicar_movimiento(movimiento("PAN", "1"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Serializacion>());
  EXPECT_TRUE(almacen.volcar(Arbol::Movimientos).empty());
}

}  // namespace
}  // namespace velmora
