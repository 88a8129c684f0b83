/*
 * Turns a backup file's name, trailer and size into the record the page lists, and wraps records
 * or errors as responses. A listing is built by appending one record per file and is then sorted
 * once, newest first. The JSON functions pass the records to the shared DTO writers, which work
 * from the field descriptions in the header.
 */
#include "servicios/respaldos/dto.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "servicios/comun/fecha_local.hpp"

namespace velmora {

namespace {
constexpr std::string_view kExtension = ".backup";
}  // namespace

// Copies the stretches between occurrences in a single pass, so text joined by a removal is not
// searched again: "a.backup.backup" gives "a", but ".bac.backupkup" gives ".backup".
std::string id_de_respaldo(std::string_view archivo_nombre) {
  std::string id;
  id.reserve(archivo_nombre.size());
  while (!archivo_nombre.empty()) {
    const std::size_t p = archivo_nombre.find(kExtension);
    id.append(archivo_nombre.substr(0, p));
    if (p == std::string_view::npos) break;
    archivo_nombre.remove_prefix(p + kExtension.size());
  }
  return id;
}

// Takes the error-code overload, so a file that vanished or cannot be reached yields an error
// value and not an exception.
TamanoArchivo tamano_archivo(const std::string& ruta) {
  std::error_code ec;
  const std::uintmax_t tamano = std::filesystem::file_size(ruta, ec);
  if (ec) return std::unexpected(ec);
  return static_cast<std::uint64_t>(tamano);
}

std::uint64_t tamano_kb_o_cero(const TamanoArchivo& tamano) {
  // Integer division: 1023 bytes give 0, 2047 give 1. A result of 0 therefore means either a small
  // file or an unreadable size.
  return tamano ? *tamano / 1024 : 0;
}

RespaldoInfo respaldo_info_de(std::string archivo_nombre, const BackupMetadata& metadata,
                              std::uint64_t tamano_kb) {
  RespaldoInfo info;
  // The id is taken from the name before the name is moved into the record below; the other order
  // would read a moved-from string.
  info.id = id_de_respaldo(archivo_nombre);
  info.fecha = formatear_fecha_hora(metadata.timestamp_unix);
  info.archivo_nombre = std::move(archivo_nombre);
  info.registros = metadata.total_registros;
  info.tamano_kb = tamano_kb;
  info.checksum_sha256 = metadata.checksum_sha256;
  return info;
}

void agregar_respaldo_info(std::vector<RespaldoInfo>& lista, std::string archivo_nombre,
                           const BackupMetadata& metadata, std::uint64_t tamano_kb) {
  lista.push_back(respaldo_info_de(std::move(archivo_nombre), metadata, tamano_kb));
}

void ordenar_respaldos(std::vector<RespaldoInfo>& lista) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values; the empty text is below every other.
  std::stable_sort(lista.begin(), lista.end(),
                   [](const RespaldoInfo& a, const RespaldoInfo& b) { return a.fecha > b.fecha; });
}

std::string serializar_backup_metadata_dto(const BackupMetadataDto& dto) {
  return texto_dto(dto);
}

std::string serializar_respaldo_info(const RespaldoInfo& info) {
  return texto_dto(info);
}

Respuesta responder_respaldos(std::expected<std::vector<RespaldoInfo>, ValorError> r) {
  return responder_lista(std::move(r), escribir_dto<RespaldoInfo>);
}

Respuesta responder_respaldo_info(std::expected<RespaldoInfo, ValorError> r) {
  return responder(std::move(r), escribir_dto<RespaldoInfo>);
}

Respuesta responder_backup_metadata(std::expected<BackupMetadataDto, ValorError> r) {
  return responder(std::move(r), escribir_dto<BackupMetadataDto>);
}

}  // namespace velmora
