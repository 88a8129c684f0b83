/*
 * Converts the stored configuration into the page's form and writes it as JSON through the field
 * description `kDto<ConfigDto>`.
 */
#include "servicios/negocio/config_dto.hpp"

#include "json/descripcion_dto.hpp"
#include "servicios/negocio/capacidades.hpp"

namespace velmora {

ConfigDto config_dto_de(const ConfigNegocio& config) {
  // Positional initialisation: the values must follow the declaration order of `ConfigDto`, where
  // two neighbours share a type and a swap would compile.
  return ConfigDto{std::string(config.nombre.como_texto()), config.rubros,
                   capacidades_de_rubros(config.rubros), !config.pin_dueno.empty(),
                   config.privacidad_inventario};
}

// The specialisation must stay above the writers, since it has to be declared before its first
// use.
template <>
inline constexpr auto kDto<ConfigDto> = describir_dto<ConfigDto>(
    "ConfigDto", campo("nombre", &ConfigDto::nombre), campo("rubros", &ConfigDto::rubros),
    campo("capacidades", &ConfigDto::capacidades), campo("tienePin", &ConfigDto::tiene_pin),
    campo("privacidadInventario", &ConfigDto::privacidad_inventario));

void escribir_config(EscritorJson& e, const ConfigDto& config) {
  escribir_dto(e, config);
}

void escribir_config_opcional(EscritorJson& e, const std::optional<ConfigDto>& config) {
  escribir_valor_dto(e, config);
}

}  // namespace velmora
