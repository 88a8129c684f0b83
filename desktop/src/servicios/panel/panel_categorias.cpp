/*
 * Turns the per-category sums into finished records, one per call, consuming the map on the way.
 * `siguiente_categoria_panel` takes a sum out, `construir` names it and derives its margin, shares
 * and bolivar amounts, and `porcentaje` formats the shares. The helpers pass decimal errors up,
 * and they become a `UIError` only at the public function. Sorting is a separate step for when all
 * records are collected.
 */
#include "servicios/panel/panel_categorias.hpp"

#include <algorithm>

#include "servicios/comun/error_calculo.hpp"

namespace velmora {
namespace {

// (parte / todo) x 100 with one digit, or "0.0" when `todo` is not above 0.
std::expected<std::string, ErrorDecimal> porcentaje(const Decimal& parte, const Decimal& todo) {
  // Also keeps the division below from meeting a zero divisor.
  if (todo.signo() <= 0) return std::string("0.0");
  auto cociente = parte.dividir(todo);
  if (!cociente) return std::unexpected(cociente.error());
  // A quotient carried to 28 digits times 100 no longer fits 96 bits exactly;
  // dropping its last digits cannot change the one digit that is kept.
  auto pct = cociente->multiplicar_ajustando(Decimal::desde_entero(100));
  if (!pct) return std::unexpected(pct.error());
  // Cut, not rounded: 2 of 3 gives 66.66... and is written "66.6".
  return pct->texto_truncado(1);
}

std::expected<CategoriaDineroBrutoDto, ErrorDecimal> construir(std::string id,
                                                               const SumaCategoria& suma,
                                                               const ContextoPanel& contexto) {
  CategoriaDineroBrutoDto c;
  // Stays for any id not found in the list, such as a deleted category, and when there is no list
  // at all.
  c.nombre = "General";
  if (contexto.categorias != nullptr) {
    for (const Categoria& categoria : *contexto.categorias) {
      if (categoria.id == id) {
        c.nombre = categoria.nombre;
        break;
      }
    }
  }
  // Moved only after the search, which still compares against `id`.
  c.categoria_id = std::move(id);
  c.cantidad_productos = suma.cantidad_productos;
  c.unidades_stock = suma.unidades_stock;
  c.dinero_bruto_usd = suma.dinero_bruto_usd;
  c.dinero_venta_usd = suma.dinero_venta_usd;
  // When the sale value is equal or lower the margin keeps its default of zero, so stock costing 5
  // with a sale value of 0 shows 0 and not -5.
  if (suma.dinero_venta_usd > suma.dinero_bruto_usd) {
    auto margen = suma.dinero_venta_usd.restar(suma.dinero_bruto_usd);
    if (!margen) return std::unexpected(margen.error());
    c.margen_bruto_proyectado_usd = *margen;
  }
  auto margen_pct = porcentaje(c.margen_bruto_proyectado_usd, suma.dinero_venta_usd);
  if (!margen_pct) return std::unexpected(margen_pct.error());
  c.margen_bruto_pct = std::move(*margen_pct);
  auto capital_pct = porcentaje(suma.dinero_bruto_usd, contexto.capital);
  if (!capital_pct) return std::unexpected(capital_pct.error());
  c.porcentaje_capital = std::move(*capital_pct);
  auto bruto_bs = suma.dinero_bruto_usd.multiplicar_ajustando(contexto.tasa);
  if (!bruto_bs) return std::unexpected(bruto_bs.error());
  c.dinero_bruto_bs = *bruto_bs;
  auto venta_bs = suma.dinero_venta_usd.multiplicar_ajustando(contexto.tasa);
  if (!venta_bs) return std::unexpected(venta_bs.error());
  c.dinero_venta_bs = *venta_bs;
  return c;
}

}  // namespace

std::expected<std::optional<CategoriaDineroBrutoDto>, UIError> siguiente_categoria_panel(
    SumasPorCategoria& sumas, const ContextoPanel& contexto) {
  while (!sumas.empty()) {
    // Extracting the node gives ownership of it, so its key can be moved out instead of copied.
    // `suma` points into `nodo` and is valid only within this pass.
    auto nodo = sumas.extract(sumas.begin());
    const SumaCategoria& suma = nodo.mapped();
    // Either condition alone keeps the category: products without stock still give a record, and
    // so does a positive cost value with no products.
    if (suma.cantidad_productos == 0 && suma.dinero_bruto_usd.signo() <= 0) continue;
    auto c = construir(std::move(nodo.key()), suma, contexto);
    if (!c) return std::unexpected(error_de_calculo(c.error()));
    return std::move(*c);
  }
  return std::optional<CategoriaDineroBrutoDto>();
}

void ordenar_categorias_panel(std::vector<CategoriaDineroBrutoDto>& categorias) {
  std::stable_sort(categorias.begin(), categorias.end(),
                   [](const CategoriaDineroBrutoDto& a, const CategoriaDineroBrutoDto& b) {
                     // Must stay a strict comparison: `>=` would break the ordering that
                     // `std::stable_sort` requires.
                     return a.dinero_bruto_usd > b.dinero_bruto_usd;
                   });
}

void escribir_categoria_dinero(EscritorJson& e, const CategoriaDineroBrutoDto& categoria) {
  escribir_dto(e, categoria);
}

}  // namespace velmora
