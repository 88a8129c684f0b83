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
  ArbolesMotor arboles(db());
  auto r = restaurar_archivo(arboles, ruta, ruta_previa_restauracion(*carpeta_), otra_forma);
  // The restore dropped the summary's copy before its first write, if it
  // wrote: it is read again for what it now is.
  leer_guardado_otra_vez();
  return r;
}

}  // namespace velmora
