/*
 * Stores a rounding as ten fields in a fixed order and reads them back in that order. `volcar`
 * writes and a chain of `VELMORA_LEER` reads, returning the first error met, so both lists must
 * change together.
 */
#include "models/redondeo.hpp"

#include <utility>

#include "models/propagar.hpp"

namespace velmora {
namespace {

template <class S>
void volcar(S& s, const Redondeo& r) {
  s.escribir_texto(r.id);
  s.escribir_texto(r.venta_id);
  s.escribir_decimal(r.monto_bs);
  s.escribir_decimal_opcional(r.monto_usd);
  s.escribir_decimal(r.tasa);
  s.escribir_i64(r.fecha_unix);
  s.escribir_texto_opcional(r.jornada_id);
  s.escribir_texto_opcional(r.operador);
  s.escribir_texto_opcional(r.metodo);
  // Written even when empty, so the same encoder also yields the form the signature is taken over.
  s.escribir_texto(r.firma_sha256);
}

}  // namespace

Bytes codificar_redondeo(const Redondeo& redondeo) {
  return codificar_exacto(redondeo, [](auto& s, const Redondeo& r) { volcar(s, r); });
}

Decodificado<Redondeo> decodificar_redondeo(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(venta_id, l.leer_texto());
  VELMORA_LEER(monto_bs, l.leer_decimal());
  VELMORA_LEER(monto_usd, l.leer_decimal_opcional());
  VELMORA_LEER(tasa, l.leer_decimal());
  VELMORA_LEER(fecha, l.leer_i64());
  VELMORA_LEER(jornada_id, l.leer_texto_opcional());
  VELMORA_LEER(operador, l.leer_texto_opcional());
  VELMORA_LEER(metodo, l.leer_texto_opcional());
  VELMORA_LEER(firma, l.leer_texto());
  // The values go in by position, in the order `Redondeo` declares them. `jornada_id`, `operador`
  // and `metodo` share a type, so swapping two would still compile.
  return Redondeo{
      std::move(id),         std::move(venta_id), monto_bs,          monto_usd,       tasa, fecha,
      std::move(jornada_id), std::move(operador), std::move(metodo), std::move(firma)};
}

}  // namespace velmora
