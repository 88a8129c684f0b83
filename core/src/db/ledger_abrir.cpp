#include "db/ledger.hpp"
#include "db/restauracion.hpp"

namespace velmora {

// Kept apart from the other operations: only the program's start and the tests
// that open a store reach the engine's open sequence.
kovra::Config Ledger::configuracion_motor(const std::filesystem::path& carpeta) {
  kovra::Config config;
  config.path(carpeta);
  config.cache_capacity(kCacheMotor);
  return config;
}

std::expected<Ledger, DbError> Ledger::abrir(const std::filesystem::path& carpeta) {
  return abrir(configuracion_motor(carpeta));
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
