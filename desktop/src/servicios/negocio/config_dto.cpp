#include "servicios/negocio/config_dto.hpp"

#include "json/campos.hpp"
#include "servicios/negocio/capacidades.hpp"

namespace velmora {

ConfigDto config_dto_de(const ConfigNegocio& config) {
  return ConfigDto{std::string(config.nombre.como_texto()), config.rubros,
                   capacidades_de_rubros(config.rubros), !config.pin_dueno.empty(),
                   config.privacidad_inventario};
}

void escribir_config(EscritorJson& e, const ConfigDto& config) {
  e.abrir_objeto();
  serializar_campo_texto(e, "nombre", config.nombre);
  serializar_campo_u64(e, "rubros", config.rubros);
  serializar_campo_u64(e, "capacidades", config.capacidades);
  serializar_campo_bool(e, "tienePin", config.tiene_pin);
  serializar_campo_bool(e, "privacidadInventario", config.privacidad_inventario);
  e.cerrar_objeto();
}

void escribir_config_opcional(EscritorJson& e, const std::optional<ConfigDto>& config) {
  if (config) {
    escribir_config(e, *config);
  } else {
    e.nulo();
  }
}

}  // namespace velmora
