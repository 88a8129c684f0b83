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
// Thread safety: run on a thread of its own, once a store is open; it takes
// the store mutex twice for a moment each time and holds it for nothing else.
#include "db/base_datos.hpp"

namespace velmora {

// Whether the rows read here were taken. An engine error while reading is
// left for the first use to report; nothing is taken then.
bool leer_resumen_aparte(BaseDatos& base_datos, int intentos = 3);

}  // namespace velmora
