#pragma once
// `BaseDatos`: the shop's store handle, the one `Ledger` of the process behind
// the store mutex.
//
// Thread safety: shared by every holder of the handle (the application state,
// the rate service). The `Ledger` is reached only through an `Acceso`, which
// holds the store mutex while it lives: a caller takes it for each step that
// reads or writes records and lets it go between steps. The store mutex is
// never held while the rate service's lock is taken.
//
// A mutex whose holder failed cannot happen here: every fault ends the
// process and no code holding the store mutex throws. The texts such a lock
// would answer are kept beside the error conversions.
#include <mutex>
#include <utility>

#include "db/ledger.hpp"

namespace velmora {

class BaseDatos {
 public:
  // Exclusive use of the store while alive.
  class Acceso {
   public:
    Ledger& operator*() const { return *ledger_; }
    Ledger* operator->() const { return ledger_; }

   private:
    friend class BaseDatos;
    Acceso(std::mutex& mutex, Ledger& ledger) : guardia_(mutex), ledger_(&ledger) {}

    std::unique_lock<std::mutex> guardia_;
    Ledger* ledger_;
  };

  explicit BaseDatos(Ledger ledger) : ledger_(std::move(ledger)) {}
  BaseDatos(const BaseDatos&) = delete;
  BaseDatos& operator=(const BaseDatos&) = delete;

  // Waits for the store mutex. A store that stopped writing since the last
  // step is first opened again from its folder (`Ledger::volver_al_disco`),
  // so that the step reads what the disk holds.
  [[nodiscard]] Acceso bloquear() {
    Acceso acceso(mutex_, ledger_);
    ledger_.volver_al_disco();
    return acceso;
  }

 private:
  std::mutex mutex_;
  Ledger ledger_;
};

}  // namespace velmora
