/*
 * Writes a batch to its stored bytes and reads it back, field by field in one shared order.
 */
#include "models/lote.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {

Bytes codificar_lote(const Lote& lote) {
  return codificar_exacto(lote, [](auto& s, const Lote& l) {
    s.escribir_texto(l.id);
    s.escribir_texto(l.sku);
    s.escribir_i64(l.horneado_unix);
    s.escribir_decimal(l.cantidad_inicial);
    s.escribir_decimal(l.disponible);
    s.escribir_i64(l.caduce_unix);
  });
}

Decodificado<Lote> decodificar_lote(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(sku, l.leer_texto());
  VELMORA_LEER(horneado, l.leer_i64());
  VELMORA_LEER(inicial, l.leer_decimal());
  VELMORA_LEER(disponible, l.leer_decimal());
  VELMORA_LEER(caduce, l.leer_i64());
  // Filled by position, so the order must match the struct: the two times share a type, as do the
  // two quantities, and an exchange would still compile.
  return Lote{std::move(id), std::move(sku), horneado, inicial, disponible, caduce};
}

}  // namespace velmora
