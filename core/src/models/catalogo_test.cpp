/*
 * Exercises the product catalogue through both ways of building it, then its two searches and its
 * row check. Most tests build a small list with the local `producto` helper, look up a row by code
 * and compare columns at that row. Together they fix the rules callers lean on: codes match byte
 * for byte, the first of a repeated code stays, and presentation names ignore the case of ASCII
 * letters alone.
 */
#include "models/catalogo.hpp"

#include <gtest/gtest.h>

#include "models/catalogo_filas.hpp"
#include "producto_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

// A product of ten in stock without tax, named `nombre`.
Producto producto(std::string_view sku, std::string_view nombre) {
  Producto p = prueba::producto(sku, "10");
  // `value()` throws if the name is refused, so a bad name fails the test during setup.
  p.nombre = Nombre::nuevo(nombre).value();
  p.impuesto_pct = D("0");
  return p;
}

TEST(Catalogo, EmptyListHasNoRowsAndFindsNothing) {
  const Catalogo c = Catalogo::desde_productos({});
  EXPECT_EQ(c.filas(), 0u);
  EXPECT_FALSE(c.buscar_sku("PAN").has_value());
  // An empty code gets no special treatment: there is simply no row to compare it with.
  EXPECT_FALSE(c.buscar_sku("").has_value());
}

TEST(Catalogo, ColumnsHoldEveryFieldByRow) {
  Producto a = producto("AZU", "Azucar");
  a.capacidades = 0;
  a.precio_usd = D("2.50");
  a.impuesto_pct = D("16");
  a.stock = D("7.5");
  a.capacidades = kCapacidadPesable;
  a.categoria_id = "c1";
  a.precio_bruto_usd = D("2");
  a.margen_pct = D("25");
  a.sin_stock = true;
  a.unidad = "kg";
  Producto b = producto("PAN", "Pan canilla");
  // The capabilities are bits in one number, so a product can carry several at once.
  b.capacidades = kCapacidadUnidad | kCapacidadPerecedero;
  b.es_caja = true;
  b.unidades_por_caja = 12;
  b.precio_paquete_usd = D("10");
  b.nombre_paquete = "Bolsa";
  b.presentaciones = {{"Docena", D("11"), 12}};

  // Built from its own copies, or row by row from products held elsewhere,
  // which stay as they were.
  Catalogo filas;
  reservar_filas(filas, 1);  // less room than rows: the columns grow
  agregar_fila(filas, a);
  agregar_fila(filas, b);
  // The same checks run on both catalogues, so a column filled in one path and forgotten in the
  // other is caught. The braces copy `a`, `b` and `filas`, leaving the originals for the checks
  // after the loop.
  for (const Catalogo& c : {Catalogo::desde_productos({a, b}), filas}) {
    ASSERT_EQ(c.filas(), 2u);
    const std::size_t fa = c.buscar_sku("AZU").value();
    const std::size_t fb = c.buscar_sku("PAN").value();
    EXPECT_EQ(fa, 0u);
    EXPECT_EQ(fb, 1u);

    EXPECT_EQ(c.sku(fa), a.sku);
    EXPECT_EQ(c.sku_texto(fa), "AZU");
    EXPECT_EQ(c.nombre(fa), a.nombre);
    EXPECT_EQ(c.precio_usd(fa).texto(), "2.50");
    EXPECT_EQ(c.impuestos_pct[fa].texto(), "16");
    EXPECT_EQ(c.stock(fa).texto(), "7.5");
    EXPECT_EQ(c.capacidades(fa), kCapacidadPesable);
    EXPECT_EQ(c.categorias_id[fa], "c1");
    EXPECT_EQ(c.precio_bruto_usd(fa)->texto(), "2");
    EXPECT_EQ(c.margenes_pct[fa]->texto(), "25");
    EXPECT_TRUE(c.sin_stock[fa]);
    EXPECT_EQ(c.unidades[fa], "kg");
    EXPECT_FALSE(c.es_caja(fa));
    EXPECT_FALSE(c.unidades_por_caja(fa).has_value());

    EXPECT_EQ(c.capacidades(fb), kCapacidadUnidad | kCapacidadPerecedero);
    EXPECT_FALSE(c.sin_stock[fb]);
    EXPECT_TRUE(c.es_caja(fb));
    EXPECT_EQ(c.unidades_por_caja(fb), 12u);
    EXPECT_EQ(c.precios_paquete_usd[fb]->texto(), "10");
    EXPECT_EQ(c.nombres_paquete[fb], "Bolsa");
    ASSERT_EQ(c.presentaciones[fb].size(), 1u);
    EXPECT_FALSE(c.precio_bruto_usd(fb).has_value());
  }
  // Had `agregar_fila` moved from its argument, the list of presentations in `b` would now be
  // empty.
  EXPECT_EQ(a.categoria_id, "c1");
  EXPECT_EQ(b.nombre_paquete, "Bolsa");
  EXPECT_EQ(b.presentaciones.size(), 1u);
}

TEST(Catalogo, SkuLookupIsExactBytes) {
  const Catalogo c = Catalogo::desde_productos({producto("PAN-01", "Pan")});
  EXPECT_TRUE(c.buscar_sku("PAN-01").has_value());
  EXPECT_FALSE(c.buscar_sku("pan-01").has_value());
  // The lookup does not trim, so a leading space makes it a different code.
  EXPECT_FALSE(c.buscar_sku(" PAN-01").has_value());
  EXPECT_FALSE(c.buscar_sku("PAN-0").has_value());
}

// The first PAN takes row 0 and QUESO row 1; the second PAN is dropped without leaving a gap, so
// QUESO is still found at 1.
TEST(Catalogo, RepeatedCodeKeepsTheFirstProduct) {
  const Catalogo c = Catalogo::desde_productos(
      {producto("PAN", "Primero"), producto("QUESO", "Queso"), producto("PAN", "Segundo")});
  ASSERT_EQ(c.filas(), 2u);
  EXPECT_EQ(c.nombre(c.buscar_sku("PAN").value()).como_texto(), "Primero");
  // Two columns are measured directly, since `filas()` counts only the codes and would miss a
  // column that had also taken the repeated product.
  EXPECT_EQ(c.nombres.size(), 2u);
  EXPECT_EQ(c.presentaciones.size(), 2u);
  EXPECT_EQ(c.buscar_sku("QUESO"), 1u);
}

TEST(Catalogo, PresentationNamesFoldOnlyAsciiLetters) {
  Producto p = producto("PAN", "Pan");
  // "MEDIA DOCENA" matches both of the first two entries once folded, and the scan stops at the
  // first, so the answer is 6 units at 5.5 and not 9 units at 9.
  p.presentaciones = {{"Media docena", D("5.5"), 6},
                      {"media DOCENA", D("9"), 9},  // a later match never wins
                      {"ñapa", D("0.5"), 1},
                      {"Docena", D("11"), 12}};
  const Catalogo c = Catalogo::desde_productos({p});
  struct Caso {
    std::string_view nombre;
    std::optional<std::uint32_t> unidades;
  };
  const Caso casos[] = {
      {"MEDIA DOCENA", 6},       {"media docena", 6},     {"docena", 12},    {"ñapa", 1},
      {"Ñapa", std::nullopt},  // Ñ and ñ are different bytes
      {"docena ", std::nullopt}, {"docen", std::nullopt}, {"", std::nullopt}};
  for (const auto& caso : casos) {
    const auto e = c.buscar_presentacion(0, caso.nombre);
    EXPECT_EQ(e.has_value(), caso.unidades.has_value()) << caso.nombre;
    // Guards the dereference: when only one side has a value, the check above has already recorded
    // the failure.
    if (e && caso.unidades) {
      EXPECT_EQ(e->unidades, *caso.unidades) << caso.nombre;
    }
  }
  EXPECT_EQ(c.buscar_presentacion(0, "MEDIA DOCENA")->precio_usd.texto(), "5.5");
}

TEST(CatalogoDeathTest, RowNotOfThisCatalogueEndsTheProcess) {
  const Catalogo c = Catalogo::desde_productos({producto("PAN", "Pan")});
  // The only row is 0, so 1 is the first number out of range. The statement runs in a child
  // process, which is the one that ends; the cast discards a result marked `[[nodiscard]]`.
  EXPECT_DEATH((void)c.stock(1), "fila fuera del catalogo");
}

}  // namespace
}  // namespace velmora
