#pragma once
// The two ways a new rate is put in force, each with its three effects: the
// current rate in memory, a rate event appended to the store (tree
// `tasas_bcv`) and the cache file rewritten.
//
// - A rate fetched from the central bank's portal (`tomar_tasa_bcv`): memory
//   first, then the event, then the file. A current rate set by hand is kept
//   unless the fetch was forced; that check is made under the write lock, so
//   a manual rate set while a fetch was in flight is never overwritten by it.
// - A rate set by hand (`tomar_tasa_manual`): the event, memory, then the
//   file.
// The file is always written after the swap and from the rate in force at the
// moment of the write (`guardar_cache_tasa_vigente`), so it ends holding the
// current rate however two changes interleave: a fetch that ends after a
// manual rate never leaves its own value in the file.
// Every rate taken appends an event and rewrites the file, also when it
// equals the current one. The event and the file are best-effort: a store or
// file failure is dropped and changes nothing else (the rate in memory is the
// one the program works with; the file is only its copy for the next start).
//
// Thread safety: callable from any thread, at the same time as each other and
// as every reader of the rate. Each takes the rate's write lock only to swap
// the rate and the store mutex only for the insert, never both at once; the
// caller must hold neither. Two changes that finish close together are
// applied in the order in which they take the write lock.
#include <cstdint>
#include <string_view>

#include "models/decimal.hpp"
#include "tasa_bcv/servicio_tasa.hpp"
#include "tasa_bcv/tasa_info.hpp"

namespace velmora {

// Appends the event {valor, fecha_unix, fuente} through the service's store
// handle and drops the outcome. A service without store records nothing.
void registrar_evento_tasa(const ServicioTasa& servicio, const Decimal& valor,
                           std::int64_t fecha_unix, std::string_view fuente);

// Makes `valor`, fetched now, the current rate with source "BCV", unless a
// manual rate is in force and `forzar` is false: then nothing at all is
// written and the answer is the manual rate. The answer is `info_tasa` after
// the change, so its change in percent compares with the replaced rate. The
// caller has checked that the value is plausible.
[[nodiscard]] TasaInfo tomar_tasa_bcv(ServicioTasa& servicio, const Decimal& valor, bool forzar);

// Makes `valor`, set by hand now, the current rate with source "MANUAL",
// whatever rate was in force. The caller has checked that it is above zero.
[[nodiscard]] TasaInfo tomar_tasa_manual(ServicioTasa& servicio, const Decimal& valor);

}  // namespace velmora
