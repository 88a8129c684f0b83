/*
 * Gives the text of each kind of movement, and writes movements to stored bytes and reads them
 * back in the same field order.
 */
#include "models/movimiento_stock.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {

std::string_view texto_tipo_movimiento(TipoMovimiento tipo) {
  switch (tipo) {
    case TipoMovimiento::Venta:
      return "Venta";
    case TipoMovimiento::Compra:
      return "Compra";
    case TipoMovimiento::Merma:
      return "Merma";
    case TipoMovimiento::Ajuste:
      return "Ajuste";
  }
  // Reached only by a number outside the four kinds; with no `default` above, compilers can warn
  // about a kind left out of the switch.
  return "Ajuste";
}

Bytes codificar_movimiento(const MovimientoStock& movimiento) {
  return codificar_exacto(movimiento, [](auto& s, const MovimientoStock& m) {
    s.escribir_texto(m.id);
    s.escribir_texto(m.sku);
    s.escribir_decimal(m.cantidad);
    // The stored number is the enumerator's value, so renumbering the kinds would change the
    // meaning of entries already written.
    s.escribir_variante(static_cast<std::uint32_t>(m.tipo));
    s.escribir_texto_opcional(m.referencia);
    s.escribir_i64(m.fecha_unix);
    s.escribir_texto(m.firma);
  });
}

Decodificado<MovimientoStock> decodificar_movimiento(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(sku, l.leer_texto());
  VELMORA_LEER(cantidad, l.leer_decimal());
  // An index of 4 or more is refused here, so the cast below yields only named kinds.
  VELMORA_LEER(tipo, l.leer_variante(kVariantesTipoMovimiento));
  VELMORA_LEER(referencia, l.leer_texto_opcional());
  VELMORA_LEER(fecha, l.leer_i64());
  VELMORA_LEER(firma, l.leer_texto());
  return MovimientoStock{
      std::move(id),         std::move(sku), cantidad,        static_cast<TipoMovimiento>(tipo),
      std::move(referencia), fecha,          std::move(firma)};
}

}  // namespace velmora
