/*
 * Clamps the clock seam's reading at the epoch before `duration_cast` drops the fraction of a
 * second.
 */
#include "models/tiempo_unix.hpp"

#include <chrono>

#include "models/reloj.hpp"

namespace velmora {

std::int64_t ahora_unix() {
  const auto desde_1970 = reloj_ahora().time_since_epoch();
  if (desde_1970.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(desde_1970).count();
}

}  // namespace velmora
