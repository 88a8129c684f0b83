#pragma once
// The application's data folder: the user's data folder ($XDG_DATA_HOME when
// it is set to an absolute path, else $HOME/.local/share) joined with the
// application identifier. Unknown when neither variable gives a folder; the
// caller then falls back to a folder of its own.
//
// Paths are bytes on this system: a folder whose name is not valid UTF-8 is
// returned as it is; deciding what to do with such a path is the caller's.
//
// Thread safety: free functions; `carpeta_datos_del_entorno` reads the process
// environment, which nothing in the program changes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/entorno.hpp"

namespace velmora {

// One environment variable's value, none when it is not set.
using LeerEntorno = std::function<std::optional<std::string>(const char* nombre)>;

[[nodiscard]] std::optional<std::filesystem::path> carpeta_datos_aplicacion(
    std::string_view identificador, const LeerEntorno& entorno);


// The same over the process environment.
[[nodiscard]] std::optional<std::filesystem::path> carpeta_datos_del_entorno(
    std::string_view identificador);

}  // namespace velmora
