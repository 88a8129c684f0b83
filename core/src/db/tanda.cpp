#include "db/tanda.hpp"

#include <utility>

namespace velmora {

void Tanda::escribir(Arbol arbol, std::span<const std::uint8_t> clave, Bytes valor) {
  poner(arbol, clave, std::move(valor));
}

void Tanda::quitar(Arbol arbol, std::span<const std::uint8_t> clave) {
  poner(arbol, clave, std::nullopt);
}

void Tanda::poner(Arbol arbol, std::span<const std::uint8_t> clave, std::optional<Bytes> valor) {
  Cambios& c = de(arbol);
  if (auto it = c.find(clave); it != c.end()) {
    it->second = std::move(valor);
    return;
  }
  c.emplace(Bytes(clave.begin(), clave.end()), std::move(valor));
}

const std::optional<Bytes>* Tanda::pendiente(Arbol arbol,
                                             std::span<const std::uint8_t> clave) const {
  const Cambios& c = cambios(arbol);
  const auto it = c.find(clave);
  return it == c.end() ? nullptr : &it->second;
}

std::size_t Tanda::escrituras() const {
  std::size_t n = 0;
  for (const Cambios& c : cambios_) n += c.size();
  return n;
}

}  // namespace velmora
