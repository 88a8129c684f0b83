// The whole store to and from a backup file: the fifteen trees exported in
// their fixed order, and replaced by a backup's (restauracion.hpp does the
// work). What must hold after a restore, failed or not: what the handle
// shows and keeps is what the disk holds (the summary's copy read again; a
// restore that could not put the previous trees back opens the store again
// from its folder).
#include <filesystem>
#include <system_error>
#include <utility>

#include "db/ledger.hpp"
#include "db/restauracion.hpp"

namespace velmora {

std::expected<BackupMetadata, DbError> Ledger::escribir_backup(const std::string& ruta) const {
  ArbolesMotor arboles(db());
  const RecorridoArbolRespaldo recorrido =
      [&](std::string_view nombre,
          const VisitaEntradaRespaldo& visita) -> std::expected<void, DbError> {
    return arboles.recorrer(nombre, visita);
  };
  return escribir_archivo_respaldo(ruta, recorrido);
}

std::expected<BackupMetadata, DbError> Ledger::restaurar_backup(
    const std::string& ruta, const OtraFormaProducto& otra_forma) const {
  if (!carpeta_) {
    // Without its folder the previous trees have nowhere to go: nothing is touched.
    return std::unexpected(DbError::Io{"el almacén no se abrió desde una carpeta"});
  }
  // A store left read-only by a full disk writes again once the disk takes
  // writes, as for any other write through the Ledger.
  reintentar_escritura();
  const std::filesystem::path previa = ruta_previa_restauracion(*carpeta_);
  auto r = [&] {
    // Its handles go before any reopen below (the open needs the folder's lock).
    ArbolesMotor arboles(db());
    return restaurar_archivo(arboles, ruta, previa, otra_forma);
  }();
  // The restore dropped the summary's copy before its first write, if it
  // wrote: it is read again for what it now is.
  leer_guardado_otra_vez();
  if (!r) {
    // Unless the put-back went through (the trees as they were, flushed, and
    // its file removed), what the engine shows may be part of the backup
    // over part of the store, and the disk may hold some of it too. The
    // store is then opened again from its folder as after a failed flush
    // (read-only, showing what the disk holds) and then as a start opens it:
    // writing, with the previous trees put back from their file, when the
    // disk takes the writes; read-only, the file kept for the next open,
    // when it does not. Everything read after it is what the disk holds.
    std::error_code ec;
    if (db().write_error() || std::filesystem::exists(previa, ec) || ec) {
      volver_al_disco();
      reintentar_escritura();
      volver_al_disco();
    }
  }
  return r;
}

}  // namespace velmora
