#pragma once
// `llenar_indices_ventas`: the store's kept sales lists (indices_ventas.hpp)
// made when they are not complete (an older store, a restore, a drop), one
// step at a time under the store mutex (`Ledger::paso_indices`), letting it go
// between steps so that a charge waits at most for one step. The steps walk
// the sales summary, which is read apart from the mutex first
// (resumen_aparte.hpp) when it is behind the sales; a store whose lists are
// complete reads nothing here.
//
// Thread safety: run on a thread of its own, once a store is open; it takes
// the store mutex for a moment at a time and holds it for nothing else.
#include <cstddef>

#include "db/base_datos.hpp"

namespace velmora {

// The last step's answer (`Completo` also when they already were;
// `Imposible` for a read-only store, an engine failure, or writes around the
// store layer that keep starting it again).
Ledger::PasoResumen llenar_indices_ventas(BaseDatos& base_datos,
                                          std::size_t filas_por_paso = 2000);

}  // namespace velmora
