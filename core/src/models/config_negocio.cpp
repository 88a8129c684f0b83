/*
 * Turns a ConfigNegocio into bytes and back; the reader takes each field by position, so both
 * functions must list the fields in the same sequence.
 */
#include "models/config_negocio.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {

Bytes codificar_config_negocio(const ConfigNegocio& config) {
  return codificar_exacto(config, [](auto& s, const ConfigNegocio& c) {
    s.escribir_nombre(c.nombre);
    s.escribir_u16(c.rubros);
    s.escribir_texto(c.pin_dueno);
    s.escribir_bool(c.privacidad_inventario);
  });
}

Decodificado<ConfigNegocio> decodificar_config_negocio(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  // An empty stored name fails here with the Nombre length error, not later.
  VELMORA_LEER(nombre, l.leer_nombre());
  VELMORA_LEER(rubros, l.leer_u16());
  VELMORA_LEER(pin, l.leer_texto());
  VELMORA_LEER(privacidad, l.leer_bool());
  return ConfigNegocio{nombre, rubros, std::move(pin), privacidad};
}

}  // namespace velmora
