// The stock ledger's one write step. Stock follows three rules: one writer at
// a time (the store mutex), the check before the movement and the product are
// written, and an append-only ledger of movements. The movement and the
// product with its new stock go into the operation's tanda together, so that
// they reach the store in one batch, with the rest of the operation.
#include "db/firmas.hpp"
#include "db/ledger.hpp"
#include "models/producto.hpp"

namespace velmora {
namespace {

std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

}  // namespace

std::expected<MovimientoStock, DbError> Ledger::aplicar_movimiento(MovimientoStock movimiento,
                                                                   Tanda& tanda) const {
  // The product as the operation leaves it: an earlier movement of the same
  // operation has already changed its stock.
  auto producto = cargar_producto_binario(movimiento.sku, tanda);
  if (!producto) return std::unexpected(std::move(producto).error());
  if (!*producto) return std::unexpected(error_producto_inexistente());
  return aplicar_movimiento_a(std::move(movimiento), std::move(**producto), tanda);
}

std::expected<MovimientoStock, DbError> Ledger::aplicar_movimiento_a(MovimientoStock movimiento,
                                                                     Producto producto,
                                                                     Tanda& tanda) const {
  auto nuevo_stock = producto.stock.sumar(movimiento.cantidad);
  if (!nuevo_stock) {
    // A stock beyond the decimal's range is no quantity of the shop.
    return std::unexpected(error_cantidad_invalida(movimiento.cantidad));
  }
  if (nuevo_stock->es_negativo() && !nuevo_stock->es_cero()) {
    return std::unexpected(error_stock_insuficiente(producto.stock, movimiento.cantidad.negado()));
  }

  movimiento.firma = calcular_firma_movimiento(movimiento);
  tanda.escribir(Arbol::Movimientos, clave_movimiento(movimiento), codificar_movimiento(movimiento));
  producto.stock = *nuevo_stock;
  tanda.escribir(Arbol::Productos, bytes_de(movimiento.sku), codificar_producto(producto));
  return movimiento;
}

}  // namespace velmora
