#pragma once
// The free space a restore needs on the store's disk, and the free space a
// folder's file system has.
//
// A restore writes on the store's disk, besides the copy of the store it
// keeps (written before, wherever the backup folder is): the previous-trees
// file, as large as that copy (the store as it stands, db/restauracion.hpp),
// and the engine's log of every tree write, which grows by up to
// `kFactorLogRestauracion` times the backup's size while the trees are
// replaced (each entry is logged with its key, its value and the engine's
// framing, and the trees' pages are logged again as they change; the space
// of what they replace comes back only after the restore; a restore of a
// shop of 200 and of 2,000 sales over another as large logged 3.0 and 3.4
// times the backup). So it needs
//
//   copia + kFactorLogRestauracion × respaldo + kMargenRestauracion
//
// bytes free, and it is refused before anything changes when the disk has
// less, naming how much is missing.
//
// Thread safety: `espacio_libre` may be called from any thread; installing a
// fixed answer (`EspacioLibreFijo`) is for tests and must not race with it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "json/ui_error.hpp"

namespace velmora {

inline constexpr std::uint64_t kFactorLogRestauracion = 4;
inline constexpr std::uint64_t kMargenRestauracion = 1 << 20;

// The bytes an unprivileged writer may still use on the file system that
// holds `carpeta` (statvfs's f_bavail × f_frsize); none when it cannot be
// asked.
[[nodiscard]] std::optional<std::uint64_t> espacio_libre(const std::filesystem::path& carpeta);

// The bytes a restore of a backup of `respaldo` bytes needs free on the
// store's disk when the store's copy takes `copia` bytes (see above).
[[nodiscard]] std::uint64_t espacio_para_restaurar(std::uint64_t copia, std::uint64_t respaldo);

// Nothing, or "espacio insuficiente para restaurar" with how much the disk
// of `carpeta_almacen` has, how much is needed and how much is missing. A
// free space that cannot be asked refuses nothing (the restore's own writes
// then tell).
[[nodiscard]] std::expected<void, UIError> exigir_espacio_para_restaurar(
    const std::filesystem::path& carpeta_almacen, std::uint64_t copia, std::uint64_t respaldo);

// While it lives, `espacio_libre` answers `bytes` for every folder.
class EspacioLibreFijo {
 public:
  explicit EspacioLibreFijo(std::uint64_t bytes);
  ~EspacioLibreFijo();
  EspacioLibreFijo(const EspacioLibreFijo&) = delete;
  EspacioLibreFijo& operator=(const EspacioLibreFijo&) = delete;

 private:
  std::optional<std::uint64_t> anterior_;
};

inline constexpr std::string_view kMensajeEspacioRestaurar = "espacio insuficiente para restaurar";

}  // namespace velmora
