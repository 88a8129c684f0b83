#pragma once
// A backup file of the whole store written while the store keeps working:
// nobody's writes wait for it, and the file still holds one state of the
// store, never a sale in one tree and not in another.
//
// The engine's scans are not snapshots, so the file is checked instead of the
// store being stopped: the fifteen trees' write counts are read before the
// first walk and again at the end of the last one, before the file is
// renamed into place. Equal counts mean no key changed in between, so the
// file is the store as it stood at both readings; a count that moved fails
// the attempt (`kRespaldoAlcanzado`, nothing at the target changed) and the
// caller tries again or writes under the store mutex.
//
// Thread safety: free functions over the engine handle, callable from any
// thread without the store mutex (the engine takes concurrent readers and
// writers); concurrent calls must write different targets.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <kovra/kovra.hpp>

#include "db/arboles.hpp"
#include "models/backup.hpp"
#include "models/errores.hpp"

namespace velmora {

// The write count of each of the fifteen trees, in the order of `kArboles`.
using CuentasArboles = std::array<std::uint64_t, kNumArboles>;

[[nodiscard]] std::expected<CuentasArboles, DbError> cuentas_de_escritura(const kovra::Db& db);

// The text of the `Io` error of an attempt that met a write.
inline constexpr std::string_view kRespaldoAlcanzado =
    "el almacén cambió mientras se respaldaba";
[[nodiscard]] bool es_respaldo_alcanzado(const DbError& error);

// Called as the export starts on each tree, with its name (a test holds the
// export there).
using AvisoArbolRespaldo = std::function<void(std::string_view arbol)>;

struct RespaldoCoherente {
  BackupMetadata metadata;
  // The counts the file's content belongs to: while the store's counts still
  // equal them, the file is the store as it stands.
  CuentasArboles cuentas{};
};

// One attempt: the whole store to a backup file at `ruta`
// (`escribir_archivo_respaldo`), refused with `kRespaldoAlcanzado` when any
// tree was written during it (also when the write failed because of it).
[[nodiscard]] std::expected<RespaldoCoherente, DbError> escribir_respaldo_coherente(
    const kovra::Db& db, const std::string& ruta, const AvisoArbolRespaldo& aviso = {});

}  // namespace velmora
