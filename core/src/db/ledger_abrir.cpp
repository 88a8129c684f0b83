// The store opened from its folder, as at a start: a restore cut short by a
// crash is undone before the handle is made, so that nothing reads a store
// left half restored.
#include "db/ledger.hpp"
#include "db/restauracion.hpp"

namespace velmora {

// Kept apart from the other operations: only the program's start and the tests
// that open a store reach the engine's open sequence.
std::expected<Ledger, DbError> Ledger::abrir(const std::filesystem::path& carpeta) {
  kovra::Config config;
  config.path(carpeta);
  return abrir(std::move(config));
}

std::expected<Ledger, DbError> Ledger::abrir(kovra::Config config) {
  auto db = config.open();
  if (!db) return std::unexpected(error_almacenamiento(db.error()));
  const std::filesystem::path carpeta = config.get_path();
  ArbolesMotor arboles(*db);
  if (auto r = deshacer_restauracion_interrumpida(arboles, ruta_previa_restauracion(carpeta)); !r) {
    return std::unexpected(std::move(r).error());
  }
  Ledger ledger(std::move(*db));
  ledger.abierto_->config = std::move(config);
  ledger.carpeta_ = carpeta;
  return ledger;
}

}  // namespace velmora
