/*
 * Turns the newest stored event into a current rate and installs it only if none above zero
 * exists, checking once before the store is read and again under the write lock.
 */
#include "tasa_bcv/tasa_almacenada.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "models/evento_tasa.hpp"
#include "models/utf8.hpp"

namespace velmora {
namespace {

bool hay_tasa(const std::optional<TasaActual>& tasa) { return tasa && tasa->valor.signo() > 0; }

}  // namespace

std::optional<TasaActual> tasa_de_ultimo_evento(BaseDatos& base_datos) {
  // The lock handle is a temporary that dies with this statement, so the store mutex is free
  // before the rate lock is taken.
  auto eventos = base_datos.bloquear()->cargar_eventos_tasa(1);
  if (!eventos || eventos->empty()) return std::nullopt;
  const EventoTasaBcv& evento = eventos->front();
  std::string_view fuente = evento.fuente_usada();
  TasaActual tasa;
  tasa.fuente = es_utf8_valido(fuente) ? std::string(fuente) : std::string("BCV");
  tasa.valor = evento.valor;
  tasa.fecha_unix = evento.fecha_unix;
  return tasa;
}

bool adoptar_tasa_almacenada(ServicioTasa& servicio, BaseDatos& base_datos) {
  if (hay_tasa(servicio.tasa_vigente())) return false;
  std::optional<TasaActual> almacenada = tasa_de_ultimo_evento(base_datos);
  if (!hay_tasa(almacenada)) return false;
  EscrituraTasa escritura = servicio.bloquear_tasa_escritura();
  // Another writer may have set a rate during the store read.
  if (hay_tasa(escritura.vigente())) return false;
  // Assigned whole, so a replaced zero rate does not become `anterior`.
  escritura.vigente() = std::move(almacenada);
  return true;
}

}  // namespace velmora
