/*
 * Builds an unsigned stock movement from the caller's values, a random id and the clock. The id is
 * drawn first, so a failure returns before a movement is built.
 */
#include "models/movimiento_stock.hpp"
#include "models/tiempo_unix.hpp"
#include "models/uuid.hpp"

namespace velmora {

std::expected<MovimientoStock, std::string> MovimientoStock::nuevo(
    std::string_view sku, const Decimal& cantidad, TipoMovimiento tipo,
    std::optional<std::string> referencia) {
  auto id = nuevo_uuid_v4();
  if (!id) return std::unexpected(std::move(id).error());
  MovimientoStock m;
  m.id = std::move(*id);
  m.sku = std::string(sku);
  m.cantidad = cantidad;
  m.tipo = tipo;
  m.referencia = std::move(referencia);
  m.fecha_unix = ahora_unix();
  return m;
}

}  // namespace velmora
