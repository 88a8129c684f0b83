#pragma once
// `EstadoGestionado`: the shell's store of application state by type. The
// set-up registers each value once (the one `AppState`); any command, on any
// thread, then finds it by its type. The values live as long as the store,
// which the shell keeps for the whole process, so a found pointer stays valid.
//
// A lookup that finds nothing is answered by the command frame with the refusal
// of `texto_estado_no_gestionado`, a plain text that names the state key and
// the command.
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

// "state not managed for field `{clave}` on command `{comando}`. You must call
// `.manage()` before using this command"
[[nodiscard]] std::string texto_estado_no_gestionado(std::string_view clave,
                                                     std::string_view comando);

// The registered `T` for the state parameter `clave` of `comando`, or the
// refusal text above.
template <class T>
[[nodiscard]] std::expected<T*, std::string> estado_de(const EstadoGestionado& estados,
                                                       std::string_view clave,
                                                       std::string_view comando) {
  if (T* valor = estados.obtener<T>()) return valor;
  return std::unexpected(texto_estado_no_gestionado(clave, comando));
}

}  // namespace velmora
