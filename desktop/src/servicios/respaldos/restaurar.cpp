#include "servicios/respaldos/restaurar.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "db/historial_llenado.hpp"
#include "db/indices_llenado.hpp"
#include "db/resumen_aparte.hpp"
#include "db/respaldo_listado.hpp"
#include "models/propagar.hpp"
#include "models/recortar.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/respaldos/archivos.hpp"
#include "servicios/respaldos/base64.hpp"
#include "servicios/respaldos/carpeta.hpp"
#include "servicios/respaldos/propios.hpp"
#include "servicios/respaldos/respaldos.hpp"
#include "servicios/respaldos/temporales.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

using Metadata = std::expected<BackupMetadataDto, UIError>;
using Listado = std::expected<std::vector<ArchivoRespaldo>, DbError>;

UIError error_de_io(std::string_view mensaje, const std::error_code& ec) {
  return UIError(mensaje, texto_error_io(ec));
}

// A restore replaces the shift being worked; it waits until the shift closes.
std::expected<void, UIError> sin_jornada_abierta(Ledger& ledger) {
  VELMORA_LEER(jornada, mapear_error(ledger.cargar_jornada_abierta()));
  if (jornada) return std::unexpected(UIError(kMensajeCierreJornada, kDiagnosticoCierreJornada));
  return {};
}

std::expected<void, UIError> exigir_sin_jornada_abierta(AppState& estado) {
  auto ledger = estado.base_datos->bloquear();
  return sin_jornada_abierta(*ledger);
}

// The copy just kept recorded as the program's, and the older ones beyond
// those kept deleted. An index that cannot be written leaves the copy out of
// the rotation: kept, never another file removed.
void rotar_copias_previas(const fs::path& carpeta, const std::string& recien_escrita) {
  if (!anotar_propio(carpeta, TipoPropio::CopiaPrevia, recien_escrita)) return;
  rotar(carpeta, TipoPropio::CopiaPrevia, kCopiasPreviasConservadas);
}

// A store restored: what it held goes first to a backup of its own in the
// backup folder, so that a restore over the wrong shop can be undone; then the
// file's records replace the program's, the rate among them when the program
// has none in force (restored on a machine that never had a rate, it would
// otherwise price at nothing until the next start). The shift is checked again
// under the store mutex that the replacement holds: one opened while the file
// was being read is not thrown away.
Metadata restaurar(const Restauracion& c, const BackupRuta& ruta) {
  AppState& estado = *c.estado;
  VELMORA_LEER(carpeta, c.carpeta_respaldos());
  std::lock_guard trabajo(trabajo_respaldos());
  VELMORA_PROBAR(crear_carpeta_otra_vez(carpeta));
  quitar_temporales_de_otras_corridas(carpeta);
  const std::string nombre = nombre_libre(carpeta, nombre_copia_previa(ahora_unix()));
  const CopiaPrevia copia{(fs::path(carpeta) / nombre).native(),
                          [&] { rotar_copias_previas(carpeta, nombre); }};
  Metadata metadata =
      restaurar_conservando_sin_esperar(estado, ruta.ruta, copia, sin_jornada_abierta);
  if (metadata) {
    c.adoptar_tasa();
    // The restored sales read once, apart from the store mutex, and the
    // store's copy of their summary made again, so that the next start loads
    // it. No shift is open: no charge waits for the fill's steps.
    (void)leer_resumen_aparte(*estado.base_datos);
    (void)llenar_resumen_guardado(*estado.base_datos);
    (void)llenar_historial_bloques(*estado.base_datos);
    (void)llenar_indices_ventas(*estado.base_datos);
  }
  return metadata;
}

// The newest backup of the backup folder by its trailer's time, leaving out
// the copies taken before restores: the shop's newest backup is what it means,
// not the undoing of its last restore (which it can still name).
std::expected<std::string, UIError> ruta_del_mas_nuevo(const Restauracion& c) {
  VELMORA_LEER(carpeta, c.carpeta_respaldos());
  Listado listado = [&] {
    std::lock_guard trabajo(trabajo_respaldos());
    return listar_archivos_backup(carpeta);
  }();
  if (!listado) return err_de_db(std::move(listado.error()));
  const std::vector<std::string> copias = [&] {
    std::lock_guard trabajo(trabajo_respaldos());
    return archivos_propios(carpeta, TipoPropio::CopiaPrevia);
  }();
  const auto mas_nuevo = std::find_if(listado->begin(), listado->end(), [&](const auto& a) {
    return std::find(copias.begin(), copias.end(), a.nombre) == copias.end();
  });
  if (mas_nuevo == listado->end()) {
    return std::unexpected(UIError(kMensajeSinRespaldos, kDiagnosticoSinRespaldos));
  }
  return (fs::path(carpeta) / mas_nuevo->nombre).native();
}

// The file `archivo` names: the path as given (absolute, or from the
// current folder); else, for a bare name, the backup folder's file of that
// name; and either for the bytes of a name shown escaped
// (`nombre_mostrado`). The path as given when none is there (the restore
// then says why it cannot read it).
std::string ruta_de_archivo(const std::string& archivo, const std::string& carpeta) {
  std::vector<std::string> candidatos{archivo};
  if (std::optional<std::string> bytes = nombre_de_mostrado(archivo)) candidatos.push_back(*bytes);
  std::error_code ec;
  for (const std::string& candidato : candidatos) {
    if (fs::exists(fs::symlink_status(candidato, ec))) return candidato;
    if (!carpeta.empty() && candidato.find('/') == std::string::npos) {
      const fs::path en_carpeta = fs::path(carpeta) / candidato;
      if (fs::exists(fs::symlink_status(en_carpeta, ec))) return en_carpeta.native();
    }
  }
  return archivo;
}

// The upload under a hidden name until it has restored; then under its own.
Metadata restaurar_subida(const Restauracion& c, const fs::path& carpeta,
                          const std::string& nombre, const std::vector<std::uint8_t>& bytes) {
  auto temporal = escribir_subida_temporal(carpeta, bytes);
  if (!temporal) return std::unexpected(error_de_io(kMensajeErrorEscribiendo, temporal.error()));
  Metadata metadata = restaurar(c, BackupRuta{temporal->native()});
  std::error_code ignorado;
  if (!metadata) {
    fs::remove(*temporal, ignorado);
    return metadata;
  }
  // The store already holds the file's content: a name that cannot be given
  // leaves the file under its hidden name and the restore stands. A folder
  // the program never recorded its files in is recorded first, so that no
  // rotation ever takes the upload for one of them, whatever its name.
  std::lock_guard trabajo(trabajo_respaldos());
  (void)iniciar_propios(carpeta);
  (void)nombrar_sin_reemplazar(*temporal, carpeta, nombre);
  return metadata;
}

}  // namespace

// The backup folder made again, in case it went since it was found.
std::expected<void, UIError> crear_carpeta_otra_vez(const std::string& carpeta) {
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  if (ec) return std::unexpected(error_de_io(kMensajeErrorDirectorio, ec));
  return {};
}

// The program's files of `tipo` beyond the newest `conservar`, deleted, in
// the order it wrote them; a deletion that fails leaves the file (it is only
// one more copy).
void rotar(const fs::path& carpeta, TipoPropio tipo, std::uint64_t conservar) {
  std::error_code ignorado;
  for (const std::string& viejo : propios_a_rotar(carpeta, tipo, conservar)) {
    fs::remove(carpeta / viejo, ignorado);
  }
}

std::expected<bool, UIError> restaurar_desde_respaldo(const Restauracion& c,
                                                     const std::optional<std::string>& archivo) {
  VELMORA_PROBAR(exigir_sin_jornada_abierta(*c.estado));
  std::string ruta;
  if (archivo && recortar(*archivo).empty()) {
    // A name that came empty (a listed file whose name could not be shown,
    // in an earlier version) must not restore another file.
    return std::unexpected(UIError(kMensajeNombreArchivo, kDiagnosticoNombreVacio));
  }
  if (archivo) {
    const auto carpeta = c.carpeta_respaldos();
    ruta = ruta_de_archivo(std::string(recortar(*archivo)), carpeta ? *carpeta : std::string());
  } else {
    VELMORA_LEER(mas_nuevo, ruta_del_mas_nuevo(c));
    ruta = std::move(mas_nuevo);
  }
  VELMORA_PROBAR(restaurar(c, BackupRuta{std::move(ruta)}));
  return true;
}

// Refused with a shift open, as the other restores are.
Metadata restaurar_importado(const Restauracion& c, const BackupRuta& payload) {
  VELMORA_PROBAR(exigir_sin_jornada_abierta(*c.estado));
  return restaurar(c, payload);
}

Metadata restaurar_desde_archivo(const Restauracion& c, const std::string& contenido_base64,
                                 const std::string& nombre_archivo) {
  VELMORA_PROBAR(exigir_sin_jornada_abierta(*c.estado));
  VELMORA_LEER(nombre, nombre_de_subida(nombre_archivo));
  auto bytes = decodificar_base64_estandar(contenido_base64);
  if (!bytes) return std::unexpected(UIError(kMensajeArchivoCorrupto, bytes.error()));
  VELMORA_LEER(carpeta, c.carpeta_respaldos());
  VELMORA_PROBAR(crear_carpeta_otra_vez(carpeta));
  return restaurar_subida(c, carpeta, nombre, *bytes);
}

}  // namespace velmora
