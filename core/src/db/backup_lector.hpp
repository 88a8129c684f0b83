#pragma once
// Reads a whole backup file back into memory and verifies it (format and
// reading rules in backup.md): framing, versions, the fifteen trees each once,
// the trailer against the sections, the SHA-256 of the contents, and every
// value against the record decoder of its tree. Nothing here touches a store;
// a file that passes can be handed to `Ledger::restaurar_contenido`.
//
// A backup file is outside input: every length in it is checked against the
// bytes that remain before anything is reserved for it, so a damaged file
// fails with a reading error and never drives an allocation larger than the
// file itself.
//
// Thread safety: free functions without state; callable from any thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/backup_escritor.hpp"
#include "models/backup.hpp"
#include "models/errores.hpp"

namespace velmora {

struct SeccionBackup {
  std::string nombre;
  std::vector<EntradaBackup> entradas;

  friend bool operator==(const SeccionBackup&, const SeccionBackup&) = default;
};

struct ContenidoBackup {
  BackupHeader cabecera;
  std::vector<SeccionBackup> secciones;  // in file order
  BackupMetadata metadata;               // the trailer

  friend bool operator==(const ContenidoBackup&, const ContenidoBackup&) = default;
};

// Texts of the refusals (each inside the error kind given in backup.md).
inline constexpr std::string_view kChecksumInvalido = "io error: Checksum de backup inválido";
inline constexpr std::string_view kNombreArbolInvalido = "Nombre árbol inválido";
inline constexpr std::string_view kFinDeArchivo = "unexpected end of file";
inline constexpr std::string_view kNoEsArchivoRegular = "El backup no es un archivo regular";

// A second reading of a `productos` value whose binary decoding failed: true
// when the bytes are a product in another stored form (the older JSON form,
// which only the desktop layer reads). Empty: the binary form alone.
using OtraFormaProducto = std::function<bool(std::span<const std::uint8_t>)>;

// The whole backup held in `datos`.
[[nodiscard]] std::expected<ContenidoBackup, DbError> leer_backup(
    std::span<const std::uint8_t> datos, const OtraFormaProducto& otra_forma = {});

// The file at `ruta`, which must be a regular file (a FIFO, device or folder
// is refused without being read or waited on).
[[nodiscard]] std::expected<ContenidoBackup, DbError> leer_archivo_backup(
    const std::string& ruta, const OtraFormaProducto& otra_forma = {});

}  // namespace velmora
