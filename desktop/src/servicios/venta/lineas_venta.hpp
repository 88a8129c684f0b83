#pragma once
// Sale lines from the cart: the one place where the page's cart items become
// a sale's lines, priced and checked against the in-memory catalogue, with the
// stock deduction each line will need. The payment preview and the charge
// both build their lines here, so what the preview shows is what the charge
// records; `resolver_precio_presentacion` is the one place that decides a
// line's unit price and its factor in base units.
//
// The cart is checked as a whole before anything is written: the base
// quantities of every line of one product are added up and the running sum is
// checked against the product's stock (and, for a perishable product, against
// its unexpired batches). Checked line by line, two lines of one product could
// each pass, the first be taken out of stock and flushed, and the second fail,
// leaving the stock gone and no sale recorded.
//
// Thread safety: pure functions over the values they are given; the batch
// loader is called at most once, on the caller's thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/ui_error.hpp"
#include "models/catalogo.hpp"
#include "models/decimal.hpp"
#include "models/errores.hpp"
#include "models/venta.hpp"
#include "db/tabla_lotes.hpp"
#include "servicios/comun/argumentos.hpp"

namespace velmora {

// What the charge hands to the stock deduction of one sold line.
struct LineaStock {
  Decimal cantidad;        // as entered, in units of the sale mode
  std::size_t indice = 0;  // the product's row in the catalogue
  std::string modo;        // the sale mode as used ("unidad" when none was given)
};

struct LineasConstruidas {
  LineasVenta lineas;
  // One per line whose product keeps stock, in cart order: a product marked
  // `sin_stock` ("LIBRE") is sold without a stock count and none leaves.
  std::vector<LineaStock> stock;
};

// A line's unit price in dollars per unit of its sale mode, and the base
// units per unit of that mode (never 0).
struct PrecioModo {
  Decimal precio_usd;
  std::uint32_t factor = 1;
};

// A sale, and an account, holds at most this many lines. A till's longest
// ticket holds a few hundred; the bound keeps one charge, which takes the
// stock out line by line, from holding the till for seconds.
inline constexpr std::size_t kLineasMaximas = 1000;

// "demasiadas lineas" / "Una venta admite hasta 1000 lineas".
[[nodiscard]] UIError error_demasiadas_lineas();

// Loads every stored batch; called only when the cart holds a perishable
// product.
using CargadorLotes = std::function<std::expected<TablaLotes, DbError>()>;

// The price and factor of row `fila` sold in mode `modo`:
//   1. empty or "unidad": the unit price, factor 1;
//   2. a presentation named `modo` (A-Z folded): its price, its units (0 counts
//      as 1);
//   3. "paquete" on a box product: factor = units per box (absent or 0 counts
//      as 1), price = the box price, else the unit price times the factor;
//   4. anything else: the unit price, factor 1 (not an error).
// Fails only when the box price computed in 3 leaves the decimal range.
[[nodiscard]] std::expected<PrecioModo, UIError> resolver_precio_presentacion(
    const Catalogo& catalogo, std::size_t fila, std::string_view modo);

// Nothing when `modo` is a sale mode of row `fila`: empty or "unidad",
// "paquete", or the name of one of its presentations (A-Z folded); else
// "modo de venta invalido: {modo}" (quoted by `cita_breve`) / "El modo de venta
// debe ser unidad, paquete o una presentacion del producto". The mode is
// stored on the ticket line: a text that names no mode would be printed as
// one while the line was priced by the unit.
[[nodiscard]] std::expected<void, UIError> exigir_modo_venta(const Catalogo& catalogo,
                                                             std::size_t fila,
                                                             std::string_view modo);

// Nothing when every line's total and the lines' sum, in dollars and in
// bolivars, lie within the amounts' bound (kMontoMaximo); else "total fuera
// de rango: {total}" / "El total de una linea admite hasta ..." or "El
// total de una venta admite hasta ...". Each price and quantity is bounded
// by itself, their product is not: stored, a total beyond the bound makes the
// shift and every report after it overflow.
[[nodiscard]] std::expected<void, UIError> exigir_totales_acotados(const LineasVenta& lineas);

// A cart of more than kLineasMaximas items is refused whole
// (`error_demasiadas_lineas`). Per item, in cart order: the SKU trimmed,
// upper-cased (full Unicode mapping) and looked up ("producto inexistente en
// el catalogo"); the quantity through `cantidad_de`; the mode as received
// (`exigir_modo_venta`) or "unidad"; its price and factor; the
// base quantity (quantity x factor) checked alone and, added to the earlier
// lines of the same product, against the product's stock with
// `validar_cantidad_venta`; for a perishable product (bit 0x4) that sum also
// against its batches still valid now ("stock insuficiente: disponible {the
// valid batches' sum}, solicitado {the sum}"). A product kept without stock
// (`sin_stock`) is checked for its quantity alone, as a customer account
// does, and gets no stock deduction. Business rules fail with
// "Regla de negocio violada"; a failing batch load with the storage
// diagnosis. The lines built are checked with `exigir_totales_acotados`.
// The first failure ends the operation and nothing of it remains.
[[nodiscard]] std::expected<LineasConstruidas, UIError> construir_lineas_venta(
    const Catalogo& catalogo, const std::vector<ItemVentaDto>& items, const Decimal& tasa,
    const CargadorLotes& cargar_lotes);

// The SKU text as the catalogue is searched with it: trimmed of Unicode white
// space and upper-cased with the full mapping of ICU's root locale ("straße"
// gives "STRASSE").
[[nodiscard]] std::string normalizar_sku(std::string_view sku);

}  // namespace velmora
