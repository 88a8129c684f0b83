#pragma once
// `CacheTasa`: the record of the rate cache file "tasa_bcv_cache.json", which
// carries the last current rate across restarts (format: cache_tasa.md), its
// writer and its reader.
//
// The file is written after every change of the current rate and read once,
// at start-up. Its content is outside input: the reader refuses anything that
// is not exactly one such record with an error text and never fails harder
// than that; the caller then takes the start rate from the store.
//
// Thread safety: free functions. Writes of the file from several threads are
// serialised inside the writers, and each goes to a temporary file beside it
// that is synced and then renamed over it, so the file always holds one whole
// record, also for a reader in another process and after a crash.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/decimal.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

struct CacheTasa {
  Decimal valor;
  std::int64_t fecha_unix = 0;
  std::string fuente;  // "BCV" or "MANUAL" when written; any text when read

  friend bool operator==(const CacheTasa&, const CacheTasa&) = default;
};

// The file name, and where it lies: the store folder's path with its last
// component replaced ("/datos/velmora_db" -> "/datos/tasa_bcv_cache.json").
inline constexpr std::string_view kNombreCacheTasa = "tasa_bcv_cache.json";
[[nodiscard]] std::filesystem::path ruta_cache_tasa(const std::filesystem::path& ruta_almacen);

// The file's content: one compact JSON object {"valor","fecha_unix","fuente"}
// in this order, no white space, no line end.
[[nodiscard]] std::string serializar_cache_tasa(const CacheTasa& cache);

// Replaces the whole file with the record: written to "<file>.tmp", synced
// to disk and renamed over the file. Fails with the text of the file error,
// the old file then left as it was.
[[nodiscard]] std::expected<void, std::string> guardar_cache_tasa(const std::filesystem::path& ruta,
                                                                  const CacheTasa& cache);

// The same with the service's current rate as it is at the moment of the
// write (read under the rate's read lock while the writers are held off), so
// a writer that swapped an older rate can never leave that rate in the file
// after a newer one. Nothing is written without a current rate or a cache
// path. The caller holds neither the rate lock nor the store mutex.
[[nodiscard]] std::expected<void, std::string> guardar_cache_tasa_vigente(
    const ServicioTasa& servicio);

// The largest file the reader looks at. A file written by the program is
// under 100 bytes; anything past this limit is not a cache file.
inline constexpr std::uintmax_t kTamanoMaximoCacheTasa = 64 * 1024;

// Reads the record from JSON text: an object with "valor" (a JSON string of
// decimal text or scientific notation, or a JSON number, never through a
// double), "fecha_unix" (a JSON integer in the signed 64-bit range) and
// "fuente" (a JSON string), each exactly once, in any order; other members
// skipped; nothing but white space after the object. Refusals name the record
// "struct CacheTasa".
[[nodiscard]] std::expected<CacheTasa, std::string> leer_cache_tasa_json(std::string_view texto);

// Reads the file: missing, not a regular file, unreadable, larger than
// `kTamanoMaximoCacheTasa`, not UTF-8 or not a record as above are refused
// with a text saying why. Nothing is checked of the values: a rate of zero, a
// time of any sign and any source text are read as they are.
[[nodiscard]] std::expected<CacheTasa, std::string> leer_cache_tasa(
    const std::filesystem::path& ruta);

// The start rate of a usable file: its values, no previous rate.
[[nodiscard]] TasaActual tasa_de_cache(CacheTasa cache);

}  // namespace velmora
