#include "shell/carpeta_datos.hpp"

#include <cstdlib>

namespace velmora {

std::optional<std::filesystem::path> carpeta_datos_aplicacion(std::string_view identificador,
                                                              const LeerEntorno& entorno) {
  // A relative XDG_DATA_HOME is invalid by the desktop conventions and is
  // ignored, as other programs do.
  if (auto xdg = entorno("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg) / identificador;
  }
  if (auto home = entorno("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / identificador;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> carpeta_datos_del_entorno(std::string_view identificador) {
  return carpeta_datos_aplicacion(identificador, variable_de_entorno);
}

}  // namespace velmora
