#pragma once
// Finds the backup files of a folder and reads their trailers without reading
// their keys and values (format in respaldo.md).
//
// Thread safety: a free function; callers hold the store mutex around it.
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "models/backup.hpp"
#include "models/errores.hpp"

namespace velmora {

struct ArchivoRespaldo {
  std::string nombre;  // file name with its extension
  BackupMetadata metadata;

  friend bool operator==(const ArchivoRespaldo&, const ArchivoRespaldo&) = default;
};

// The files of `carpeta` whose extension is exactly "backup" and whose framing
// and trailer decode, newest `timestamp_unix` first, equal times in the
// folder's order. A file that is damaged is left out; a folder, entry or file
// that cannot be read or opened fails the whole listing with `Io`.
[[nodiscard]] std::expected<std::vector<ArchivoRespaldo>, DbError> listar_archivos_backup(
    const std::string& carpeta);

}  // namespace velmora
