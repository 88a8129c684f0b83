#pragma once
// Writes a whole backup file (format in respaldo.md): header, one section per
// tree in the fixed order of `kArboles`, trailer, with the SHA-256 of the
// contents computed as they are written.
//
// The entries come from a caller-given source, one tree at a time, so the
// store's export only has to feed it its ascending scan (entries the scan
// cannot read already left out). A streaming source hands the entries over
// one by one and nothing of a tree is held; it is walked twice per tree,
// since a section's entry count is written (and hashed) before its entries.
//
// The file is written beside the target under a temporary name, synced, and
// renamed over the target; the folder is synced after the rename. A failed
// export removes its temporary file and leaves the target as it was. The
// whole 4 KiB blocks of the file go to the device by direct IO, past the page
// cache, where the file system takes it; where it refuses (at the switch or at
// a write), the file is written through the page cache, with the same bytes.
//
// Thread safety: a free function; concurrent calls must write different
// targets (the store's export holds the store mutex around it). Each call
// sums its buffers on one worker thread of its own and writes them on
// another, both ending with the call; the source is walked on the caller's
// thread.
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
// Every entry of the named tree, in ascending key order, handed to `visita`.
// Both walks of one tree must hand out the same entries; an export whose
// second walk counts differently fails (`Almacenamiento`).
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
