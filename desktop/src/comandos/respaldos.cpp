/*
 * Answers the page's backup commands: writing copies of the store, listing them and restoring from
 * them. The functions in the unnamed namespace do the work and return either a value or an error,
 * and the commands at the end turn that result into a `Respuesta`. Automatic backups and listings
 * hold the mutex from `trabajo_respaldos()` throughout, so a listing does not see a rotation half
 * done. Export and manual backup hand the writing to `velmora::exportar_backup`, while restores go
 * to the restore service with the `Restauracion` built here.
 */
#include "comandos/respaldos.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/respaldo_listado.hpp"
#include "json/json_escritor.hpp"
#include "models/propagar.hpp"
#include "models/reloj.hpp"
#include "models/tiempo_unix.hpp"
#include "models/utf8.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/respaldos/archivos.hpp"
#include "servicios/respaldos/carpeta.hpp"
#include "servicios/respaldos/dto.hpp"
#include "servicios/respaldos/propios.hpp"
#include "servicios/respaldos/respaldos.hpp"
#include "servicios/respaldos/restaurar.hpp"
#include "servicios/respaldos/temporales.hpp"
#include "tasa_bcv/tasa_almacenada.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMensajeErrorListando = "error listando respaldos";
constexpr std::string_view kTextoRutaBackupNoUtf8 = "ruta de backup no es UTF-8 valido";
constexpr std::string_view kTextoRelojAntesDe1970 =
    "el reloj del sistema marca una fecha anterior a 1970";

using Metadata = std::expected<BackupMetadataDto, UIError>;

// The restores' view of the frame: the rate service adopts the restored rate.
Restauracion restauracion(const Contexto& c) {
  // Both lambdas capture `c` by reference, so the result must not outlive the `Contexto`; the
  // commands use it within one call. The outcome of adopting the rate is dropped and so does not
  // decide the restore's answer.
  return Restauracion{c.estado, [&c] { return c.carpeta_respaldos(); },
                      [&c] {
                        (void)adoptar_tasa_almacenada(*c.estado->servicio_tasa,
                                                      *c.estado->base_datos);
                      }};
}

// One `RespaldoInfo` per listed file, in the listing's order.
std::vector<RespaldoInfo> infos_de(const fs::path& carpeta,
                                   const std::vector<ArchivoRespaldo>& archivos) {
  std::vector<RespaldoInfo> lista;
  lista.reserve(archivos.size());
  for (const ArchivoRespaldo& a : archivos) {
    const TamanoArchivo tamano = tamano_archivo((carpeta / a.nombre).native());
    agregar_respaldo_info(lista, nombre_mostrado(a.nombre), a.metadata,
                          tamano_kb_o_cero(tamano));
  }
  return lista;
}

// The listing and its records, under the backup work's mutex so that no
// backup is being written or rotated meanwhile.
std::expected<std::vector<RespaldoInfo>, DbError> listar_infos(const std::string& carpeta) {
  std::lock_guard trabajo(trabajo_respaldos());
  VELMORA_LEER(archivos, listar_archivos_backup(carpeta));
  return infos_de(carpeta, archivos);
}

std::expected<std::int64_t, DbError> segundos_del_reloj() {
  const auto desde_1970 = reloj_ahora().time_since_epoch();
  // Compared before the cast because `duration_cast` cuts toward zero: half a second before 1970
  // would become 0 and pass for a valid time.
  if (desde_1970 < decltype(desde_1970)::zero()) {
    return std::unexpected(DbError::Io{std::string(kTextoRelojAntesDe1970)});
  }
  return std::chrono::duration_cast<std::chrono::seconds>(desde_1970).count();
}

// `respaldo_automatico` calls this while holding the backup mutex, so the lock order is backup
// work first, then the store. Taking them the other way round elsewhere could deadlock.
std::optional<fs::path> carpeta_del_almacen(AppState& estado) {
  auto ledger = estado.base_datos->bloquear();
  return ledger->carpeta();
}

// "velmi_{s}.backup", or "velmi_{s}-{n}.backup" with the first n from 1,
// whichever is free or the program's own automatic backup (which it then
// replaces).
std::string nombre_automatico_libre(const std::string& directorio, std::int64_t segundos) {
  const std::vector<std::string> propios = archivos_propios(directorio, TipoPropio::Automatico);
  const std::string base = nombre_respaldo_automatico(segundos);
  std::error_code ec;
  // For second 100, an uploaded "velmi_100.backup" is left alone and "velmi_100-1.backup" is tried
  // next. `symlink_status` does not follow links, so a dangling link also counts as taken. A
  // status that cannot be read counts as free, which ends the loop.
  for (unsigned n = 0;; ++n) {
    std::string candidato =
        n == 0 ? base : fmt::format("{}{}-{}{}", kPrefijoAutomatico, segundos, n, kExtensionRespaldo);
    if (!fs::exists(fs::symlink_status(fs::path(directorio) / candidato, ec)) ||
        std::find(propios.begin(), propios.end(), candidato) != propios.end()) {
      return candidato;
    }
  }
}

// Written, listed and rotated under one hold of the backup work's mutex
// (the store keeps working meanwhile); never in the store's own folder, which
// is checked before anything is created.
Metadata respaldo_automatico(AppState& estado, const std::string& directorio,
                             std::uint64_t max_backups) {
  std::lock_guard trabajo(trabajo_respaldos());
  VELMORA_PROBAR(validar_maximo_respaldos(max_backups));
  VELMORA_PROBAR(validar_carpeta_respaldo(directorio, carpeta_del_almacen(estado)));
  std::error_code ignorado;
  // A failure here is not answered at once; the result depends on the write below. The folder has
  // to exist before temporaries are cleaned and a name is chosen in it.
  fs::create_directories(directorio, ignorado);
  quitar_temporales_de_otras_corridas(directorio);
  VELMORA_LEER(segundos, mapear_error(segundos_del_reloj()));
  // A second one in the same second replaces the program's first; a file of
  // that name the program did not write (an upload) is left alone.
  const std::string nombre = nombre_automatico_libre(directorio, segundos);
  const fs::path ruta = fs::path(directorio) / nombre;
  if (!es_utf8_valido(ruta.native())) {
    return err_de_db(DbError::Io{std::string(kTextoRutaBackupNoUtf8)});
  }
  auto escrito = respaldar_sin_esperar(estado, ruta.native());
  if (!escrito) {
    return std::unexpected(error_escribiendo_respaldo(std::move(escrito.error()), directorio,
                                                      carpeta_del_almacen(estado)));
  }
  // Only what the program recorded as its own automatic backups is rotated,
  // in the order it wrote them; without the record the new file is only kept.
  if (anotar_propio(directorio, TipoPropio::Automatico, nombre)) {
    rotar(directorio, TipoPropio::Automatico, max_backups);
  }
  return std::move(escrito->metadata);
}

Metadata exportar_a(AppState& estado, const BackupRuta& payload) {
  // Validation comes first, so a refused path has nothing removed from its folder.
  VELMORA_PROBAR(validar_ruta_exportacion(payload.ruta, carpeta_del_almacen(estado)));
  const fs::path carpeta = fs::path(payload.ruta).parent_path();
  // A bare file name such as "copia.backup" has an empty parent path, which stands for the current
  // folder.
  quitar_temporales_de_otras_corridas(carpeta.empty() ? fs::path(".") : carpeta);
  return velmora::exportar_backup(estado, payload);
}

std::expected<RespaldoInfo, UIError> respaldo_manual(const Contexto& c) {
  VELMORA_LEER(carpeta, c.carpeta_respaldos());
  VELMORA_PROBAR(crear_carpeta_otra_vez(carpeta));
  quitar_temporales_de_otras_corridas(carpeta);
  const std::string nombre = nombre_respaldo_manual(ahora_unix());
  const std::string ruta = (fs::path(carpeta) / nombre).native();
  VELMORA_LEER(metadata, velmora::exportar_backup(*c.estado, BackupRuta{ruta}));
  // The size is read after the export has succeeded, so it is that of the written file.
  return respaldo_info_de(nombre, metadata, tamano_kb_o_cero(tamano_archivo(ruta)));
}

std::expected<std::vector<RespaldoInfo>, UIError> respaldos_de_la_carpeta(const Contexto& c) {
  VELMORA_LEER(carpeta, c.carpeta_respaldos());
  auto lista = listar_infos(carpeta);
  if (!lista) {
    // A failed listing gets its own message with the store's text as diagnosis, whereas
    // `listar_backups` passes the same failure through `mapear_error`. That command also keeps the
    // listing's order; the sorting is done only here.
    return std::unexpected(UIError(kMensajeErrorListando, texto_db_error(lista.error())));
  }
  ordenar_respaldos(*lista);
  return std::move(*lista);
}

}  // namespace

namespace comandos {

Respuesta exportar_backup(AppState& estado, BackupRuta payload) {
  return responder_backup_metadata(
      convertir_resultado_backup_metadata(exportar_a(estado, payload)));
}

Respuesta importar_backup(const Contexto& contexto, BackupRuta payload) {
  return responder_backup_metadata(convertir_resultado_backup_metadata(
      restaurar_importado(restauracion(contexto), payload)));
}

Respuesta listar_backups(AppState&, std::string directorio) {
  return responder_respaldos(convertir_resultado(mapear_error(listar_infos(directorio))));
}

Respuesta auto_backup(AppState& estado, std::string directorio, std::uint64_t max_backups) {
  return responder_backup_metadata(
      convertir_resultado_backup_metadata(respaldo_automatico(estado, directorio, max_backups)));
}

Respuesta get_backup_dir(const Contexto& contexto) {
  // The path is written as a bare JSON string, not as an object.
  return responder(convertir_resultado(contexto.carpeta_respaldos()),
                   [](EscritorJson& e, const std::string& ruta) { e.texto(ruta); });
}

Respuesta crear_respaldo(const Contexto& contexto) {
  return responder_respaldo_info(convertir_resultado(respaldo_manual(contexto)));
}

Respuesta listar_respaldos(const Contexto& contexto) {
  return responder_respaldos(convertir_resultado(respaldos_de_la_carpeta(contexto)));
}

Respuesta restaurar_desde_respaldo(const Contexto& contexto, std::optional<std::string> archivo) {
  // The qualified name selects the function of `velmora` that does the restoring, not this command
  // of the same name.
  return responder_bool(convertir_resultado_bool(
      velmora::restaurar_desde_respaldo(restauracion(contexto), archivo)));
}

Respuesta restaurar_desde_archivo(const Contexto& contexto, std::string contenido_base64,
                                  std::string nombre_archivo) {
  return responder_backup_metadata(convertir_resultado_backup_metadata(
      velmora::restaurar_desde_archivo(restauracion(contexto), contenido_base64, nombre_archivo)));
}

}  // namespace comandos

}  // namespace velmora
