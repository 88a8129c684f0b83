#pragma once
// `EstadoVentas`: what the sale commands keep between calls: the charge's
// idempotency keys and the sales list's kept tickets. One per process, held
// by `AppState::ventas` and handed by the sale commands to their services.
//
// Thread safety: `idempotencia` has its own mutex, held for a whole charge
// and taken before the store mutex, never after it; `textos` is guarded by
// the store mutex: used only while a `BaseDatos::Acceso` is held.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "servicios/venta/textos_ventas.hpp"

namespace velmora {

// The charge's idempotency keys: key text -> (Unix seconds when the sale was
// recorded, the sale's id).
struct Idempotencia {
  std::mutex mutex;
  std::map<std::string, std::pair<std::int64_t, std::string>> claves;
};

struct EstadoVentas {
  Idempotencia idempotencia;
  // The texts of the sales list's tickets (textos_ventas.hpp).
  TextosVentas textos;
};

}  // namespace velmora
