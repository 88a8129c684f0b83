#pragma once
// `AppState`: the one shared application state that every command receives.
//
// Thread safety: `AppState` is built once at start-up and lives as long as
// the process; its members are shared handles safe to use from any thread.
// The store is reached through `BaseDatos` (db/base_datos.hpp), whose mutex a
// command takes for each step that reads or writes records and lets go
// between steps.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/base_datos.hpp"
#include "servicios/filas_deuda.hpp"

namespace velmora {

// The rate service (tasa_bcv/servicio_tasa.hpp), which sits above the
// services: they hold its handle here and never call it.
class ServicioTasa;

// The charge's idempotency keys: key text -> (Unix seconds when the sale was
// recorded, the sale's id). Held for the whole charge; taken before the store
// mutex, never after it.
struct Idempotencia {
  std::mutex mutex;
  std::map<std::string, std::pair<std::int64_t, std::string>> claves;
};

// Every debt row of the store as the debt search last built them: valid
// while `generacion` equals `GENERACION_DEUDAS`. The rows are shared read-only
// with the searches that use them, so a hit copies nothing and a later
// replacement does not disturb a search in progress.
// What must hold: `filas[i]` is the row of the sales summary's row stamped
// `sellos[i]` (`VentaResumida::sello`, never given twice in the process), so
// that a search after the generation moved takes again, without building
// it, the row of every record whose stamp it still finds.
struct CacheDeudas {
  std::uint64_t generacion = 0;
  std::shared_ptr<const std::vector<FilaDeuda>> filas;
  std::shared_ptr<const std::vector<std::uint64_t>> sellos;
};

struct CacheDeudasCompartida {
  std::mutex mutex;
  std::optional<CacheDeudas> cache;
};

// The five handles, each shared with whatever else holds it (the rate service
// holds the store, the watchdog holds `ultimo`). The last three start as the
// set-up leaves them: no keys, no heartbeat (0), no cached debts.
struct AppState {
  std::shared_ptr<BaseDatos> base_datos;
  std::shared_ptr<ServicioTasa> servicio_tasa;
  std::shared_ptr<Idempotencia> idempotencia = std::make_shared<Idempotencia>();
  // Unix seconds of the page's last heartbeat, 0 before the first; read and
  // written with single atomic operations and no lock.
  std::shared_ptr<std::atomic<std::int64_t>> ultimo =
      std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<CacheDeudasCompartida> cache_deudas = std::make_shared<CacheDeudasCompartida>();
};

}  // namespace velmora
