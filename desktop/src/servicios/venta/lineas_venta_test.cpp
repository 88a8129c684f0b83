/*
 * Exercises the step that turns a cart into sale lines and stock requests: price and factor by
 * mode, SKU normalisation, refusals of quantities and stock, batches of perishable products and
 * the bound on cart size. The fixture builds a small catalogue, and `construir` runs a cart
 * against it at the rate 36.50. Unless a test passes its own batch loader, the default one fails
 * the test when called, so the tests using it also check that no batches are read. Decimals are
 * compared as text, so the number of decimals counts as well as the value.
 */
#include "servicios/venta/lineas_venta.hpp"

#include <gtest/gtest.h>

#include "models/reloj.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/venta/totales_cobro.hpp"
#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::item;

// Fills `Producto` by position, so the order of the values must follow the order of its fields.
// The box fields and presentations start empty, and the fixture sets them afterwards where a
// product needs them.
Producto producto(std::string_view sku, std::string_view precio, std::string_view stock,
                  std::uint16_t capacidades = kCapacidadUnidad) {
  Producto p{prueba::sku(sku),
             prueba::nombre(std::string("Nombre ") + std::string(sku)),
             D(precio),
             Decimal(),
             D(stock),
             capacidades,
             std::nullopt,
             std::nullopt,
             std::nullopt,
             false,
             std::nullopt,
             false,
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {}};
  return p;
}

// A batch loader that must not be called.
const CargadorLotes kSinLotes = []() -> std::expected<TablaLotes, DbError> {
  // ADD_FAILURE marks the test as failed without leaving the function, so a table still has to be
  // returned.
  ADD_FAILURE() << "batches loaded for a cart without perishable products";
  return TablaLotes{};
};

class LineasVentaTest : public ::testing::Test {
 protected:
  LineasVentaTest() {
    // The order matters: rows are numbered as pushed, and a test expects ABC-1 at index 0.
    std::vector<Producto> productos;
    productos.push_back(producto("ABC-1", "1.25", "100"));
    // A box of 6 without a price of its own, so the price of a "paquete" has to be worked out from
    // the unit price.
    Producto caja = producto("CAJA-6", "1.50", "60");
    caja.es_caja = true;
    caja.unidades_por_caja = 6;
    productos.push_back(caja);
    Producto refresco = producto("REF", "1.00", "30");
    // REF has both presentations and a box. Its "caja" holds 12 units and its box 24, so the
    // factor tells which of the two rules answered.
    refresco.presentaciones = {
        {"caja", D("10.00"), 12}, {"par", D("1.90"), 2}, {"suelto", D("0.90"), 0}};
    refresco.es_caja = true;
    refresco.unidades_por_caja = 24;
    refresco.precio_paquete_usd = D("20.00");
    productos.push_back(refresco);
    // The one weighable product here, with a fractional stock that only such a product can use up.
    productos.push_back(producto("QUESO", "8.00", "3.5", kCapacidadUnidad | kCapacidadPesable));
    productos.push_back(producto("STRASSE", "2", "9"));
    // The row says 10 in stock, more than the live batches of the perishable test add up to, so
    // that test can tell which figure limits the sale.
    productos.push_back(producto("PAN", "0.50", "10", kCapacidadUnidad | kCapacidadPerecedero));
    catalogo_ = Catalogo::desde_productos(std::move(productos));
  }

  // The loader is a parameter so that tests with perishable products can supply batches; the rate
  // stays the same for every cart.
  std::expected<LineasConstruidas, UIError> construir(std::vector<ItemVentaDto> items,
                                                      const CargadorLotes& lotes = kSinLotes) {
    return construir_lineas_venta(catalogo_, items, D("36.50"), lotes);
  }

  Catalogo catalogo_;
};

// 2 x 1.25 = 2.50 dollars, and 2.50 x 36.50 = 91.2500 bolivars: the product keeps the decimals of
// both factors, so four are expected. The SKU is sent in lower case with spaces around it and must
// still find ABC-1.
TEST_F(LineasVentaTest, VistaPreviaExacta) {
  auto r = construir({item(" abc-1 ", "2")});
  ASSERT_TRUE(r.has_value()) << r.error();
  auto totales = totales_cobro(r->lineas, D("36.50"));
  ASSERT_TRUE(totales.has_value());
  const Respuesta respuesta = responder_totales_cobro(*totales);
  EXPECT_TRUE(respuesta.exito);
  EXPECT_EQ(respuesta.json, R"({"totalUsd":"2.50","totalBs":"91.2500","tasaAplicada":"36.50"})");
  // The stock request points at the product by its catalogue row, and an item built without a mode
  // asks for "unidad".
  ASSERT_EQ(r->stock.size(), 1u);
  EXPECT_EQ(r->stock[0].indice, 0u);
  EXPECT_EQ(r->stock[0].modo, "unidad");
  EXPECT_EQ(r->lineas.skus[0].como_texto(), "ABC-1");
  EXPECT_EQ(r->lineas.nombres[0].como_texto(), "Nombre ABC-1");
  EXPECT_EQ(r->lineas.tasas_bloqueadas[0].texto(), "36.50");
}

TEST_F(LineasVentaTest, PrecioYFactorPorModo) {
  struct Caso {
    std::string sku;
    std::optional<std::string> modo;
    std::string precio;
    std::uint32_t factor;
  };
  const Caso casos[] = {
      {"ABC-1", std::nullopt, "1.25", 1}, {"ABC-1", "unidad", "1.25", 1},
      {"ABC-1", "", "1.25", 1},           {"ABC-1", "paquete", "1.25", 1},  // not a box
      {"ABC-1", "docena", "1.25", 1},                                       // no such presentation
      {"CAJA-6", "paquete", "9.00", 6},  // no box price: 1.50 x 6
      {"CAJA-6", "Paquete", "1.50", 1},  // the box rule compares exactly
      {"REF", "Caja", "10.00", 12},      // presentations fold A-Z
      {"REF", "suelto", "0.90", 1},      // 0 units count as 1
      {"REF", "paquete", "20.00", 24},   // the box price
  };
  for (const auto& c : casos) {
    // Works on the catalogue row directly, so neither quantities nor stock play a part in these
    // cases.
    const auto fila = catalogo_.buscar_sku(c.sku);
    ASSERT_TRUE(fila.has_value());
    // An absent mode is passed as an empty text, so the first and third cases make the same call.
    auto p = resolver_precio_presentacion(catalogo_, *fila, c.modo.value_or(""));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->precio_usd.texto(), c.precio) << c.sku << " " << c.modo.value_or("(none)");
    EXPECT_EQ(p->factor, c.factor) << c.sku << " " << c.modo.value_or("(none)");
  }
}

// The mode is stored as sent even where it changed nothing: ABC-1 is not a box, yet its line keeps
// "paquete". Quantity and price stay in the unit sold, not in base units.
TEST_F(LineasVentaTest, ModoSeGuardaComoSeRecibio) {
  auto r = construir(
      {item("CAJA-6", "1", "paquete"), item("ABC-1", "1", "paquete"), item("REF", "2", "Caja")});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->lineas.modos_venta, (std::vector<std::string>{"paquete", "paquete", "Caja"}));
  EXPECT_EQ(r->lineas.precios_usd[0].texto(), "9.00");
  EXPECT_EQ(r->lineas.cantidades[2].texto(), "2");  // 24 base units, recorded as 2 boxes
  EXPECT_EQ(r->lineas.precios_usd[2].texto(), "10.00");
  EXPECT_EQ(r->stock[2].cantidad.texto(), "2");
  EXPECT_EQ(r->stock[2].modo, "Caja");
}

TEST_F(LineasVentaTest, SkuConMayusculasUnicode) {
  // U+3000 is a wide space, trimmed like the tab. The sharp s upper-cases to two letters, so the
  // six letters sent match the seven of STRASSE.
  auto r = construir({item("\u3000straße\t", "1")});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->lineas.skus[0].como_texto(), "STRASSE");
  EXPECT_EQ(normalizar_sku(" abc-1 "), "ABC-1");
}

// Every ASCII byte upper-cases as ICU's root locale has it (a-z to A-Z and
// nothing else), alone or beside a letter that is not ASCII.
TEST_F(LineasVentaTest, SkuAsciiComoLoDejaIcu) {
  std::string ascii;
  std::string esperado;
  // Starts at 1, which leaves the NUL byte out.
  for (int b = 1; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    ascii += c;
    esperado += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The x at each end keeps trimming away from the control and blank bytes under test.
  const std::string dentro = "x" + ascii + "x";
  EXPECT_EQ(normalizar_sku(dentro), "X" + esperado + "X");
  EXPECT_EQ(normalizar_sku(dentro + "\u00e9"), "X" + esperado + "X\u00c9");
}

// Cheese is weighable and takes fractions, with a comma or a point. REF is not, but half a "par"
// is 0.5 x 2 = 1.0 base unit: wholeness is judged on base units, not on the quantity sent.
TEST_F(LineasVentaTest, CantidadesFraccionarias) {
  EXPECT_TRUE(construir({item("QUESO", "1.5")}).has_value());
  EXPECT_TRUE(construir({item("QUESO", "2,5")}).has_value());
  EXPECT_TRUE(construir({item("REF", "0.5", "par")}).has_value());  // 1.0 base unit
}

TEST_F(LineasVentaTest, Errores) {
  const UIError negocio_inexistente{"producto inexistente en el catalogo",
                                    "Regla de negocio violada"};
  struct Caso {
    std::vector<ItemVentaDto> items;
    UIError esperado;
  };
  // An SKU with an inner space gets the same answer as an unknown one. Three "caja" are 3 x 12 =
  // 36 units against 30 in stock. In the last case a good first line does not save the cart.
  const Caso casos[] = {
      {{item("ABC 1", "1")}, negocio_inexistente},
      {{item("NADA", "1")}, negocio_inexistente},
      {{item("ABC-1", "1.5")},
       {"cantidad invalida para producto de venta unitaria: 1.5", "Regla de negocio violada"}},
      {{item("ABC-1", "0")},
       {"cantidad invalida para producto de venta unitaria: 0", "Regla de negocio violada"}},
      {{item("ABC-1", "dos")}, {"monto invalido: dos", "Se esperaba un numero decimal"}},
      {{item("REF", "3", "caja")},
       {"stock insuficiente: disponible 30, solicitado 36", "Regla de negocio violada"}},
      {{item("ABC-1", "1"), item("NADA", "1")}, negocio_inexistente},
  };
  for (const auto& c : casos) {
    auto r = construir(c.items);
    ASSERT_FALSE(r.has_value()) << c.esperado;
    EXPECT_EQ(r.error(), c.esperado);
  }
}

TEST_F(LineasVentaTest, MismoProductoEnDosLineasSeSumaContraElStock) {
  // Each line alone fits the 30 units; together they ask for 36.
  auto r = construir({item("REF", "2", "caja"), item("ABC-1", "1"), item("REF", "12")});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), UIError("stock insuficiente: disponible 30, solicitado 36",
                               "Regla de negocio violada"));
  // 24 + 6 uses exactly the 30 in stock: the limit itself is accepted.
  EXPECT_TRUE(construir({item("REF", "2", "caja"), item("REF", "6")}).has_value());
}

TEST_F(LineasVentaTest, PerecederoContraSusLotesVigentes) {
  // Holds the present at second 1000, the instant the expiry times below are measured against.
  RelojFijo reloj(1000);
  int cargas = 0;
  const CargadorLotes lotes = [&]() -> std::expected<TablaLotes, DbError> {
    ++cargas;
    TablaLotes t;
    t.ids = {"l1", "l2", "l3", "l4"};
    t.skus = {"PAN", "PAN", "PAN", "OTRO"};
    // PAN has 2 + 3 = 5 to sell: l3 has expired and l4 belongs to another product, and the 50 of
    // either would hide a mistake in the filter.
    t.disponibles = {D("2"), D("3"), D("50"), D("50")};
    t.caducidades = {2000, 5000, 1000, 5000};  // l3 expires at this very second
    return t;
  };
  // 3 + 2 takes exactly the 5 available.
  EXPECT_TRUE(construir({item("PAN", "3"), item("PAN", "2")}, lotes).has_value());
  // Two perishable lines share one load of the batches.
  EXPECT_EQ(cargas, 1);
  // 3 + 3 = 6 is over the 5 in live batches though under the 10 of the product row; the line in
  // between shows that the sum does not need adjacent lines.
  auto r = construir({item("PAN", "3"), item("ABC-1", "1"), item("PAN", "3")}, lotes);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            UIError("stock insuficiente: disponible 5, solicitado 6", "Regla de negocio violada"));
}

TEST_F(LineasVentaTest, FalloAlCargarLotes) {
  const CargadorLotes falla = []() -> std::expected<TablaLotes, DbError> {
    return std::unexpected(DbError(DbError::Io{"disco"}));
  };
  auto r = construir({item("PAN", "1")}, falla);
  ASSERT_FALSE(r.has_value());
  // A store failure in the loader comes back as a `UIError` with the storage diagnosis, not as a
  // stock refusal.
  EXPECT_EQ(r.error().diagnosis, "Fallo del almacenamiento local embebido (Kovra)");
}

// An empty cart is a success with no lines, not an error.
TEST_F(LineasVentaTest, CarritoVacio) {
  auto r = construir({});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->lineas.skus.empty());
  EXPECT_TRUE(r->stock.empty());
}

TEST_F(LineasVentaTest, CantidadFueraDeRangoEsUnError) {
  // Refused by the quantities' bound before its base units, which would leave
  // the decimal range, are computed.
  auto r = construir({item("REF", "79228162514264337593543950335", "caja")});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            UIError("monto invalido: 79228162514264337593543950335", kDiagnosticoCantidadMaxima));
}

TEST_F(LineasVentaTest, UnCarritoDeMasDeMilLineasSeRechazaEntero) {
  // A cart of exactly the maximum size, with an unknown product first, so the error received shows
  // which check ran.
  std::vector<ItemVentaDto> items(kLineasMaximas, item("PAN", "1"));
  items.front() = item("NADA", "1");
  // Within the bound the lines are read (and the first one fails).
  EXPECT_EQ(construir(items).error().message, "producto inexistente en el catalogo");
  items.push_back(item("PAN", "1"));
  // One line more and the size is refused before the unknown product is noticed.
  EXPECT_EQ(construir(items).error(), error_demasiadas_lineas());
}

}  // namespace
}  // namespace velmora
