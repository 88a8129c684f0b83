#pragma once
// `PresupuestoCpu`: a bound on the processor time that one piece of work of
// the calling thread may take, measured on a clock of that thread's own CPU
// time (by default CLOCK_THREAD_CPUTIME_ID), so that time the thread spends
// waiting or preempted does not count against it.
//
// The clock is read when the budget is made and whenever `restante` or
// `agotado` is asked; once spent, a budget stays spent even if the clock were
// to read less later.
//
// Thread safety: a budget belongs to the thread that made it; its clock must
// be that thread's.
#include <chrono>

namespace velmora {

class PresupuestoCpu {
 public:
  using Reloj = std::chrono::nanoseconds (*)();

  // The CPU time the calling thread has used so far.
  [[nodiscard]] static std::chrono::nanoseconds reloj_del_hilo();

  explicit PresupuestoCpu(std::chrono::nanoseconds limite, Reloj reloj = &reloj_del_hilo);

  // What is left of the budget now; zero once it is spent.
  [[nodiscard]] std::chrono::nanoseconds restante() const;
  [[nodiscard]] bool agotado() const { return restante() == std::chrono::nanoseconds::zero(); }

 private:
  Reloj reloj_;
  std::chrono::nanoseconds fin_;
  mutable bool agotado_ = false;
};

}  // namespace velmora
