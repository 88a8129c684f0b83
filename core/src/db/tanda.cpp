/*
 * Keeps one ordered map of pending changes per tree. Writes and removals both go through `poner`,
 * which replaces an earlier change of the same key, so a key is held and counted once.
 */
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
  // One descent of the map, for the key's place whether it is there or not.
  const auto it = c.lower_bound(clave);
  if (it != c.end() && !c.key_comp()(clave, it->first)) {
    it->second = std::move(valor);
    return;
  }
  // The key is copied only here, when it is new; `it` is the first greater key, the exact hint for
  // the insertion.
  c.emplace_hint(it, Bytes(clave.begin(), clave.end()), std::move(valor));
}

const std::optional<Bytes>* Tanda::pendiente(Arbol arbol,
                                             std::span<const std::uint8_t> clave) const {
  const Cambios& c = cambios(arbol);
  const auto it = c.find(clave);
  // Points into the map: a later write of the key changes what it shows.
  return it == c.end() ? nullptr : &it->second;
}

std::size_t Tanda::escrituras() const {
  std::size_t n = 0;
  for (const Cambios& c : cambios_) n += c.size();
  return n;
}

}  // namespace velmora
