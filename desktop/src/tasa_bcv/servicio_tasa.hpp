#pragma once
// `ServicioTasa`: the exchange-rate service's one current dollar-to-bolivar
// rate, behind a reader-writer lock, and `info_tasa`, the read that every
// command needing the rate goes through.
//
// Thread safety: one instance per process, shared by the application state and
// the rate tasks. `info_tasa` takes the read lock for its whole run and no
// other lock; a writer (`bloquear_tasa_escritura`) holds the write lock only
// while it swaps the current rate. The rate lock is never held together with
// another lock: a caller must not hold the store mutex while it takes it. Any
// fault ends the process, so the lock is never left by a failed holder.
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "models/decimal.hpp"
#include "tasa_bcv/tasa_info.hpp"

namespace velmora {

// The current rate.
struct TasaActual {
  std::string fuente;  // "BCV", "MANUAL" or the source read back at start-up
  Decimal valor;       // bolivars per dollar, at the scale it arrived with
  std::int64_t fecha_unix = 0;
  std::optional<Decimal> anterior;  // the rate this one replaced; none at start-up
};

class ServicioTasa;

// Exclusive access to the current rate while it is replaced.
class EscrituraTasa {
 public:
  std::optional<TasaActual>& vigente() { return vigente_; }

 private:
  friend class ServicioTasa;
  EscrituraTasa(std::shared_mutex& mutex, std::optional<TasaActual>& vigente)
      : guardia_(mutex), vigente_(vigente) {}

  std::unique_lock<std::shared_mutex> guardia_;
  std::optional<TasaActual>& vigente_;
};

class ServicioTasa {
 public:
  ServicioTasa() = default;
  explicit ServicioTasa(std::optional<TasaActual> inicial) : vigente_(std::move(inicial)) {}
  ServicioTasa(const ServicioTasa&) = delete;
  ServicioTasa& operator=(const ServicioTasa&) = delete;

  // Waits while readers or a writer hold the lock; released when the guard is
  // destroyed (`liberar_tasa_escritura`).
  [[nodiscard]] EscrituraTasa bloquear_tasa_escritura() { return EscrituraTasa(mutex_, vigente_); }

 private:
  friend TasaInfo info_tasa(const ServicioTasa& servicio);

  mutable std::shared_mutex mutex_;
  std::optional<TasaActual> vigente_;
};

// Releases the write lock taken by `bloquear_tasa_escritura`.
inline void liberar_tasa_escritura(EscrituraTasa guardia) {
  (void)guardia;
}

// The current rate as the page sees it. With no rate: valor 0, fechaUnix 0, no
// change, fuente "BCV". An empty source reads as "BCV". The change in percent
// is ((valor - anterior) / anterior) x 100 in exact decimal arithmetic, absent
// when there is no previous value, when it is zero, or when the computation
// leaves the decimal range (possible only for extreme manual rates).
[[nodiscard]] TasaInfo info_tasa(const ServicioTasa& servicio);

}  // namespace velmora
