// A quantity given back put into one batch of a perishable product, read
// and written as the operation's tanda leaves the batches, so that in a void
// or a return of several lines of one product each line sees what the lines
// before it gave back.
#include <span>
#include <string>

#include "db/ledger.hpp"
#include "models/producto.hpp"
#include "models/tiempo_unix.hpp"

namespace velmora {

std::expected<void, DbError> Ledger::devolver_a_lote(std::string_view sku,
                                                     std::uint16_t capacidades,
                                                     const Decimal& cantidad,
                                                     Tanda& tanda) const {
  if ((capacidades & kCapacidadPerecedero) == 0 || cantidad <= Decimal()) return {};
  const std::string codigo(sku);
  auto tabla = cargar_lotes_de(std::span<const std::string>(&codigo, 1), tanda);
  if (!tabla) return std::unexpected(std::move(tabla).error());
  const auto destino = tabla->lote_para_devolver(sku, ahora_unix());
  if (!destino) return {};
  // No upper bound: the batch may end above its initial quantity.
  auto disponible = tabla->disponibles[*destino].sumar(cantidad);
  if (!disponible) {
    return std::unexpected(error_cantidad_invalida(cantidad));
  }
  return actualizar_disponible_lote(tabla->ids[*destino], *disponible, tanda);
}

}  // namespace velmora
