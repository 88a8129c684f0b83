// The stock deduction of one sold or consumed line. Every check runs before
// the first write is collected: the product must be stored and its stock
// cover the line, a perishable product's valid batches must cover it too,
// and the movement's id must be drawn. Only then are the batches, the
// movement and the product collected in the operation's tanda, so a refused
// line leaves the tanda as it was. Everything is read as the tanda leaves it:
// the lines before this one of the same sale have taken their stock and
// their batches out already. (`aplicar_movimiento_a` checks the stock again
// on the product read here; nothing can have changed it in between.)
#include <span>
#include <string>

#include "db/ledger.hpp"
#include "models/fallo_interno.hpp"
#include "models/producto.hpp"
#include "models/tiempo_unix.hpp"

namespace velmora {
namespace {

// The line's quantity in base units, or none when it does not fit a decimal.
std::optional<Decimal> cantidad_base(const Catalogo& catalogo, std::size_t fila,
                                     const Decimal& cantidad, std::string_view modo) {
  // Exactly "unidad" (and no mode) is one unit before any presentation is
  // looked at, as the sale line was priced: a presentation that happens to be
  // called "Unidad" must not take more stock than was charged.
  if (modo.empty() || modo == "unidad") return cantidad;
  std::uint32_t factor = 1;
  if (auto p = catalogo.buscar_presentacion(fila, modo)) {
    // A presentation of that name wins over the box, even with 0 units.
    if (p->unidades != 0) factor = p->unidades;
  } else if (modo == "paquete" && catalogo.es_caja(fila)) {
    const auto por_caja = catalogo.unidades_por_caja(fila);
    if (por_caja && *por_caja != 0) factor = *por_caja;
  }
  if (factor == 1) return cantidad;
  auto base = cantidad.multiplicar(Decimal::desde_entero(factor));
  if (!base) return std::nullopt;
  return *base;
}

}  // namespace

std::expected<void, DbError> Ledger::descontar_stock_linea(const Catalogo& catalogo,
                                                           std::size_t fila,
                                                           const Decimal& cantidad,
                                                           std::string_view referencia,
                                                           std::string_view modo,
                                                           Tanda& tanda) const {
  const std::string_view sku = catalogo.sku_texto(fila);
  const auto base = cantidad_base(catalogo, fila, cantidad, modo);
  if (!base) return std::unexpected(error_cantidad_invalida(cantidad));

  // The stored product, not the catalogue's copy: earlier lines of the same
  // sale have already taken their stock out of it.
  auto producto = cargar_producto_binario(sku, tanda);
  if (!producto) return std::unexpected(std::move(producto).error());
  if (!*producto) return std::unexpected(error_producto_inexistente());
  if ((*producto)->stock < *base) {
    return std::unexpected(error_stock_insuficiente((*producto)->stock, *base));
  }

  std::optional<TablaLotes> lotes;
  std::vector<LoteTocado> tocados;
  if ((catalogo.capacidades(fila) & kCapacidadPerecedero) != 0) {
    const std::string codigo(sku);
    auto tabla = cargar_lotes_de(std::span<const std::string>(&codigo, 1), tanda);
    if (!tabla) return std::unexpected(std::move(tabla).error());
    auto r = tabla->descontar_fefo(sku, *base, ahora_unix());
    if (!r) return std::unexpected(error_negocio(std::move(r).error()));
    tocados = std::move(*r);
    lotes = std::move(*tabla);
  }

  auto movimiento =
      MovimientoStock::nuevo(sku, base->negado(), TipoMovimiento::Venta, std::string(referencia));
  if (!movimiento) return std::unexpected(DbError(DbError::Io{std::move(movimiento).error()}));

  // A store failure from here on leaves part of the line in the tanda: the
  // operation then fails and drops the tanda whole.
  for (const LoteTocado& t : tocados) {
    const auto lote = buscar_lote(*lotes, t.id);
    if (!lote) fallo_interno("descontar_stock_linea: lote tocado ausente de su tabla");
    if (auto r = actualizar_disponible_lote(lote->first, lote->second, tanda); !r) return r;
  }
  auto aplicado = aplicar_movimiento_a(std::move(*movimiento), std::move(**producto), tanda);
  if (!aplicado) return std::unexpected(std::move(aplicado).error());
  return {};
}

}  // namespace velmora
