#pragma once
// Writes a whole backup file (format in respaldo.md): header, one section per
// tree in the fixed order of `kArboles`, trailer, with the SHA-256 of the
// contents computed as they are written.
//
// The entries come from a caller-given source, one tree at a time, so the
// store's export only has to feed it its ascending scan (entries the scan
// cannot read already left out). A streaming source hands the entries over
// one by one and nothing of a tree is held; it is walked once per tree: a
// section's entry count, which comes before its entries, is set in the file
// once they are written, and the section's part of the checksum is then read
// back from the file (from the system's page cache, where it was just
// written) while the next tree is walked.
//
// The file is written beside the target under a temporary name, synced, and
// renamed over the target; the folder is synced after the rename. A failed
// export removes its temporary file and leaves the target as it was. The
// file is written through the system's page cache, the device asked to start
// on every 8 MiB.
//
// Thread safety: a free function; concurrent calls must write different
// targets (the store's export holds the store mutex around it). Each call
// sums on one worker thread of its own and writes on another, both ending
// with the call; the source is walked on the caller's thread.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/backup.hpp"
#include "models/codificacion.hpp"
#include "models/errores.hpp"

namespace velmora {

struct EntradaRespaldo {
  Bytes clave;
  Bytes valor;

  friend bool operator==(const EntradaRespaldo&, const EntradaRespaldo&) = default;
};

// Every entry of the named tree, in ascending key order.
using FuenteArbolRespaldo =
    std::function<std::expected<std::vector<EntradaRespaldo>, DbError>(std::string_view arbol)>;

// Hands one entry to the writer; its bytes need to live only for the call.
using VisitaEntradaRespaldo = std::function<std::expected<void, DbError>(
    std::span<const std::uint8_t> clave, std::span<const std::uint8_t> valor)>;
// Every entry of the named tree, in ascending key order, handed to `visita`;
// each tree is walked once, in the order of `kArboles`.
using RecorridoArbolRespaldo = std::function<std::expected<void, DbError>(
    std::string_view arbol, const VisitaEntradaRespaldo& visita)>;

// The call through which the file's bytes reach it. The export uses the
// system's (`llamadas_sistema_respaldo`); a test stands in for a file system
// whose writes come short or fail.
struct LlamadasArchivoRespaldo {
  // As write(2).
  ssize_t (*escribir)(int fd, const void* datos, std::size_t largo);
};
[[nodiscard]] const LlamadasArchivoRespaldo& llamadas_sistema_respaldo();

// Reads the clock once (`ahora_unix`) and writes the file at `ruta`. An error
// of the source ends the export with that error.
[[nodiscard]] std::expected<BackupMetadata, DbError> escribir_archivo_respaldo(
    const std::string& ruta, const FuenteArbolRespaldo& fuente);
[[nodiscard]] std::expected<BackupMetadata, DbError> escribir_archivo_respaldo(
    const std::string& ruta, const RecorridoArbolRespaldo& recorrido,
    const LlamadasArchivoRespaldo& llamadas = llamadas_sistema_respaldo());

}  // namespace velmora
