#pragma once
// Finds the backup files of a folder and reads their trailers without reading
// their keys and values (format in respaldo.md).
//
// Thread safety: callers keep backups from being written, rotated or removed
// in the folder while they list it (the program's backup work holds one mutex
// for all of that); what the listings remember of the files they read is
// behind a mutex of its own.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "models/backup.hpp"
#include "models/errores.hpp"

namespace velmora {

struct ArchivoRespaldo {
  std::string nombre;  // file name with its extension, its bytes as listed (not always UTF-8)
  BackupMetadata metadata;

  friend bool operator==(const ArchivoRespaldo&, const ArchivoRespaldo&) = default;
};

// The files of `carpeta` whose extension is exactly "backup" and whose framing
// and trailer decode, newest `timestamp_unix` first, equal times in the
// folder's order. A file that is damaged is left out; a folder, entry or file
// that cannot be read or opened fails the whole listing with `Io`.
//
// A file the listing has read before, and whose identity (device, inode,
// length, times of change) is the same now, lists as it did then without
// being opened again; so does a file this process wrote
// (`anotar_respaldo_escrito`).
[[nodiscard]] std::expected<std::vector<ArchivoRespaldo>, DbError> listar_archivos_backup(
    const std::string& carpeta);

// The file at `ruta` was just written whole with this trailer: its next
// listing takes it as it is.
void anotar_respaldo_escrito(const std::string& ruta, const BackupMetadata& metadata);

// How many files the listings of this process have opened and walked.
[[nodiscard]] std::uint64_t respaldos_recorridos();

}  // namespace velmora
