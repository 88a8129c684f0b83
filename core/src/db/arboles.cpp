/*
 * Builds the keys of the time-ordered trees: the record functions pick a time and an id, and the
 * byte-span overload lays both out.
 */
#include "db/arboles.hpp"

namespace velmora {

Bytes clave_cronologica(std::int64_t fecha_unix, std::span<const std::uint8_t> id) {
  Bytes clave(8 + id.size());
  const auto t = static_cast<std::uint64_t>(fecha_unix);
  // The first byte takes the top 8 bits (shift 56), the last the low 8 (shift 0): 256 ends in 01
  // 00.
  for (std::size_t i = 0; i < 8; ++i) clave[i] = static_cast<std::uint8_t>(t >> (56 - 8 * i));
  std::copy(id.begin(), id.end(), clave.begin() + 8);
  return clave;
}

Bytes clave_cronologica(std::int64_t fecha_unix, std::string_view id) {
  return clave_cronologica(fecha_unix,
                           std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
}

Bytes clave_evento_tasa(const EventoTasaBcv& evento) {
  return clave_cronologica(evento.fecha_unix, evento.firma);
}

Bytes clave_movimiento(const MovimientoStock& movimiento) {
  return clave_cronologica(movimiento.fecha_unix, movimiento.id);
}

// Uses the time of the voiding, not that of the voided sale.
Bytes clave_anulacion(const Anulacion& anulacion) {
  return clave_cronologica(anulacion.fecha_anulacion_unix, anulacion.id);
}

Bytes clave_redondeo(const Redondeo& redondeo) {
  return clave_cronologica(redondeo.fecha_unix, redondeo.id);
}

}  // namespace velmora
