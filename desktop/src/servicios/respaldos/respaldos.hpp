#pragma once
// The backup services behind the export and restore commands: the whole
// store written to a backup file, and the whole store replaced by a verified
// backup file. Each answers the file's trailer, or the error record with the
// store error's text and "Fallo del almacenamiento local embebido (Kovra)".
//
// A backup is written while the store keeps working
// (db/respaldo_coherente.hpp): the store mutex is held only to take the
// engine's handle, the file is checked to hold one state of the store, and an
// attempt that met a write is made again; after `kIntentosSinDetener` such
// attempts the store mutex is held for the last one, so a shop writing
// without pause still gets its backup.
//
// Thread safety: callable from any thread. One backup file is written,
// rotated, listed for a restore or restored at a time in the process, under
// the backup work's mutex (`trabajo_respaldos`): the backup commands run on
// workers of the asynchronous runtime, which may run several tasks at once.
// The functions named "sin esperar" run without it, for a caller that already
// holds it; the others take it themselves. It is taken before the store
// mutex, never after it, and never by a command of the main thread, which
// must not wait for a backup. The debt-search counter is raised by an atomic
// increment.
#include <expected>
#include <filesystem>
#include <optional>
#include <functional>
#include <mutex>
#include <string>

#include "db/ledger.hpp"
#include "db/respaldo_coherente.hpp"
#include "json/ui_error.hpp"
#include "servicios/app_state.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/respaldos/dto.hpp"

namespace velmora {

inline constexpr int kIntentosSinDetener = 3;

[[nodiscard]] std::mutex& trabajo_respaldos();

// Writes every tree of the store to the backup file `ruta` and answers its
// trailer. `aviso`: see `escribir_respaldo_coherente`.
[[nodiscard]] std::expected<RespaldoCoherente, DbError> respaldar_sin_esperar(
    AppState& estado, const std::string& ruta, const AvisoArbolRespaldo& aviso = {});

[[nodiscard]] std::expected<BackupMetadataDto, UIError> exportar_backup(
    AppState& estado, const BackupRuta& ruta, const AvisoArbolRespaldo& aviso = {});

// Replaces the content of the store with the backup file `ruta.ruta` and
// answers its trailer. The whole file is read and verified before anything
// is written, so a missing, short or altered file leaves the store as it
// was. `GENERACION_DEUDAS` is raised before the file is opened, whatever the
// outcome: every attempt leaves the debt search's cached rows stale.
[[nodiscard]] std::expected<BackupMetadataDto, UIError> importar_backup(AppState& estado,
                                                                        const BackupRuta& ruta);

// What a restore checks of the store, under the store mutex, right before it
// replaces it (the open shift).
using CondicionRestauracion = std::function<std::expected<void, UIError>(Ledger&)>;

// The copy a restore keeps of what it replaces: where it goes (a backup file
// not yet there), and what is done with it once it is written, when the
// restore has gone through (a rotation of the older copies).
struct CopiaPrevia {
  std::string ruta;
  std::function<void()> al_conservar;
};

inline constexpr std::string_view kMensajeCopiaPrevia = "no se pudo guardar la tienda actual";
inline constexpr std::string_view kMensajeCarpetaLlena = "carpeta de respaldos llena";

// A backup that could not be written into `carpeta`, as the page is told:
// the lack of space in a folder on another disk than the store's says that
// folder is full, names it, and that the store goes on saving (the store's
// own full-disk notice is only for the store's disk); on the store's disk it
// is that notice, with the folder named; any other failure is `error_de_db`.
[[nodiscard]] UIError error_escribiendo_respaldo(DbError error, const std::string& carpeta,
                                                 const std::optional<std::filesystem::path>& almacen);

// A restore that keeps what it replaces, in this order:
//   1. the file `ruta` is read and verified whole, no lock held; a file that
//      is refused leaves everything as it was (no copy is written);
//   2. the store as it stands is written to `copia.ruta`, while it keeps
//      working; a copy that cannot be written refuses the restore with
//      "no se pudo guardar la tienda actual" and the store error's text;
//   3. under the store mutex: `condicion` holds, the copy is still the store
//      as it stands (written again, now under the mutex, when a write came
//      in since), the store's disk has the free space the restore needs
//      (espacio.hpp: "espacio insuficiente para restaurar" with the figures
//      otherwise), and the trees are replaced as `importar_backup` does.
// A restore refused after step 2 (by `condicion` or by the replacing step,
// which then leaves the store as it was) removes the copy. The caller holds
// the backup work's mutex.
[[nodiscard]] std::expected<BackupMetadataDto, UIError> restaurar_conservando_sin_esperar(
    AppState& estado, const std::string& ruta, const CopiaPrevia& copia,
    const CondicionRestauracion& condicion);

}  // namespace velmora
