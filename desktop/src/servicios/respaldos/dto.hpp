#pragma once
// The records that describe a backup file to the page, their JSON forms and
// the small steps that build and order a listing of them.
//
//   BackupMetadataDto  {"version","timestampUnix","arboles","totalRegistros",
//                       "checksumSha256"}: the trailer of a file just written
//                       or restored.
//   RespaldoInfo       {"id","fecha","archivoNombre","registros","tamanoKb",
//                       "checksumSha256"}: one file of a listing.
//
// Members come out in these orders; numbers are JSON numbers, the rest JSON
// strings, the tree names an array of strings.
//
// Thread safety: plain values and free functions.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/backup.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {

// The trailer as the page receives it: the same values, so the same type.
using BackupMetadataDto = BackupMetadata;

struct RespaldoInfo {
  std::string id;              // `id_de_respaldo` of the file name
  std::string fecha;           // `formatear_fecha_hora` of the trailer's time
  std::string archivo_nombre;  // file name, extension included
  std::uint64_t registros = 0;
  std::uint64_t tamano_kb = 0;  // size in bytes / 1024, rounded down
  std::string checksum_sha256;

  friend bool operator==(const RespaldoInfo&, const RespaldoInfo&) = default;
};

template <>
inline constexpr auto kDto<BackupMetadataDto> = describir_dto<BackupMetadataDto>(
    "BackupMetadataDto", campo("version", &BackupMetadataDto::version),
    campo("timestampUnix", &BackupMetadataDto::timestamp_unix),
    campo("arboles", &BackupMetadataDto::arboles),
    campo("totalRegistros", &BackupMetadataDto::total_registros),
    campo("checksumSha256", &BackupMetadataDto::checksum_sha256));

template <>
inline constexpr auto kDto<RespaldoInfo> = describir_dto<RespaldoInfo>(
    "RespaldoInfo", campo("id", &RespaldoInfo::id), campo("fecha", &RespaldoInfo::fecha),
    campo("archivoNombre", &RespaldoInfo::archivo_nombre),
    campo("registros", &RespaldoInfo::registros), campo("tamanoKb", &RespaldoInfo::tamano_kb),
    campo("checksumSha256", &RespaldoInfo::checksum_sha256));

// The file name with every occurrence of ".backup" removed, wherever it stands.
[[nodiscard]] std::string id_de_respaldo(std::string_view archivo_nombre);

// A file's size in bytes as the file system answered it.
using TamanoArchivo = std::expected<std::uint64_t, std::error_code>;
[[nodiscard]] TamanoArchivo tamano_archivo(const std::string& ruta);
// Whole KiB of a size (rounded down), 0 when the size could not be read.
[[nodiscard]] std::uint64_t tamano_kb_o_cero(const TamanoArchivo& tamano);

[[nodiscard]] RespaldoInfo respaldo_info_de(std::string archivo_nombre,
                                            const BackupMetadata& metadata,
                                            std::uint64_t tamano_kb);
// Appends `respaldo_info_de` of the arguments to `lista`.
void agregar_respaldo_info(std::vector<RespaldoInfo>& lista, std::string archivo_nombre,
                           const BackupMetadata& metadata, std::uint64_t tamano_kb);

// Newest first: a stable sort by "fecha" compared byte by byte, greatest
// first. The text sorts like the time, so records of the same minute keep
// their order, and an empty "fecha" (a time out of range) comes last.
void ordenar_respaldos(std::vector<RespaldoInfo>& lista);

// The JSON text of one record.
[[nodiscard]] std::string serializar_backup_metadata_dto(const BackupMetadataDto& dto);
[[nodiscard]] std::string serializar_respaldo_info(const RespaldoInfo& info);

[[nodiscard]] inline std::expected<BackupMetadataDto, ValorError>
convertir_resultado_backup_metadata(std::expected<BackupMetadataDto, UIError> r) {
  return convertir_resultado(std::move(r));
}

// A JSON array of `RespaldoInfo`, or the error value.
[[nodiscard]] Respuesta responder_respaldos(std::expected<std::vector<RespaldoInfo>, ValorError> r);
[[nodiscard]] Respuesta responder_respaldo_info(std::expected<RespaldoInfo, ValorError> r);
[[nodiscard]] Respuesta responder_backup_metadata(std::expected<BackupMetadataDto, ValorError> r);

}  // namespace velmora
