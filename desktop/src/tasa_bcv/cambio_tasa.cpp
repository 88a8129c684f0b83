/*
 * Puts a fetched or manual rate in force and carries it to the store and the cache file. Each
 * change reads the clock once, so the rate and its event bear the same time. The write lock is
 * released before the file is written and the answer is built, since both steps read the rate
 * again through the service.
 */
#include "tasa_bcv/cambio_tasa.hpp"

#include <string>
#include <utility>

#include "db/base_datos.hpp"
#include "models/evento_tasa.hpp"
#include "models/tiempo_unix.hpp"
#include "tasa_bcv/cache_tasa.hpp"
#include "tasa_bcv/fuente_tasa.hpp"

namespace velmora {


void registrar_evento_tasa(const ServicioTasa& servicio, const Decimal& valor,
                           std::int64_t fecha_unix, std::string_view fuente) {
  if (!servicio.base_datos()) return;
  EventoTasaBcv evento;
  evento.valor = valor;
  evento.fecha_unix = fecha_unix;
  const FuenteFija f = fuente_fija(fuente);
  evento.fuente = f.bytes;
  evento.fuente_len = f.longitud;
  // Taken only once the event is complete, so the store stays locked for the insert alone.
  BaseDatos::Acceso acceso = servicio.base_datos()->bloquear();
  (void)acceso->guardar_evento_tasa(std::move(evento));
}

TasaInfo tomar_tasa_bcv(ServicioTasa& servicio, const Decimal& valor, bool forzar) {
  const std::int64_t ahora = ahora_unix();
  {
    EscrituraTasa escritura = servicio.bloquear_tasa_escritura();
    std::optional<TasaActual>& vigente = escritura.vigente();
    // With no current rate the check lets the fetch through, forced or not.
    if (vigente && es_tasa_manual(*vigente) && !forzar) {
      liberar_tasa_escritura(std::move(escritura));
      return info_tasa(servicio);
    }
    // `vigente` refers to the state behind the lock and must not be used after the release below.
    reemplazar_tasa(vigente, std::string(kFuenteBcv), valor, ahora);
    liberar_tasa_escritura(std::move(escritura));
  }
  registrar_evento_tasa(servicio, valor, ahora, kFuenteBcv);
  (void)guardar_cache_tasa_vigente(servicio);
  return info_tasa(servicio);
}

TasaInfo tomar_tasa_manual(ServicioTasa& servicio, const Decimal& valor) {
  const std::int64_t ahora = ahora_unix();
  registrar_evento_tasa(servicio, valor, ahora, kFuenteManual);
  {
    EscrituraTasa escritura = servicio.bloquear_tasa_escritura();
    reemplazar_tasa(escritura.vigente(), std::string(kFuenteManual), valor, ahora);
    liberar_tasa_escritura(std::move(escritura));
  }
  // After the swap, like a fetched rate: the file is written from the rate in
  // force, so a fetch that swapped just before cannot overwrite this one.
  (void)guardar_cache_tasa_vigente(servicio);
  // Read afresh from the service, so a change made meanwhile by another thread shows in the
  // answer.
  return info_tasa(servicio);
}

}  // namespace velmora
