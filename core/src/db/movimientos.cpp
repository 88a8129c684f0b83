// The stock ledger's one write step. Stock follows three rules because the
// store has no transactions across trees: one writer at a time (the store
// mutex), the check before the movement and the product are written, and an
// append-only ledger of movements made durable by the flush that ends the
// step.
#include "db/firmas.hpp"
#include "db/ledger.hpp"
#include "models/producto.hpp"

namespace velmora {
namespace {

std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

}  // namespace

std::expected<MovimientoStock, DbError> Ledger::aplicar_movimiento(
    MovimientoStock movimiento) const {
  auto productos = arbol(Arbol::Productos);
  if (!productos) return std::unexpected(std::move(productos).error());
  auto valor = productos->get(bytes_de(movimiento.sku));
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  if (!*valor) return std::unexpected(error_producto_inexistente());
  auto producto = decodificar_producto((*valor)->as_bytes());
  if (!producto) return std::unexpected(DbError(std::move(producto).error()));

  auto nuevo_stock = producto->stock.sumar(movimiento.cantidad);
  if (!nuevo_stock) {
    // A stock beyond the decimal's range is no quantity of the shop.
    return std::unexpected(error_cantidad_invalida(movimiento.cantidad));
  }
  if (nuevo_stock->es_negativo() && !nuevo_stock->es_cero()) {
    return std::unexpected(error_stock_insuficiente(producto->stock, movimiento.cantidad.negado()));
  }

  movimiento.firma = calcular_firma_movimiento(movimiento);
  auto movimientos = arbol(Arbol::Movimientos);
  if (!movimientos) return std::unexpected(std::move(movimientos).error());
  if (auto r = movimientos->insert(clave_movimiento(movimiento), codificar_movimiento(movimiento));
      !r) {
    return std::unexpected(error_almacenamiento(r.error()));
  }

  producto->stock = *nuevo_stock;
  if (auto r = productos->insert(bytes_de(movimiento.sku), codificar_producto(*producto)); !r) {
    return std::unexpected(error_almacenamiento(r.error()));
  }
  if (auto f = flush(); !f) return std::unexpected(std::move(f).error());
  return movimiento;
}

}  // namespace velmora
