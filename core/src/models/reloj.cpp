/*
 * Keeps one process-wide pointer to the clock in force, where null means the system clock.
 */
#include "models/reloj.hpp"

#include <atomic>

namespace velmora {
namespace {
std::atomic<const Reloj*> reloj_instalado{nullptr};
}  // namespace

Instante reloj_ahora() {
  // One load serves both the null test and the call, so they see the same pointer.
  const Reloj* r = reloj_instalado.load(std::memory_order_acquire);
  return r != nullptr ? r->ahora() : std::chrono::system_clock::now();
}

const Reloj* instalar_reloj(const Reloj* reloj) {
  return reloj_instalado.exchange(reloj, std::memory_order_acq_rel);
}

RelojFijo::RelojFijo(std::int64_t unix_segundos)
    : instante_(std::chrono::system_clock::time_point(std::chrono::seconds(unix_segundos))),
      anterior_(instalar_reloj(this)) {}

// Fixed clocks that overlap must end in reverse order of creation, or an ended one could be
// reinstalled.
RelojFijo::~RelojFijo() { instalar_reloj(anterior_); }

void RelojFijo::fijar(std::int64_t unix_segundos) {
  instante_ = std::chrono::system_clock::time_point(std::chrono::seconds(unix_segundos));
}

}  // namespace velmora
