/*
 * Refuses a sale with the figures that caused the refusal, using the small comparisons below for
 * its sign and stock tests.
 */
#include "models/reglas.hpp"

#include "models/producto.hpp"

namespace velmora {

std::expected<void, ErrorNegocio> validar_cantidad_venta(std::uint16_t capacidades,
                                                         const Decimal& cantidad,
                                                         const Decimal& stock) {
  if (decimal_no_positivo(cantidad)) {
    return std::unexpected(ErrorNegocio{ErrorNegocio::CantidadInvalida{cantidad}});
  }
  // Only the weighed bit matters: with both bits set, 0x3 & 0x2 is not zero, so 1.5 passes.
  if ((capacidades & kCapacidadPesable) == 0 && !cantidad.es_entero()) {
    return std::unexpected(ErrorNegocio{ErrorNegocio::CantidadInvalida{cantidad}});
  }
  // The comparison is strict so that a sale may empty the stock: 2 from 2 passes, 3 from 2.5 does
  // not.
  if (decimal_menor(stock, cantidad)) {
    return std::unexpected(ErrorNegocio{ErrorNegocio::StockInsuficiente{stock, cantidad}});
  }
  return {};
}

bool decimal_no_positivo(const Decimal& valor) {
  return valor.signo() <= 0;
}

bool decimal_menor(const Decimal& a, const Decimal& b) {
  return a < b;
}

bool decimal_mayor(const Decimal& a, const Decimal& b) {
  return a > b;
}

bool decimal_menor_o_igual(const Decimal& a, const Decimal& b) {
  return a <= b;
}

bool textos_iguales(std::string_view a, std::string_view b) {
  return a == b;
}

}  // namespace velmora
