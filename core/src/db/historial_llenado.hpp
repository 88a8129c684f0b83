#pragma once
// `llenar_historial_bloques`: the history's blocks (historial_bloques.hpp)
// filled when they are not complete (an older store, a restore, a write
// around the store layer), one step at a time under the store mutex
// (`Ledger::paso_historial_bloques`), letting it go between steps so that a
// charge waits at most for one step. Every search answers right meanwhile:
// until the blocks are complete it reads the sales summary instead.
//
// Thread safety: run on a thread of its own, once a store is open; it takes
// the store mutex for a moment at a time and holds it for nothing else.
#include <cstddef>
#include <cstdint>

#include "db/base_datos.hpp"

namespace velmora {

// The last step's answer (`Completo` also when they already were;
// `Imposible` for a read-only store, an engine failure, or writes around the
// store layer that keep starting it again, after `rondas_maximas` steps).
Ledger::PasoResumen llenar_historial_bloques(BaseDatos& base_datos,
                                             std::size_t filas_por_paso = 2000,
                                             std::uint64_t rondas_maximas = 1u << 20);

// The history's blocks, once complete, kept in memory ahead of the searches
// (`Ledger::paso_historial_en_memoria`), `bloques_por_paso` blocks read under
// the store mutex at a time, so that the first search reads none from the
// engine and a charge waits at most for one step. The last step's answer.
Ledger::PasoResumen llenar_historial_en_memoria(BaseDatos& base_datos,
                                                std::size_t bloques_por_paso = 64);

}  // namespace velmora
