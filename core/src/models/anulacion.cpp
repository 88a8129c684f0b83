/*
 * Encodes and decodes a voided sale as one run of fields with the whole sale embedded after the
 * id. The sale's own writer and reader are reused, so a change to the layout of `Venta` changes
 * this record too.
 */
#include "models/anulacion.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {
namespace {

template <class S>
void volcar(S& s, const Anulacion& a) {
  s.escribir_texto(a.id);
  // No length is written here around the sale: the next field starts wherever the sale ends.
  volcar_venta(s, a.venta);
  s.escribir_i64(a.fecha_anulacion_unix);
  s.escribir_texto_opcional(a.jornada_id);
  s.escribir_texto_opcional(a.jornada_anulacion_id);
  s.escribir_texto_opcional(a.operador);
  s.escribir_texto_opcional(a.motivo);
  s.escribir_texto(a.firma_sha256);
}

}  // namespace

Bytes codificar_anulacion(const Anulacion& anulacion) {
  return codificar_exacto(anulacion, [](auto& s, const Anulacion& a) { volcar(s, a); });
}

Decodificado<Anulacion> decodificar_anulacion(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  // Reads from the same `l`, which must be left just past the sale for the date to be read
  // correctly.
  VELMORA_LEER(venta, leer_venta(l));
  VELMORA_LEER(fecha, l.leer_i64());
  // Both shift ids have the same type, so a swap here or in `volcar` would compile and go
  // unnoticed.
  VELMORA_LEER(jornada_id, l.leer_texto_opcional());
  VELMORA_LEER(jornada_anulacion_id, l.leer_texto_opcional());
  VELMORA_LEER(operador, l.leer_texto_opcional());
  VELMORA_LEER(motivo, l.leer_texto_opcional());
  VELMORA_LEER(firma, l.leer_texto());
  return Anulacion{std::move(id),
                   std::move(venta),
                   fecha,
                   std::move(jornada_id),
                   std::move(jornada_anulacion_id),
                   std::move(operador),
                   std::move(motivo),
                   std::move(firma)};
}

}  // namespace velmora
