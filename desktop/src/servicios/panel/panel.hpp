#pragma once
// The owner dashboard's figures from what the store holds: the sales of the
// last 24 hours with their best sellers and an estimate of their cost, the
// stock's value, the products at critical stock, the open accounts and the
// money still owed on open debts, and the stock money per category
// (servicios/panel/panel_categorias.hpp).
//
// `PanelDto` {"ventas24hUsd","ventas24hBs","tickets24h","totalProductos",
// "valorInventarioUsd","costoTotalUsd","gananciaBrutaUsd","gananciaNetaUsd",
// "gananciaNetaSinImpUsd","gananciaNetaBs","criticos","cuentasAbiertas",
// "deudasAbiertas","dineroEnLaCalleUsd","dineroEnLaCalleBs","topProductos",
// "dineroPorCategoria"}; `CriticoDto` {"sku","nombre","stock"};
// `TopProductoDto` {"nombre","cantidad","totalUsd"}: the page reads the
// revenue of a best seller beside its quantity (its share of the sales, the
// chart by revenue). Decimals are written unrounded.
//
// A credit-balance record (canal "saldo_a_favor") keeps change owed to a
// customer; it is no sale, so it is not counted among the 24-hour tickets. A
// part payment on an account (canal "abono") is money of the 24 hours,
// counted in the sales, but no ticket: its account's settlement is.
//
// Thread safety: pure functions over the values they are given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/ajustes.hpp"
#include "models/catalogo.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "models/venta_resumida.hpp"
#include "servicios/panel/panel_categorias.hpp"

namespace velmora {

inline constexpr std::int64_t kPanelVentana = 86400;       // seconds of "the last 24 hours"
inline constexpr std::uint64_t kPanelVentasLeidas = 2000;  // newest sales looked at
inline constexpr std::size_t kPanelCriticosMax = 16;
inline constexpr std::size_t kPanelNombresMax = 32;
inline constexpr std::size_t kPanelTopMax = 5;

struct CriticoDto {
  std::string sku;
  std::string nombre;
  Decimal stock;
};

struct TopProductoDto {
  std::string nombre;
  Decimal cantidad;
  Decimal total_usd;  // the lines' quantity x price: what the name brought in
};

struct PanelDto {
  Decimal ventas24h_usd;
  Decimal ventas24h_bs;
  std::uint64_t tickets24h = 0;
  std::uint64_t total_productos = 0;
  Decimal valor_inventario_usd;
  Decimal costo_total_usd;
  Decimal ganancia_bruta_usd;
  Decimal ganancia_neta_usd;
  Decimal ganancia_neta_sin_imp_usd;
  Decimal ganancia_neta_bs;
  std::vector<CriticoDto> criticos;
  std::uint64_t cuentas_abiertas = 0;
  std::uint64_t deudas_abiertas = 0;
  Decimal dinero_en_la_calle_usd;
  Decimal dinero_en_la_calle_bs;
  std::vector<TopProductoDto> top_productos;
  std::vector<CategoriaDineroBrutoDto> dinero_por_categoria;
};

template <>
inline constexpr auto kDto<CriticoDto> = describir_dto<CriticoDto>(
    "CriticoDto", campo("sku", &CriticoDto::sku), campo("nombre", &CriticoDto::nombre),
    campo("stock", &CriticoDto::stock));

template <>
inline constexpr auto kDto<TopProductoDto> = describir_dto<TopProductoDto>(
    "TopProductoDto", campo("nombre", &TopProductoDto::nombre),
    campo("cantidad", &TopProductoDto::cantidad), campo("totalUsd", &TopProductoDto::total_usd));

template <>
inline constexpr auto kDto<PanelDto> = describir_dto<PanelDto>(
    "PanelDto", campo("ventas24hUsd", &PanelDto::ventas24h_usd),
    campo("ventas24hBs", &PanelDto::ventas24h_bs), campo("tickets24h", &PanelDto::tickets24h),
    campo("totalProductos", &PanelDto::total_productos),
    campo("valorInventarioUsd", &PanelDto::valor_inventario_usd),
    campo("costoTotalUsd", &PanelDto::costo_total_usd),
    campo("gananciaBrutaUsd", &PanelDto::ganancia_bruta_usd),
    campo("gananciaNetaUsd", &PanelDto::ganancia_neta_usd),
    campo("gananciaNetaSinImpUsd", &PanelDto::ganancia_neta_sin_imp_usd),
    campo("gananciaNetaBs", &PanelDto::ganancia_neta_bs), campo("criticos", &PanelDto::criticos),
    campo("cuentasAbiertas", &PanelDto::cuentas_abiertas),
    campo("deudasAbiertas", &PanelDto::deudas_abiertas),
    campo("dineroEnLaCalleUsd", &PanelDto::dinero_en_la_calle_usd),
    campo("dineroEnLaCalleBs", &PanelDto::dinero_en_la_calle_bs),
    campo("topProductos", &PanelDto::top_productos),
    campo("dineroPorCategoria", &PanelDto::dinero_por_categoria));

// The sales of the last 24 hours: closed records (open accounts never) with
// `fecha_unix` >= ahora - 86,400, credit balances left out, part payments
// counted in the money but not as tickets, bolivars as charged at the cent
// (`al_centimo`). Quantities and their dollars
// (quantity x price) are summed per product name (exact text) for the first
// 32 names met; lines of a further name are ignored.
struct VentasPanel {
  Decimal usd;
  Decimal bs;
  std::uint64_t tickets = 0;
  std::array<TopProductoDto, kPanelNombresMax> nombres;  // in order of first appearance
  std::size_t cantidad_nombres = 0;
};

// `ventas` newest first, as `cargar_ventas` gives them (those older than the
// 24 hours may be left out).
[[nodiscard]] std::expected<VentasPanel, UIError> sumar_ventas_24h(std::span<const Venta> ventas,
                                                                   std::int64_t ahora);

// At most 5 names by summed quantity, largest first; equal quantities keep
// the order of first appearance, and a later name displaces the fifth row
// only with a strictly greater quantity.
[[nodiscard]] std::vector<TopProductoDto> mas_vendidos(const VentasPanel& ventas);

// The first 16 catalogue rows with stock <= 5, in catalogue order.
[[nodiscard]] std::vector<CriticoDto> productos_criticos(const Catalogo& catalogo);

// The sales' cost at the catalogue's average cost share: ventas_usd × (sum
// of unit costs) ÷ (sum of prices) over the rows priced above 0, a unit cost
// being the cost price when above 0, else 65 % of the price; ventas_usd ×
// 0.65 when no row has a price.
[[nodiscard]] std::expected<Decimal, UIError> costo_ventas(const Catalogo& catalogo,
                                                           const Decimal& ventas_usd);

// The open accounts: their count, the debts among them, and what the debts
// still owe (lines' total less payments on account, never below 0).
struct CuentasPanel {
  std::uint64_t cuentas = 0;
  std::uint64_t deudas = 0;
  Decimal en_la_calle_usd;
};
// One open account added to `c`.
[[nodiscard]] std::expected<void, UIError> sumar_cuenta_abierta(CuentasPanel& c,
                                                               const VentaResumida& v);
[[nodiscard]] std::expected<CuentasPanel, UIError> resumir_cuentas_abiertas(
    std::span<const VentaResumida> abiertas);

// Every catalogue row's stock value per category id ("cat-general" without
// one), and the whole stock's value at cost. A row kept without stock count
// adds no units; its unit cost is its cost price when present (0 included),
// else 65 % of its price.
struct CapitalPanel {
  SumasPorCategoria sumas;
  Decimal capital;
  Decimal valor_inventario_usd;  // every row's price × stock
};
[[nodiscard]] std::expected<CapitalPanel, UIError> sumar_capital(const Catalogo& catalogo);

// The whole dashboard from the store's reads and the current rate.
struct LecturasPanel {
  const Catalogo* catalogo = nullptr;
  std::span<const Venta> ventas;  // newest first, at most 2,000
  CuentasPanel cuentas;           // of the open accounts
  const std::vector<Categoria>* categorias = nullptr;
  std::int64_t ahora = 0;
  Decimal tasa;
};
[[nodiscard]] std::expected<PanelDto, UIError> construir_panel(const LecturasPanel& lecturas);

void escribir_panel(EscritorJson& e, const PanelDto& panel);

}  // namespace velmora
