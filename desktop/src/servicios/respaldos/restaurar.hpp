#pragma once
// The three restores (a file of the backup folder or the newest there, a file
// at a path the page gives, an upload), each refused while a shift is open.
// Every restore keeps what it replaces: the store as it stands is written
// first to "velmi_antes_de_restaurar_{s}.backup" in the backup folder (never
// over another file), rotated with the other copies taken before restores;
// then the file's records replace the program's, the shift checked again
// under the store mutex that the replacement holds. A restore that wrote has
// the restored rate adopted by the rate service, then reads the restored sales
// once, apart from the store mutex, and fills the store's kept summaries
// again, before it answers.
//
// Thread safety: one restore at a time, under the backup work's mutex
// (`trabajo_respaldos`) from its first write to its last deletion; the store
// mutex is held only for the last check and the replacement.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/ui_error.hpp"
#include "servicios/app_state.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/respaldos/dto.hpp"
#include "servicios/respaldos/propios.hpp"

namespace velmora {

inline constexpr std::string_view kMensajeErrorDirectorio = "error directorio";
inline constexpr std::string_view kMensajeCierreJornada = "cierre la jornada";
inline constexpr std::string_view kDiagnosticoCierreJornada =
    "Cierre la jornada actual antes de restaurar un respaldo";
inline constexpr std::string_view kMensajeSinRespaldos = "sin respaldos";
inline constexpr std::string_view kDiagnosticoSinRespaldos =
    "No hay respaldos disponibles para restaurar";
inline constexpr std::string_view kMensajeArchivoCorrupto = "archivo corrupto";
inline constexpr std::string_view kMensajeErrorEscribiendo = "error escribiendo archivo";

// What a restore needs of the program around it: the registered state; the
// backup folder, created when missing, asked for only when a restore needs
// it (its refusal is the restore's answer); and the restored rate's adoption
// by the rate service, which sits above the services.
struct Restauracion {
  AppState* estado = nullptr;
  std::function<std::expected<std::string, UIError>()> carpeta_respaldos;
  std::function<void()> adoptar_tasa;
};

// The backup folder made again, in case it went since it was found.
[[nodiscard]] std::expected<void, UIError> crear_carpeta_otra_vez(const std::string& carpeta);

// The program's files of `tipo` in `carpeta` beyond the newest `conservar`
// deleted, in the order it wrote them; a deletion that fails leaves the file.
void rotar(const std::filesystem::path& carpeta, TipoPropio tipo, std::uint64_t conservar);

// The file "archivo" names (as given, else the backup folder's file of that
// bare name, either also for a name shown escaped), or without one the
// newest of the backup folder that is not a copy taken before a restore.
[[nodiscard]] std::expected<bool, UIError> restaurar_desde_respaldo(
    const Restauracion& c, const std::optional<std::string>& archivo);

// The file at the path given.
[[nodiscard]] std::expected<BackupMetadataDto, UIError> restaurar_importado(
    const Restauracion& c, const BackupRuta& payload);

// An upload (strict Base64) written under a fresh hidden name in the backup
// folder and restored from there; a file that restored then takes its cleaned
// name, one that did not is deleted.
[[nodiscard]] std::expected<BackupMetadataDto, UIError> restaurar_desde_archivo(
    const Restauracion& c, const std::string& contenido_base64, const std::string& nombre_archivo);

}  // namespace velmora
