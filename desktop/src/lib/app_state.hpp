#pragma once
// `AppState`: the one shared application state that every command receives,
// and `BaseDatos`, the shop's store handle behind the store mutex.
//
// Thread safety: `AppState` is built once at start-up and lives as long as
// the process; its members are shared handles safe to use from any thread.
// The `Ledger` inside `BaseDatos` is reached only through an `Acceso`, which
// holds the store mutex while it lives: a command takes it for each step that
// reads or writes records and lets it go between steps. The store mutex is
// never held while the rate service's lock is taken.
//
// A mutex whose holder failed cannot happen here: every fault ends the
// process and no code holding the store mutex throws. The texts such a lock
// would answer are kept beside the error conversions.
#include <memory>
#include <mutex>
#include <utility>

#include "db/ledger.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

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

  // Waits for the store mutex.
  [[nodiscard]] Acceso bloquear() { return Acceso(mutex_, ledger_); }

 private:
  std::mutex mutex_;
  Ledger ledger_;
};

struct AppState {
  std::shared_ptr<BaseDatos> base_datos;
  std::shared_ptr<ServicioTasa> servicio_tasa;
};

}  // namespace velmora
