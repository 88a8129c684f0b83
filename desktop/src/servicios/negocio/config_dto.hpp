#pragma once
// `ConfigDto`: the business configuration as the page sees it, the answer of
// `obtener_config`:
//   {"nombre","rubros","capacidades","tienePin","privacidadInventario"}
// The owner-PIN verifier never leaves the back end: the page only learns
// whether one is set.
//
// Thread safety: plain values and free functions.
#include <cstdint>
#include <optional>
#include <string>

#include "json/json_escritor.hpp"
#include "models/config_negocio.hpp"

namespace velmora {

struct ConfigDto {
  std::string nombre;
  std::uint16_t rubros = 0;
  std::uint16_t capacidades = 0;  // `capacidades_de_rubros(rubros)`
  bool tiene_pin = false;
  bool privacidad_inventario = false;

  friend bool operator==(const ConfigDto&, const ConfigDto&) = default;
};

[[nodiscard]] ConfigDto config_dto_de(const ConfigNegocio& config);

void escribir_config(EscritorJson& e, const ConfigDto& config);
// The object, or null when the business has not been set up.
void escribir_config_opcional(EscritorJson& e, const std::optional<ConfigDto>& config);

}  // namespace velmora
