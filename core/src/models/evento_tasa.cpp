/*
 * Sets and reads the source name of a rate event and turns the event into its stored bytes and
 * back. The name's length is checked on three paths: setting refuses a long name, decoding returns
 * an error, and reading a broken value in memory ends the process.
 */
#include "models/evento_tasa.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "models/fallo_interno.hpp"
#include "models/propagar.hpp"

namespace velmora {

bool EventoTasaBcv::fijar_fuente(std::string_view nombre) {
  if (nombre.size() > kCapacidadFuente) return false;
  // Cleared before copying, or "BCV" set over "MANUAL" would leave "UAL" behind it in the stored
  // field.
  fuente.fill(0);
  std::copy(nombre.begin(), nombre.end(), fuente.begin());
  fuente_len = static_cast<std::uint8_t>(nombre.size());
  return true;
}

std::string_view EventoTasaBcv::fuente_usada() const {
  if (fuente_len > kCapacidadFuente) fallo_interno("EventoTasaBcv con fuente_len mayor que 32");
  // The view points into this event, so it must not outlive it.
  return std::string_view(reinterpret_cast<const char*>(fuente.data()), fuente_len);
}

Bytes codificar_evento_tasa(const EventoTasaBcv& evento) {
  return codificar_exacto(evento, [](auto& s, const EventoTasaBcv& e) {
    s.escribir_decimal(e.valor);
    s.escribir_i64(e.fecha_unix);
    s.escribir_fijo(e.fuente);
    s.escribir_u8(e.fuente_len);
    s.escribir_texto(e.firma);
  });
}

Decodificado<EventoTasaBcv> decodificar_evento_tasa(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(valor, l.leer_decimal());
  VELMORA_LEER(fecha, l.leer_i64());
  VELMORA_LEER(fuente, l.leer_fijo<EventoTasaBcv::kCapacidadFuente>());
  VELMORA_LEER(fuente_len, l.leer_u8());
  // The count is one byte and could say up to 255; 32, a full field, still passes.
  if (fuente_len > EventoTasaBcv::kCapacidadFuente) {
    return std::unexpected(ErrorCodificacion{
        fmt::format("longitud de fuente de tasa fuera de rango: {} (maximo 32)", fuente_len)});
  }
  VELMORA_LEER(firma, l.leer_texto());
  return EventoTasaBcv{valor, fecha, fuente, fuente_len, std::move(firma)};
}

}  // namespace velmora
