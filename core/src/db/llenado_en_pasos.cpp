/*
 * Runs the fills that take their rows from the sales summary, with a bound on their rounds, and
 * empties a fill's trees one bounded batch at a time.
 */
#include "db/llenado_en_pasos.hpp"

#include <cstdint>
#include <utility>

#include "db/resumen_aparte.hpp"

namespace velmora {

Ledger::PasoResumen llenar_desde_resumen(BaseDatos& base_datos, std::size_t filas_por_paso,
                                         std::uint64_t veces,
                                         Ledger::PasoResumen (Ledger::*paso)(std::size_t) const) {
  return llenar_en_pasos(
      base_datos,
      [&] {
        if (!base_datos.bloquear()->resumen_al_dia()) (void)leer_resumen_aparte(base_datos);
      },
      [&](const Ledger& ledger) { return (ledger.*paso)(filas_por_paso); },
      [&](const Ledger& ledger, std::uint64_t pasos) {
        auto resumen = ledger.resumen_ventas();
        const std::uint64_t filas = resumen ? (*resumen)->filas() : 0;
        // With `veces` 2, 1000 rows and 100 a step: 2 * 1000 / 100 + 64 = 84. An unreadable
        // summary counts as 0 rows, which leaves 64.
        return pasos <= veces * filas / filas_por_paso + 64;
      });
}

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
  // A full batch answers `Quedan` even if it took the last entry; the next call then finds nothing
  // and answers `Vacios`.
  return n < filas ? Vaciado::Vacios : Vaciado::Quedan;
}

}  // namespace velmora
