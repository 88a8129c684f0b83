#pragma once
// The dashboard's money per category: how the stock's value at cost and at
// sale price spreads over the product categories, largest cost value first.
// The dashboard command sums the catalogue per category; this turns the sums
// into the page's records and orders them.
//
// Percentages are written with exactly one fractional digit, cut toward zero
// (30 / 130 x 100 = 23.07... gives "23.0"); every other figure is exact.
//
// Thread safety: pure functions over the values they are given.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/ajustes.hpp"
#include "models/decimal.hpp"

namespace velmora {

// The key of the products without a category.
inline constexpr std::string_view kCategoriaGeneral = "cat-general";

// One category's sums over the catalogue.
struct SumaCategoria {
  std::uint64_t cantidad_productos = 0;
  Decimal unidades_stock;
  Decimal dinero_bruto_usd;  // stock at cost
  Decimal dinero_venta_usd;  // stock at sale price
};

// Keyed by the category's id text.
using SumasPorCategoria = std::unordered_map<std::string, SumaCategoria>;

struct CategoriaDineroBrutoDto {
  std::string categoria_id;
  std::string nombre;  // the category's name, or "General"
  std::uint64_t cantidad_productos = 0;
  Decimal unidades_stock;
  Decimal dinero_bruto_usd;
  Decimal dinero_bruto_bs;
  Decimal dinero_venta_usd;
  Decimal dinero_venta_bs;
  Decimal margen_bruto_proyectado_usd;  // venta - bruto, never below 0
  std::string margen_bruto_pct;         // one fractional digit
  std::string porcentaje_capital;       // one fractional digit
};

template <>
inline constexpr auto kDto<CategoriaDineroBrutoDto> = describir_dto<CategoriaDineroBrutoDto>(
    "CategoriaDineroBrutoDto", campo("categoriaId", &CategoriaDineroBrutoDto::categoria_id),
    campo("nombre", &CategoriaDineroBrutoDto::nombre),
    campo("cantidadProductos", &CategoriaDineroBrutoDto::cantidad_productos),
    campo("unidadesStock", &CategoriaDineroBrutoDto::unidades_stock),
    campo("dineroBrutoUsd", &CategoriaDineroBrutoDto::dinero_bruto_usd),
    campo("dineroBrutoBs", &CategoriaDineroBrutoDto::dinero_bruto_bs),
    campo("dineroVentaUsd", &CategoriaDineroBrutoDto::dinero_venta_usd),
    campo("dineroVentaBs", &CategoriaDineroBrutoDto::dinero_venta_bs),
    campo("margenBrutoProyectadoUsd", &CategoriaDineroBrutoDto::margen_bruto_proyectado_usd),
    campo("margenBrutoPct", &CategoriaDineroBrutoDto::margen_bruto_pct),
    campo("porcentajeCapital", &CategoriaDineroBrutoDto::porcentaje_capital));

// What stays fixed for one walk over the sums.
struct ContextoPanel {
  const std::vector<Categoria>* categorias = nullptr;
  Decimal capital;  // the whole stock's value at cost
  Decimal tasa;     // Bs per dollar
};

// Takes sums out of `sumas` (in the map's order) until one gives a record:
// categories with no product and no positive cost value are skipped. None when
// `sumas` is empty. Fails only when a product or quotient leaves the decimal
// range; the failing category's sum has then been taken out.
[[nodiscard]] std::expected<std::optional<CategoriaDineroBrutoDto>, UIError>
siguiente_categoria_panel(SumasPorCategoria& sumas, const ContextoPanel& contexto);

// Stable sort by dinero_bruto_usd, largest first, by value.
void ordenar_categorias_panel(std::vector<CategoriaDineroBrutoDto>& categorias);

// The record's eleven members, in order: "categoriaId", "nombre",
// "cantidadProductos", "unidadesStock", "dineroBrutoUsd", "dineroBrutoBs",
// "dineroVentaUsd", "dineroVentaBs", "margenBrutoProyectadoUsd",
// "margenBrutoPct", "porcentajeCapital".
void escribir_categoria_dinero(EscritorJson& e, const CategoriaDineroBrutoDto& categoria);

}  // namespace velmora
