/*
 * Builds and searches a product table held as parallel columns. Products enter through `agregar`,
 * which adds one element to every column, and `reponer_fila` later overwrites a row in place. A
 * search by code yields a row number, and `revisar` checks such a number before the row is used. A
 * new column has to be added to `reservar_filas`, `agregar` and `reponer_fila` alike, or rows stop
 * lining up or keep old values.
 */
#include "models/catalogo.hpp"
#include "models/catalogo_filas.hpp"

#include <unordered_set>
#include <utility>

#include "models/fallo_interno.hpp"

namespace velmora {
namespace {

// Works on single bytes and ignores the locale: 'D' (68) becomes 68 - 65 + 97 = 100, 'd', while
// the bytes of an accented UTF-8 letter pass unchanged.
char minuscula_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iguales_sin_mayusculas_ascii(std::string_view a, std::string_view b) {
  // Folding never changes a length, so unequal lengths settle it, and the loop can index both
  // texts.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula_ascii(a[i]) != minuscula_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

void reservar_filas(Catalogo& c, std::size_t n) {
  c.skus.reserve(n);
  c.nombres.reserve(n);
  c.precios_usd.reserve(n);
  c.impuestos_pct.reserve(n);
  c.stocks.reserve(n);
  c.capacidades_por_fila.reserve(n);
  c.categorias_id.reserve(n);
  c.precios_bruto_usd.reserve(n);
  c.margenes_pct.reserve(n);
  c.sin_stock.reserve(n);
  c.unidades.reserve(n);
  c.es_caja_por_fila.reserve(n);
  c.unidades_por_caja_por_fila.reserve(n);
  c.precios_paquete_usd.reserve(n);
  c.nombres_paquete.reserve(n);
  c.presentaciones.reserve(n);
}

namespace {

// `P` is `Producto` (its fields are moved out) or `const Producto&` (they are
// copied): each field reaches its column once.
template <class P>
void agregar(Catalogo& c, P&& p) {
  // Each `forward` gives up just the one field named after it, so the remaining fields of `p` can
  // still be read below.
  c.skus.push_back(std::forward<P>(p).sku);
  c.nombres.push_back(std::forward<P>(p).nombre);
  c.precios_usd.push_back(p.precio_usd);
  c.impuestos_pct.push_back(p.impuesto_pct);
  c.stocks.push_back(p.stock);
  c.capacidades_por_fila.push_back(p.capacidades);
  c.categorias_id.push_back(std::forward<P>(p).categoria_id);
  c.precios_bruto_usd.push_back(p.precio_bruto_usd);
  c.margenes_pct.push_back(p.margen_pct);
  c.sin_stock.push_back(p.sin_stock);
  c.unidades.push_back(std::forward<P>(p).unidad);
  c.es_caja_por_fila.push_back(p.es_caja);
  c.unidades_por_caja_por_fila.push_back(p.unidades_por_caja);
  c.precios_paquete_usd.push_back(p.precio_paquete_usd);
  c.nombres_paquete.push_back(std::forward<P>(p).nombre_paquete);
  c.presentaciones.push_back(std::forward<P>(p).presentaciones);
}

}  // namespace

void agregar_fila(Catalogo& c, const Producto& producto) {
  agregar(c, producto);
}

Catalogo Catalogo::desde_productos(std::vector<Producto> productos) {
  Catalogo c;
  reservar_filas(c, productos.size());
  // The set gives the same answer as a scan of the rows added so far (the
  // first product of a code stays) without its quadratic cost. It views the
  // codes inside the catalogue's own column, whose elements stay where they
  // are once reserved.
  std::unordered_set<std::string_view> vistos;
  // This only saves rehashing; the views stay valid because of the room reserved in the columns
  // above.
  vistos.reserve(productos.size());
  for (Producto& p : productos) {
    // Tested before the move, so a repeated product is skipped whole and no column grows.
    if (vistos.contains(p.sku.como_texto())) continue;
    agregar(c, std::move(p));
    // Views the code in the column, not the one in `p`, whose fields have just been moved from.
    vistos.insert(c.skus.back().como_texto());
  }
  return c;
}

bool Catalogo::reponer_fila(std::size_t fila, Producto p) {
  // Compared before any write, so a refusal leaves the row untouched. The code column needs no
  // write afterwards, as both codes are equal.
  if (skus[revisar(fila)].como_texto() != p.sku.como_texto()) return false;
  nombres[fila] = p.nombre;
  precios_usd[fila] = p.precio_usd;
  impuestos_pct[fila] = p.impuesto_pct;
  stocks[fila] = p.stock;
  capacidades_por_fila[fila] = p.capacidades;
  categorias_id[fila] = std::move(p.categoria_id);
  precios_bruto_usd[fila] = p.precio_bruto_usd;
  margenes_pct[fila] = p.margen_pct;
  sin_stock[fila] = p.sin_stock;
  unidades[fila] = std::move(p.unidad);
  es_caja_por_fila[fila] = p.es_caja;
  unidades_por_caja_por_fila[fila] = p.unidades_por_caja;
  precios_paquete_usd[fila] = p.precio_paquete_usd;
  nombres_paquete[fila] = std::move(p.nombre_paquete);
  presentaciones[fila] = std::move(p.presentaciones);
  return true;
}

std::optional<std::size_t> Catalogo::buscar_sku(std::string_view sku) const {
  // A scan from the first row, so the cost grows with the catalogue.
  for (std::size_t i = 0; i < skus.size(); ++i) {
    if (skus[i].como_texto() == sku) return i;
  }
  return std::nullopt;
}

std::optional<Catalogo::PresentacionEncontrada> Catalogo::buscar_presentacion(
    std::size_t fila, std::string_view nombre) const {
  for (const Presentacion& p : presentaciones[revisar(fila)]) {
    if (iguales_sin_mayusculas_ascii(p.nombre, nombre)) {
      // Returned by value, so the result stays good if the row is replaced later.
      return PresentacionEncontrada{p.precio_usd, p.unidades};
    }
  }
  return std::nullopt;
}

// Returns the row so that the check can sit inside an index expression. The code column stands for
// all of them, since they have equal lengths; in an empty catalogue every row number fails.
std::size_t Catalogo::revisar(std::size_t fila) const {
  if (fila >= skus.size()) fallo_interno("Catalogo: fila fuera del catalogo");
  return fila;
}

}  // namespace velmora
