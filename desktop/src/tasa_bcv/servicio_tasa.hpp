#pragma once
// `ServicioTasa`: the exchange-rate service: the program's one current
// dollar-to-bolivar rate behind a reader-writer lock, with what the rate's
// writers need beside it (the cache file's path, the HTTP client, the store
// handle), and `info_tasa`, the read that every command needing the rate goes
// through.
//
// Thread safety: one instance per process, shared by the application state and
// the rate tasks. `ruta_cache`, `cliente_http` and `base_datos` are set when
// the service is built and never change, so they are read without a lock.
// `info_tasa` takes the read lock for its whole run and no other lock; a
// writer (`bloquear_tasa_escritura`) holds the write lock only while it swaps
// the current rate. The rate lock is never held together with another lock:
// a caller must not hold the store mutex while it takes it, nor take the store
// mutex while it holds it. Any fault ends the process, so the lock is never
// left by a failed holder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "models/decimal.hpp"
#include "tasa_bcv/tasa_info.hpp"

namespace velmora {

class BaseDatos;    // db/base_datos.hpp
class ClienteHttp;  // the program's one HTTP client, built at start-up

// The current rate.
struct TasaActual {
  std::string fuente;  // "BCV", "MANUAL" or the source read back at start-up
  Decimal valor;       // bolivars per dollar, at the scale it arrived with
  std::int64_t fecha_unix = 0;
  std::optional<Decimal> anterior;  // the rate this one replaced; none at start-up

  friend bool operator==(const TasaActual&, const TasaActual&) = default;
};

// True when the rate was set by hand: its source reads "MANUAL", ASCII case
// ignored (a cache file edited by hand may say "manual"). Only a forced fetch
// replaces such a rate.
[[nodiscard]] bool es_tasa_manual(const TasaActual& tasa);

// Makes {fuente, valor, fecha_unix} the current rate; the value of the rate it
// replaces, whatever that rate's source, becomes its `anterior` (none when
// there was no current rate). The caller holds the write lock.
void reemplazar_tasa(std::optional<TasaActual>& vigente, std::string fuente, Decimal valor,
                     std::int64_t fecha_unix);

// ((valor - anterior) / anterior) x 100 in exact decimal arithmetic; a quotient
// rounded at its last place loses the trailing zeros of the places it added, and
// the product drops digits from the end only where it would not fit. Fails when
// `anterior` is zero or a step leaves the decimal range (1e-27, then 40).
[[nodiscard]] std::expected<Decimal, ErrorDecimal> variacion_porcentual(const Decimal& valor,
                                                                      const Decimal& anterior);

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
  // A service with only a rate: no cache file, no client, no store. Its
  // writers keep the rate in memory only (tests of the rate alone).
  ServicioTasa() = default;
  explicit ServicioTasa(std::optional<TasaActual> inicial) : vigente_(std::move(inicial)) {}
  // The service of the running program (the set-up builds it once).
  ServicioTasa(std::filesystem::path ruta_cache, std::shared_ptr<ClienteHttp> cliente_http,
               std::shared_ptr<BaseDatos> base_datos, std::optional<TasaActual> inicial)
      : ruta_cache_(std::move(ruta_cache)),
        cliente_http_(std::move(cliente_http)),
        base_datos_(std::move(base_datos)),
        vigente_(std::move(inicial)) {}
  ServicioTasa(const ServicioTasa&) = delete;
  ServicioTasa& operator=(const ServicioTasa&) = delete;

  // The cache file "tasa_bcv_cache.json" beside the store folder; empty when
  // the service has none.
  [[nodiscard]] const std::filesystem::path& ruta_cache() const { return ruta_cache_; }
  [[nodiscard]] const std::shared_ptr<ClienteHttp>& cliente_http() const { return cliente_http_; }
  // The same store handle as the application state's; null when the service
  // has no store.
  [[nodiscard]] const std::shared_ptr<BaseDatos>& base_datos() const { return base_datos_; }

  // Waits while readers or a writer hold the lock; released when the guard is
  // destroyed (`liberar_tasa_escritura`).
  [[nodiscard]] EscrituraTasa bloquear_tasa_escritura() { return EscrituraTasa(mutex_, vigente_); }

  // Under the read lock: whether a current rate exists and was set by hand.
  [[nodiscard]] bool tasa_manual_en_vigor() const;
  // Under the read lock: a copy of the current rate.
  [[nodiscard]] std::optional<TasaActual> tasa_vigente() const;

 private:
  friend TasaInfo info_tasa(const ServicioTasa& servicio);

  const std::filesystem::path ruta_cache_;
  const std::shared_ptr<ClienteHttp> cliente_http_;
  const std::shared_ptr<BaseDatos> base_datos_;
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
