/*
 * Checks the category records through the public functions: the derived figures and their JSON,
 * the fallback name, the skipped categories, the ordering and the overflow error. `todas` drains a
 * map of sums the way the dashboard does.
 */
#include "servicios/panel/panel_categorias.hpp"

#include <gtest/gtest.h>

#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

// Takes the map by value, so the drain empties a copy and the final check can require that nothing
// was left.
std::vector<CategoriaDineroBrutoDto> todas(SumasPorCategoria sumas, const ContextoPanel& ctx) {
  std::vector<CategoriaDineroBrutoDto> salida;
  while (true) {
    auto r = siguiente_categoria_panel(sumas, ctx);
    EXPECT_TRUE(r.has_value());
    // Ends on an error as well as on the end of the sums, since neither holds a record to move
    // out.
    if (!r || !*r) break;
    salida.push_back(std::move(**r));
  }
  EXPECT_TRUE(sumas.empty());
  return salida;
}

// The margin is 30 / 130 = 23.07... % and the capital share 100 / 300 = 33.33... %, so both show
// the cut to one digit.
TEST(PanelCategorias, MargenYCapitalCortadosAUnDigito) {
  const std::vector<Categoria> categorias = {{"cat-1", "Bebidas"}};
  const ContextoPanel ctx{&categorias, D("300"), D("40")};
  const auto r = todas({{"cat-1", {3, D("12"), D("100"), D("130")}}}, ctx);
  ASSERT_EQ(r.size(), 1u);
  EscritorJson e;
  escribir_categoria_dinero(e, r[0]);
  EXPECT_EQ(std::move(e).terminar(),
            R"({"categoriaId":"cat-1","nombre":"Bebidas","cantidadProductos":3,)"
            R"("unidadesStock":"12","dineroBrutoUsd":"100","dineroBrutoBs":"4000",)"
            R"("dineroVentaUsd":"130","dineroVentaBs":"5200","margenBrutoProyectadoUsd":"30",)"
            R"("margenBrutoPct":"23.0","porcentajeCapital":"33.3"})");
}

// A capital of zero exercises the guard against dividing by it. "cat-borrada" is missing from the
// list, and "cat-vacia" is dropped despite its sale value of 9, which the filter ignores.
TEST(PanelCategorias, CasosDeMargenYNombre) {
  const std::vector<Categoria> categorias = {{"cat-1", "Bebidas"}};
  const ContextoPanel sin_capital{&categorias, D("0"), D("40")};
  auto r = todas({{"cat-general", {1, D("1"), D("2.50"), D("2.50")}},
                  {"cat-borrada", {1, D("1"), D("5"), D("0")}},
                  {"cat-vacia", {0, D("0"), D("0"), D("9")}}},
                 sin_capital);
  // The map gives no fixed order, so the indexed checks below depend on this sort.
  ordenar_categorias_panel(r);
  ASSERT_EQ(r.size(), 2u);  // no products and no cost value: left out
  EXPECT_EQ(r[0].categoria_id, "cat-borrada");
  EXPECT_EQ(r[0].nombre, "General");
  EXPECT_EQ(r[0].margen_bruto_pct, "0.0");  // no sale value
  EXPECT_EQ(r[0].margen_bruto_proyectado_usd.texto(), "0");
  EXPECT_EQ(r[1].categoria_id, "cat-general");
  EXPECT_EQ(r[1].nombre, "General");
  EXPECT_EQ(r[1].dinero_bruto_bs.texto(), "100.00");
  EXPECT_EQ(r[1].margen_bruto_pct, "0.0");  // equal values: no margin
  EXPECT_EQ(r[1].porcentaje_capital, "0.0");
}

// "5.0" and "5" are equal by value, so "a" must stay ahead of "c". The count of 90 on "a" shows
// that the number of products plays no part.
TEST(PanelCategorias, OrdenPorValorDeCostoEstable) {
  std::vector<CategoriaDineroBrutoDto> v(4);
  v[0].categoria_id = "a";
  v[0].dinero_bruto_usd = D("5.0");
  v[0].cantidad_productos = 90;
  v[1].categoria_id = "b";
  v[1].dinero_bruto_usd = D("10");
  v[2].categoria_id = "c";
  v[2].dinero_bruto_usd = D("5");
  v[3].categoria_id = "d";
  v[3].dinero_bruto_usd = D("9.99");
  ordenar_categorias_panel(v);
  EXPECT_EQ(v[0].categoria_id, "b");
  EXPECT_EQ(v[1].categoria_id, "d");
  EXPECT_EQ(v[2].categoria_id, "a");
  EXPECT_EQ(v[3].categoria_id, "c");
}

// The cost value is 2^96 - 1, the largest 96-bit integer. Over a capital of 1 the quotient is that
// same number, and times 100 it has no fractional digits to drop, so the capital share fails
// before any bolivar amount is computed.
TEST(PanelCategorias, DesbordamientoEsUnError) {
  const ContextoPanel ctx{nullptr, D("1"), D("2")};
  SumasPorCategoria sumas = {{"x", {1, D("1"), D("79228162514264337593543950335"), D("0")}}};
  EXPECT_FALSE(siguiente_categoria_panel(sumas, ctx).has_value());
}

}  // namespace
}  // namespace velmora
