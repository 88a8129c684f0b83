// The store opened from its folder, as at a start: a restore cut short by a
// crash is undone before the handle is made, so that nothing reads a store
// left half restored.
#include "db/ledger.hpp"
#include "db/restauracion.hpp"

namespace velmora {

// Kept apart from the other operations: only the program's start and the tests
// that open a store reach the engine's open sequence.
// The screens read what they show (the kept lists, the history's blocks, the
// newest records) and whole-store reads pass the cache by, so the pages worth
// keeping are a small part of a shop of years, and the engine's own default
// (1 GiB) alone took the process of a shop of ten years past 512 MiB. A
// store whose pages fit in the budget stays whole in memory as before.
const std::uint64_t Ledger::kCacheMotor = std::uint64_t{128} << 20;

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
