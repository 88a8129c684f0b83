#include "db/ledger.hpp"
#include "db/restauracion.hpp"

namespace velmora {

// Kept apart from the other operations: only the program's start and the tests
// that open a store reach the engine's open sequence.
std::expected<Ledger, DbError> Ledger::abrir(const std::filesystem::path& carpeta) {
  kovra::Config config;
  config.path(carpeta);
  auto db = config.open();
  if (!db) return std::unexpected(error_almacenamiento(db.error()));
  ArbolesMotor arboles(*db);
  if (auto r = deshacer_restauracion_interrumpida(arboles, ruta_previa_restauracion(carpeta)); !r) {
    return std::unexpected(std::move(r).error());
  }
  Ledger ledger(std::move(*db));
  ledger.carpeta_ = carpeta;
  return ledger;
}

}  // namespace velmora
