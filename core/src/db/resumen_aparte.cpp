#include "db/resumen_aparte.hpp"

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace velmora {

bool leer_resumen_aparte(BaseDatos& base_datos, int intentos) {
  for (int intento = 0; intento < intentos; ++intento) {
    std::shared_lock<std::shared_mutex> retenido;
    std::optional<kovra::Tree> ventas;
    std::uint64_t cuenta = 0;
    std::uint64_t apertura = 0;
    {
      const BaseDatos::Acceso acceso = base_datos.bloquear();
      if (acceso->resumen_al_dia()) return false;
      auto t = acceso->arbol(Arbol::Ventas);
      if (!t) return false;
      retenido = acceso->retener_lectura_aparte();
      cuenta = t->write_count();
      apertura = acceso->aperturas();
      ventas = std::move(*t);
    }
    ResumenVentas leido;
    const bool leido_entero = leido.al_dia(*ventas).has_value();
    // The handle goes before the mutex is taken again: a reopen holding it
    // waits for this one.
    ventas.reset();
    retenido.unlock();
    if (!leido_entero) return false;
    const BaseDatos::Acceso acceso = base_datos.bloquear();
    if (acceso->aperturas() != apertura) return false;
    if (acceso->adoptar_resumen(std::move(leido), cuenta)) return true;
    if (acceso->resumen_al_dia()) return false;
  }
  return false;
}

}  // namespace velmora
