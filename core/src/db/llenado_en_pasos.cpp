#include "db/llenado_en_pasos.hpp"

#include <utility>

namespace velmora {

Vaciado vaciar_arboles(const kovra::Db& db, std::span<const kovra::Tree* const> arboles,
                       std::size_t filas) {
  kovra::Batch lote;
  std::size_t n = 0;
  for (const kovra::Tree* t : arboles) {
    kovra::Iter it = t->iter();
    while (n < filas) {
      auto e = it.next_view();
      if (!e) break;
      if (!e->has_value()) return Vaciado::Ilegible;
      lote.remove(*t, (*e)->key);
      ++n;
    }
  }
  if (n > 0 && !db.apply_batch(std::move(lote))) return Vaciado::SinEscribir;
  return n < filas ? Vaciado::Vacios : Vaciado::Quedan;
}

}  // namespace velmora
