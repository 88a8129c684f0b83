/*
 * Keeps the type-erased half of the store, where one mutex guards the map for both registering and
 * lookup.
 */
#include "shell/estado_gestionado.hpp"

namespace velmora {

bool EstadoGestionado::gestionar_tipo(std::type_index tipo, std::shared_ptr<void> valor) {
  std::lock_guard<std::mutex> guardia(mutex_);
  // try_emplace leaves an existing entry untouched, and its flag tells whether this value went in.
  return valores_.try_emplace(tipo, std::move(valor)).second;
}

void* EstadoGestionado::obtener_tipo(std::type_index tipo) const {
  std::lock_guard<std::mutex> guardia(mutex_);
  auto it = valores_.find(tipo);
  return it == valores_.end() ? nullptr : it->second.get();
}

}  // namespace velmora
