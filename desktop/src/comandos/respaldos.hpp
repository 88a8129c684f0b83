#pragma once
// The backup commands: backup files of the whole store written, listed,
// rotated and restored. None of them needs the business to be set up (the
// first-run wizard offers a restore instead of a set-up).
//
// - `get_backup_dir`: the backup folder's path as text, the folder created
//   when missing (`Contexto::carpeta_respaldos`); it needs no state, so it
//   answers even before the set-up has registered one.
// - `crear_respaldo`: a manual backup "velmi_manual_{s}.backup" in the backup
//   folder; its `RespaldoInfo`.
// - `auto_backup`: an automatic backup "velmi_{s}.backup" in "directorio",
//   then the folder's automatic backups beyond "maxBackups" (at least one)
//   deleted, oldest first by their trailers' times; the file just written is
//   never one of them. Its `BackupMetadataDto`.
// - `exportar_backup`: a backup at the path given, which must end in
//   ".backup" and lie outside the store's folder; written beside it and
//   renamed over it (a link there is replaced, not followed).
// - `listar_respaldos` / `listar_backups`: the backup files of the backup
//   folder / of "directorio", newest first.
// - `importar_backup`: with no shift open, the store replaced by the file
//   given.
// - `restaurar_desde_respaldo`: with no shift open, the store replaced by the
//   file "archivo", or by the newest of the backup folder (a copy taken
//   before a restore is never the newest); true.
// - `restaurar_desde_archivo`: with no shift open, an uploaded file (strict
//   Base64) written under a fresh hidden name in the backup folder and
//   restored from there; a file that restored then takes its cleaned name
//   ("{stem}-{n}{ext}" when that one exists), one that did not is deleted, so
//   a failed upload leaves the folder and the store as they were.
//
// Every restore keeps what it replaces: the file is verified first, then the
// store as it stands is written to "velmi_antes_de_restaurar_{s}.backup" in
// the backup folder (never over another file: "-{n}" is added), listed and
// restorable like any backup; only then are the trees replaced. A copy that
// cannot be written refuses the restore and changes nothing; a restore
// refused after its copy removes the copy. The copies have a rotation of
// their own (servicios/respaldos/archivos.hpp), run after a restore. A
// restore that wrote then reads the restored sales once, apart from the store
// mutex, and makes the store's copy of their summary again
// (db/resumen_aparte.hpp), before it answers, so that the next start loads it.
//
// Restores read only regular files.
//
// Thread safety: all but `get_backup_dir` run on a worker of the frame's
// runtime, one at a time under the backup work's mutex (`trabajo_respaldos`)
// from the first write or listing to the last deletion. A backup is written
// while the store keeps working (servicios/respaldos/respaldos.hpp), so
// commands of the main thread are answered meanwhile; a restore holds the
// store mutex only for its last check and the replacement. No lock is held
// while an upload is decoded or written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comandos/despacho.hpp"
#include "servicios/app_state.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/respuesta.hpp"
#include "servicios/respaldos/restaurar.hpp"

namespace velmora {

namespace comandos {

[[nodiscard]] Respuesta exportar_backup(AppState& estado, BackupRuta payload);
[[nodiscard]] Respuesta importar_backup(const Contexto& contexto, BackupRuta payload);
[[nodiscard]] Respuesta listar_backups(AppState& estado, std::string directorio);
[[nodiscard]] Respuesta auto_backup(AppState& estado, std::string directorio,
                                    std::uint64_t max_backups);
[[nodiscard]] Respuesta get_backup_dir(const Contexto& contexto);
[[nodiscard]] Respuesta crear_respaldo(const Contexto& contexto);
[[nodiscard]] Respuesta listar_respaldos(const Contexto& contexto);
[[nodiscard]] Respuesta restaurar_desde_respaldo(const Contexto& contexto,
                                                 std::optional<std::string> archivo);
[[nodiscard]] Respuesta restaurar_desde_archivo(const Contexto& contexto,
                                                std::string contenido_base64,
                                                std::string nombre_archivo);

}  // namespace comandos

}  // namespace velmora
