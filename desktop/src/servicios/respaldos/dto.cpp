#include "servicios/respaldos/dto.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "json/campos.hpp"
#include "servicios/comun/fecha_local.hpp"

namespace velmora {

namespace {
constexpr std::string_view kExtension = ".backup";
}  // namespace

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

TamanoArchivo tamano_archivo(const std::string& ruta) {
  std::error_code ec;
  const std::uintmax_t tamano = std::filesystem::file_size(ruta, ec);
  if (ec) return std::unexpected(ec);
  return static_cast<std::uint64_t>(tamano);
}

std::uint64_t tamano_kb_o_cero(const TamanoArchivo& tamano) {
  return tamano ? *tamano / 1024 : 0;
}

RespaldoInfo respaldo_info_de(std::string archivo_nombre, const BackupMetadata& metadata,
                              std::uint64_t tamano_kb) {
  RespaldoInfo info;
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

void escribir_backup_metadata_dto(EscritorJson& e, const BackupMetadataDto& dto) {
  e.abrir_objeto();
  serializar_campo_u64(e, "version", dto.version);
  serializar_campo_i64(e, "timestampUnix", dto.timestamp_unix);
  serializar_campo_lista_texto(e, "arboles", dto.arboles);
  serializar_campo_u64(e, "totalRegistros", dto.total_registros);
  serializar_campo_texto(e, "checksumSha256", dto.checksum_sha256);
  e.cerrar_objeto();
}

void escribir_respaldo_info(EscritorJson& e, const RespaldoInfo& info) {
  e.abrir_objeto();
  serializar_campo_texto(e, "id", info.id);
  serializar_campo_texto(e, "fecha", info.fecha);
  serializar_campo_texto(e, "archivoNombre", info.archivo_nombre);
  serializar_campo_u64(e, "registros", info.registros);
  serializar_campo_u64(e, "tamanoKb", info.tamano_kb);
  serializar_campo_texto(e, "checksumSha256", info.checksum_sha256);
  e.cerrar_objeto();
}

std::string serializar_backup_metadata_dto(const BackupMetadataDto& dto) {
  EscritorJson e;
  escribir_backup_metadata_dto(e, dto);
  return std::move(e).terminar();
}

std::string serializar_respaldo_info(const RespaldoInfo& info) {
  EscritorJson e;
  escribir_respaldo_info(e, info);
  return std::move(e).terminar();
}

Respuesta responder_respaldos(std::expected<std::vector<RespaldoInfo>, ValorError> r) {
  return responder_lista(std::move(r), escribir_respaldo_info);
}

Respuesta responder_respaldo_info(std::expected<RespaldoInfo, ValorError> r) {
  return responder(std::move(r), escribir_respaldo_info);
}

Respuesta responder_backup_metadata(std::expected<BackupMetadataDto, ValorError> r) {
  return responder(std::move(r), escribir_backup_metadata_dto);
}

}  // namespace velmora
