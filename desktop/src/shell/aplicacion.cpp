/*
 * Keeps the closing hooks under a mutex, runs them once, and words the set-up failure.
 */
#include "shell/aplicacion.hpp"

#include <utility>

namespace velmora {

void Aplicacion::al_terminar(std::function<void()> gancho) {
  std::lock_guard<std::mutex> guardia(mutex_terminar_);
  // A hook that arrives after closing has begun is dropped without being run.
  if (!terminada_) al_terminar_.push_back(std::move(gancho));
}

void Aplicacion::terminar() {
  std::vector<std::function<void()>> ganchos;
  {
    std::lock_guard<std::mutex> guardia(mutex_terminar_);
    if (terminada_) return;
    terminada_ = true;
    ganchos.swap(al_terminar_);
  }
  // The hooks run with the mutex released, so one may call al_terminar or terminar without
  // deadlock.
  for (auto& gancho : ganchos) gancho();
}

std::string texto_fallo_arranque(const ErrorArranque& error) {
  return "Failed to setup app: error encountered during setup hook: " + error.mostrar();
}

}  // namespace velmora
