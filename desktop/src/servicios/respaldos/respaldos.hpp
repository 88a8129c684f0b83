#pragma once
// The backup services behind the export and restore commands: the whole
// store written to a backup file, and the whole store replaced by a verified
// backup file. Both answer the file's trailer, or the error record with the
// store error's text and "Fallo del almacenamiento local embebido (Kovra)".
//
// Thread safety: each holds the store mutex of the application state from
// before it touches the store or the file until it has answered, so no other
// command reads or writes records meanwhile. No other lock is taken; the
// debt-search counter is raised by an atomic increment.
#include <expected>

#include "json/ui_error.hpp"
#include "servicios/app_state.hpp"
#include "servicios/argumentos.hpp"
#include "servicios/respaldos/dto.hpp"

namespace velmora {

// Writes every tree of the store to the backup file `ruta.ruta` and answers
// its trailer.
[[nodiscard]] std::expected<BackupMetadataDto, UIError> exportar_backup(AppState& estado,
                                                                        const BackupRuta& ruta);

// Replaces the content of the store with the backup file `ruta.ruta` and
// answers its trailer. The whole file is read and verified before anything
// is written, so a missing, short or altered file leaves the store as it
// was. `GENERACION_DEUDAS` is raised before the file is opened, whatever the
// outcome: every attempt leaves the debt search's cached rows stale.
[[nodiscard]] std::expected<BackupMetadataDto, UIError> importar_backup(AppState& estado,
                                                                        const BackupRuta& ruta);

}  // namespace velmora
