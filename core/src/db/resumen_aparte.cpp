#include "db/resumen_aparte.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace velmora {

bool leer_resumen_aparte(BaseDatos& base_datos, int intentos) {
  for (int intento = 0; intento < intentos; ++intento) {
    std::optional<kovra::Tree> ventas;
    std::uint64_t cuenta = 0;
    {
      const BaseDatos::Acceso acceso = base_datos.bloquear();
      if (acceso->resumen_al_dia()) return false;
      auto t = acceso->arbol(Arbol::Ventas);
      if (!t) return false;
      cuenta = t->write_count();
      ventas = std::move(*t);
    }
    ResumenVentas leido;
    if (!leido.al_dia(*ventas)) return false;
    const BaseDatos::Acceso acceso = base_datos.bloquear();
    if (acceso->adoptar_resumen(std::move(leido), cuenta)) return true;
    if (acceso->resumen_al_dia()) return false;
  }
  return false;
}

}  // namespace velmora
