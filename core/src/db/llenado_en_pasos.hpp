#pragma once
// `llenar_en_pasos`: the loop of a fill of a structure that follows the sales
// (the history's blocks, the kept sales lists), one step at a time under the
// store mutex, letting it go between steps so that a charge waits at most for
// one step.
//
// Thread safety: as the fills that use it, run on a thread of their own once
// a store is open; the mutex is held for one step at a time and for nothing
// else.
#include <cstdint>

#include "db/base_datos.hpp"

namespace velmora {

// `antes()` with the mutex let go, then `paso(ledger)` with it held, step
// after step, until a step answers other than `Sigue`: that answer. After
// the step numbered `pasos` (from 0) `seguir(ledger, pasos)`, still under the
// mutex, says whether another may follow; when not, `Imposible` (a store
// written around the store layer again and again, which starts a fill anew).
template <class Antes, class Paso, class Seguir>
Ledger::PasoResumen llenar_en_pasos(BaseDatos& base_datos, Antes&& antes, Paso&& paso,
                                    Seguir&& seguir) {
  for (std::uint64_t pasos = 0;; ++pasos) {
    antes();
    const BaseDatos::Acceso acceso = base_datos.bloquear();
    const Ledger::PasoResumen r = paso(*acceso);
    if (r != Ledger::PasoResumen::Sigue) return r;
    if (!seguir(*acceso, pasos)) return Ledger::PasoResumen::Imposible;
  }
}

}  // namespace velmora
