/*
 * Fixes an end point on the clock at construction and answers each query by comparing a fresh
 * reading with it, until a latch makes further readings unnecessary.
 */
#include "tasa_bcv/presupuesto_cpu.hpp"

#include <ctime>

#include "models/fallo_interno.hpp"

namespace velmora {

std::chrono::nanoseconds PresupuestoCpu::reloj_del_hilo() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) {
    fallo_interno("sin reloj de CPU del hilo");
  }
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

PresupuestoCpu::PresupuestoCpu(std::chrono::nanoseconds limite, Reloj reloj)
    : reloj_(reloj), fin_(reloj() + limite) {
  if (limite <= std::chrono::nanoseconds::zero()) agotado_ = true;
}

std::chrono::nanoseconds PresupuestoCpu::restante() const {
  if (agotado_) return std::chrono::nanoseconds::zero();
  const auto ahora = reloj_();
  // Meeting the end exactly counts as spent, so the difference returned below is above zero.
  if (ahora >= fin_) {
    agotado_ = true;
    return std::chrono::nanoseconds::zero();
  }
  return fin_ - ahora;
}

}  // namespace velmora
