/*
 * Each round picks up a reading handle and the write count under the store mutex, fills a local
 * `ResumenVentas` with the mutex free, then locks again and offers it to the store. Only an
 * unreadable copy or a refused offer can lead to another round; the other outcomes end the loop.
 */
#include "db/resumen_aparte.hpp"

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "db/llenado_en_pasos.hpp"

namespace velmora {

bool leer_resumen_aparte(BaseDatos& base_datos, int intentos) {
  for (int intento = 0; intento < intentos; ++intento) {
    // Declared before `lectura`, so that if an exception unwinds the round the handle still goes
    // first and the hold after it.
    std::shared_lock<std::shared_mutex> retenido;
    std::optional<Ledger::LecturaAparte> lectura;
    std::uint64_t apertura = 0;
    {
      const BaseDatos::Acceso acceso = base_datos.bloquear();
      if (acceso->resumen_al_dia()) return false;
      lectura = acceso->lectura_resumen_aparte();
      if (!lectura) return false;
      retenido = acceso->retener_lectura_aparte();
      apertura = acceso->aperturas();
    }
    const std::uint64_t cuenta = lectura->cuenta;
    ResumenVentas leido;
    bool leido_entero = false;
    bool copia_ilegible = false;
    if (lectura->guardado) {
      // `cargar` has three outcomes: true is a usable copy, false an unreadable one, and an error
      // leaves both flags false, which ends the attempt below.
      auto cargado = leido.cargar(lectura->arbol, cuenta);
      leido_entero = cargado && *cargado;
      copia_ilegible = cargado && !*cargado;
    } else {
      leido_entero = leido.al_dia(lectura->arbol).has_value();
    }
    // The handle goes before the mutex is taken again: a reopen holding it
    // waits for this one.
    lectura.reset();
    retenido.unlock();
    if (!leido_entero && !copia_ilegible) return false;
    const BaseDatos::Acceso acceso = base_datos.bloquear();
    if (acceso->aperturas() != apertura) return false;
    if (copia_ilegible) {
      // The next round reads the sales.
      acceso->descartar_resumen_guardado();
      continue;
    }
    if (acceso->adoptar_resumen(std::move(leido), cuenta)) return true;
    if (acceso->resumen_al_dia()) return false;
  }
  return false;
}

Ledger::PasoResumen llenar_resumen_guardado(BaseDatos& base_datos, std::size_t filas_por_paso) {
  return llenar_desde_resumen(base_datos, filas_por_paso, 4, &Ledger::paso_resumen_guardado);
}

}  // namespace velmora
