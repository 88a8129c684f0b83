#pragma once
// `llenar_en_pasos`: the loop of a fill of a structure that follows the sales
// (the history's blocks, the kept sales lists, the stored summary), one step
// at a time under the store mutex, letting it go between steps so that a
// charge waits at most for one step; and `paso_de_vaciado`, the steps that
// empty such a structure's trees before its rows go in.
//
// Thread safety: as the fills that use it, run on a thread of their own once
// a store is open; the mutex is held for one step at a time and for nothing
// else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <kovra/kovra.hpp>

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

// A fill whose rows come from the kept sales summary (the kept lists', the
// stored summary's), through `paso`, `filas_por_paso` entries a step. Before
// each step the summary is read apart (resumen_aparte.hpp) when a write
// around the store layer left it behind, which a step would otherwise read
// whole under the mutex; each round writes at least one step, a write
// around the store layer starts the fill again, and a store that keeps
// being written around gives up after `veces` times the summary's rows
// over `filas_por_paso` rounds, and 64 more.
Ledger::PasoResumen llenar_desde_resumen(BaseDatos& base_datos, std::size_t filas_por_paso,
                                         std::uint64_t veces,
                                         Ledger::PasoResumen (Ledger::*paso)(std::size_t) const);

// What one emptying step did to the trees of a fill.
enum class Vaciado {
  Quedan,       // entries went, and more may be left
  Vacios,       // every tree is empty: the rows may go in
  Ilegible,     // an entry could not be read; nothing went
  SinEscribir,  // the batch failed; nothing went
};

// Removes the first `filas` entries of `arboles`, tree after tree, whatever
// they are, in one batch. The store layer writes no row of the fill while its
// trees are emptied, so nothing removed was right.
Vaciado vaciar_arboles(const kovra::Db& db, std::span<const kovra::Tree* const> arboles,
                       std::size_t filas);

// The emptying steps of a fill whose state `estado` goes `Incompleto`,
// `Vaciando`, `Escribiendo`: while it empties, one step of `vaciar_arboles`
// answered as `Paso` (`Sigue` or `Imposible`), and once the trees are empty
// `Escribiendo` and `empezar()`, which sets out where the writing starts; a
// failed batch puts it back to `Incompleto`. Nothing when the fill is
// writing already: its own step follows.
template <class Paso, class Estado, class Empezar>
std::optional<Paso> paso_de_vaciado(const kovra::Db& db,
                                    std::span<const kovra::Tree* const> arboles, std::size_t filas,
                                    Estado& estado, Empezar&& empezar) {
  if (estado == Estado::Incompleto) estado = Estado::Vaciando;
  if (estado != Estado::Vaciando) return std::nullopt;
  switch (vaciar_arboles(db, arboles, filas)) {
    case Vaciado::Ilegible:
      return Paso::Imposible;
    case Vaciado::SinEscribir:
      estado = Estado::Incompleto;
      return Paso::Imposible;
    case Vaciado::Vacios:
      // From here the store layer writes the rows of every sale it writes.
      estado = Estado::Escribiendo;
      empezar();
      break;
    case Vaciado::Quedan:
      break;
  }
  return Paso::Sigue;
}

}  // namespace velmora
