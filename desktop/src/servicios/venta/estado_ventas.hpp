#pragma once
// `EstadoVentas`: what the sale commands keep between calls: the charge's
// idempotency keys. One per process, held by `AppState::ventas` and handed by
// the sale commands to their services.
//
// Thread safety: `idempotencia` has its own mutex, held for a whole charge
// and taken before the store mutex, never after it.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace velmora {

// The charge's idempotency keys: key text -> (Unix seconds when the sale was
// recorded, the sale's id).
struct Idempotencia {
  std::mutex mutex;
  std::map<std::string, std::pair<std::int64_t, std::string>> claves;
};

struct EstadoVentas {
  Idempotencia idempotencia;
};

}  // namespace velmora
