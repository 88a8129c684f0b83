#pragma once
// `AppState`: the one shared application state that every command receives:
// the shared handles, and each command group's own state beside them.
//
// Thread safety: `AppState` is built once at start-up and lives as long as
// the process; its members are shared handles safe to use from any thread.
// The store is reached through `BaseDatos` (db/base_datos.hpp), whose mutex a
// command takes for each step that reads or writes records and lets go
// between steps.
#include <atomic>
#include <cstdint>
#include <memory>

#include "db/base_datos.hpp"
#include "servicios/cuentas/estado_cuentas.hpp"
#include "servicios/venta/estado_ventas.hpp"

namespace velmora {

// The rate service (tasa_bcv/servicio_tasa.hpp), which sits above the
// services: they hold its handle here and never call it.
class ServicioTasa;

// The shared handles, each shared with whatever else holds it (the rate
// service holds the store, the watchdog holds `ultimo`), and the state of each
// command group that keeps something between calls, which the group's
// commands hand to their services (a service takes the store and its group's
// state, never all of this). The last three start as the set-up leaves them:
// no heartbeat (0), no keys, no cached debts.
struct AppState {
  std::shared_ptr<BaseDatos> base_datos;
  std::shared_ptr<ServicioTasa> servicio_tasa;
  // Unix seconds of the page's last heartbeat, 0 before the first; read and
  // written with single atomic operations and no lock.
  std::shared_ptr<std::atomic<std::int64_t>> ultimo =
      std::make_shared<std::atomic<std::int64_t>>(0);
  // The sale commands' idempotency keys.
  std::shared_ptr<EstadoVentas> ventas = std::make_shared<EstadoVentas>();
  // The debt search's rows.
  std::shared_ptr<EstadoCuentas> cuentas = std::make_shared<EstadoCuentas>();
};

}  // namespace velmora
