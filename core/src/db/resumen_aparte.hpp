#pragma once
// `leer_resumen_aparte`: the sales summary of a store read whole on the
// calling thread while the store mutex is free for every command, then handed
// to the store, so that the first list or search after a start finds it
// current instead of reading every sale on the window's thread (about a
// second at 100,000 sales, most of it the engine's first read of `ventas`).
//
// What must hold: the rows handed over are those of the tree as it is when
// they are taken. The write count is read under the store mutex, where no
// store operation is half done, and the rows are taken under it again only
// while the count has not moved; a write in between (a charge during the
// reading) discards them and the reading starts again, at most `intentos`
// times. A command that needs the summary before it is handed over reads it
// itself, as it would without this; the summary then declines the second
// copy. The tree is held under `Ledger::retener_lectura_aparte` while it is
// read, so that a reopen after a failed flush waits for it, and what was read
// before a reopen (of the old store, a refused batch perhaps among it) is
// never handed over.
//
// When the store keeps a complete copy of the summary (resumen_guardado.hpp),
// that copy is what is read apart, with no sale decoded; one this program
// cannot read is dropped and the sales are read instead.
//
// `llenar_resumen_guardado` then fills that copy when it is not complete:
// one step at a time under the store mutex (`Ledger::paso_resumen_guardado`),
// letting it go between steps so that a charge waits at most for one step;
// a summary left behind by a write around the store layer is read apart
// again before the next step rather than whole under the mutex.
//
// Thread safety: run on a thread of its own, once a store is open; it takes
// the store mutex for a moment at a time and holds it for nothing else.
#include <cstddef>

#include "db/base_datos.hpp"

namespace velmora {

// Whether the rows read here were taken. An engine error while reading is
// left for the first use to report; nothing is taken then.
bool leer_resumen_aparte(BaseDatos& base_datos, int intentos = 3);

// The copy filled, `filas_por_paso` entries a step; the last step's answer
// (`Completo` also when it already was; `Imposible` for a read-only store,
// an engine failure, or writes around the store layer that keep starting it
// again).
Ledger::PasoResumen llenar_resumen_guardado(BaseDatos& base_datos,
                                            std::size_t filas_por_paso = 2000);

}  // namespace velmora
