#pragma once
// Where a file that the page downloads (the shift report, say) is written:
// the user's download folder, under the name the page suggested made safe,
// never over a file that is already there.
//
// The download folder: $XDG_DOWNLOAD_DIR when it is set to an absolute path;
// else the XDG_DOWNLOAD_DIR line of the user's folder settings
// ($XDG_CONFIG_HOME, else $HOME/.config, then "user-dirs.dirs": a quoted
// absolute path or one starting with "$HOME/"); else $HOME/Downloads. None
// when not even $HOME is known.
//
// The name: the suggested one with every byte other than a letter, a digit,
// ".", "-" or "_" turned into "_" and its leading dots into one "_", as the
// page makes it (so no folder, no
// hidden file, no way out of the download folder), at most 200 bytes, "archivo"
// when nothing is left. When a file of that name exists the first free one of
// "name (1).ext", "name (2).ext", ... up to 999 is taken; none is free: no
// destination.
//
// Thread safety: free functions; they read only what they are given.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/carpeta_datos.hpp"

namespace velmora {

// The whole content of a file, none when it cannot be read.
using LeerArchivo = std::function<std::optional<std::string>(const std::filesystem::path&)>;

[[nodiscard]] std::optional<std::filesystem::path> carpeta_descargas(const LeerEntorno& entorno,
                                                                     const LeerArchivo& leer);

// The same over the process environment and the file system.
[[nodiscard]] std::optional<std::filesystem::path> carpeta_descargas_del_entorno();

[[nodiscard]] std::string nombre_descarga_seguro(std::string_view sugerido);

[[nodiscard]] std::optional<std::filesystem::path> elegir_destino_descarga(
    const std::filesystem::path& carpeta, std::string_view sugerido,
    const std::function<bool(const std::filesystem::path&)>& existe);

}  // namespace velmora
