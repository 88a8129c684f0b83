#pragma once
// `ConfigNegocio`: the business configuration, the one record under the key
// "config"; its absence means the business has not been set up. Four fields,
// in this stored order: name, business types, owner-PIN verifier, inventory
// privacy switch.
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <cstdint>
#include <span>
#include <string>

#include "models/codificacion.hpp"
#include "models/nombre.hpp"

namespace velmora {

struct ConfigNegocio {
  Nombre nombre;
  std::uint16_t rubros = 0;  // bit set of the business types
  std::string pin_dueno;     // owner-PIN verifier text; empty when no PIN is set
  bool privacidad_inventario = false;
};

[[nodiscard]] Bytes codificar_config_negocio(const ConfigNegocio& config);
// The name is checked again as a `Nombre`.
[[nodiscard]] Decodificado<ConfigNegocio> decodificar_config_negocio(
    std::span<const std::uint8_t> datos);

}  // namespace velmora
