#pragma once
// `GENERACION_DEUDAS`: a process-wide counter of changes to the records that
// the debt search lists (customer accounts and debts). It starts at 0, is
// never stored, and only ever moves by an atomic increment of one: saving or
// voiding such a record, and starting a restore. The debt search keeps its
// rows together with the value they were built under and rebuilds them once
// the counter has moved.
//
// Thread safety: sequentially consistent atomic operations; any thread.
#include <atomic>
#include <cstdint>

namespace velmora {

inline std::atomic<std::uint64_t> GENERACION_DEUDAS{0};

inline void avanzar_generacion_deudas() {
  GENERACION_DEUDAS.fetch_add(1, std::memory_order_seq_cst);
}

[[nodiscard]] inline std::uint64_t generacion_deudas() {
  return GENERACION_DEUDAS.load(std::memory_order_seq_cst);
}

}  // namespace velmora
