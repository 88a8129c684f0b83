// The cart against a real store: its lines are checked together before the
// first one is taken out of stock, so a refused cart writes nothing.
#include <gtest/gtest.h>

#include <array>

#include "almacen_prueba.hpp"
#include "models/reloj.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::item;

constexpr std::int64_t kAhora = 1700000000;

class CarritoEnAlmacenTest : public ::testing::Test {
 protected:
  CarritoEnAlmacenTest() {
    Producto refresco = prueba::producto("REF", "30");
    refresco.presentaciones = {{"caja", D("10.00"), 12}};
    almacen.guardar(refresco);
    almacen.guardar(prueba::producto("PAN", "10", kCapacidadUnidad | kCapacidadPerecedero));
    almacen.guardar(Lote{"l1", "PAN", kAhora - 3600, D("2"), D("2"), kAhora + 100});
    almacen.guardar(Lote{"l2", "PAN", kAhora - 3600, D("3"), D("3"), kAhora + 200});
    almacen.guardar(Lote{"l3", "PAN", kAhora - 3600, D("50"), D("50"), kAhora});  // expires now
  }

  // The stock step of a charge: the lines are built (and checked) as one
  // cart, then taken out of stock one by one into one tanda, written whole.
  std::expected<void, UIError> cobrar(const std::vector<ItemVentaDto>& items) {
    Ledger& ledger = almacen.ledger();
    const Catalogo catalogo = ledger.cargar_catalogo().value();
    auto lineas = construir_lineas_venta(catalogo, items, D("36.50"),
                                         [&] { return ledger.cargar_lotes(); });
    if (!lineas) return std::unexpected(std::move(lineas.error()));
    Tanda tanda;
    for (const LineaStock& s : lineas->stock) {
      auto r = ledger.descontar_stock_linea(catalogo, s.indice, s.cantidad, "V1", s.modo, tanda);
      if (!r) return std::unexpected(error_de_db(std::move(r.error())));
    }
    if (auto r = ledger.asentar(std::move(tanda)); !r) {
      return std::unexpected(error_de_db(std::move(r.error())));
    }
    return {};
  }


  RelojFijo reloj{kAhora};
  prueba::AlmacenTemporal almacen;
};

TEST_F(CarritoEnAlmacenTest, TwoLinesOfOneProductBeyondItsStockWriteNothing) {
  const prueba::Volcado antes = almacen.volcar_todo();
  // 24 and 12 units each fit the 30 in stock; together they do not.
  auto r = cobrar({item("REF", "2", "caja"), item(" ref ", "12")});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), UIError("stock insuficiente: disponible 30, solicitado 36",
                               "Regla de negocio violada"));
  EXPECT_EQ(almacen.volcar_todo(), antes);
}

TEST_F(CarritoEnAlmacenTest, TwoLinesOfAPerishableBeyondItsValidBatchesWriteNothing) {
  const prueba::Volcado antes = almacen.volcar_todo();
  // Stock says 10, but only 2 + 3 units are in batches still valid.
  auto r = cobrar({item("PAN", "3"), item("PAN", "3")});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), UIError("stock insuficiente: disponible 5, solicitado 6",
                               "Regla de negocio violada"));
  EXPECT_EQ(almacen.volcar_todo(), antes);

  ASSERT_TRUE(cobrar({item("PAN", "3"), item("PAN", "2")}).has_value());
  const Catalogo c = almacen.ledger().cargar_catalogo().value();
  EXPECT_EQ(c.stock(c.buscar_sku("PAN").value()).texto(), "5");
  const TablaLotes lotes = almacen.ledger().cargar_lotes().value();
  EXPECT_EQ(buscar_lote(lotes, "l1").value().second.texto(), "0");
  EXPECT_EQ(buscar_lote(lotes, "l2").value().second.texto(), "0");
  EXPECT_EQ(buscar_lote(lotes, "l3").value().second.texto(), "50");
}

}  // namespace
}  // namespace velmora
