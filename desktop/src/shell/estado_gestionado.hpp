#pragma once
// `EstadoGestionado`: the shell's store of application state by type. The
// set-up registers each value once (the one `AppState`); any command, on any
// thread, then finds it by its type. The values live as long as the store,
// which the shell keeps for the whole process, so a found pointer stays valid.
//
// A lookup that finds nothing is answered by the command frame with its own
// refusal (`texto_estado_no_gestionado`, comandos/despacho.hpp).
//
// Thread safety: safe from any thread; registering and looking up take the
// store's own lock only for the step itself.
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace velmora {

class EstadoGestionado {
 public:
  EstadoGestionado() = default;
  EstadoGestionado(const EstadoGestionado&) = delete;
  EstadoGestionado& operator=(const EstadoGestionado&) = delete;

  // Registers `valor` under its type. False, and `valor` not kept, when a value
  // of that type is already registered: the first one stays.
  template <class T>
  bool gestionar(std::shared_ptr<T> valor) {
    return gestionar_tipo(std::type_index(typeid(T)), std::move(valor));
  }

  // The value registered under `T`, or nullptr.
  template <class T>
  [[nodiscard]] T* obtener() const {
    return static_cast<T*>(obtener_tipo(std::type_index(typeid(T))));
  }

 private:
  bool gestionar_tipo(std::type_index tipo, std::shared_ptr<void> valor);
  [[nodiscard]] void* obtener_tipo(std::type_index tipo) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> valores_;
};

}  // namespace velmora
