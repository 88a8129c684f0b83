#pragma once
// The replacement of the store's trees by a backup file, all or nothing, with
// neither the backup nor the store's previous contents held in memory:
//
//   1. the file is read once and verified whole (`recorrer_archivo_respaldo`);
//      a file that fails changes nothing;
//   2. the fifteen trees as they are go to the previous-trees file beside the
//      store (`ruta_previa_restauracion`), written whole under a temporary
//      name, synced and renamed, so that it exists only complete;
//   3. the file is read a second time: each section's tree is emptied and
//      refilled as its entries arrive, and the store is flushed; the second
//      read must give the checksum of the first;
//   4. the previous-trees file is removed (and its folder synced).
//
// When a step of 3 fails, the trees are refilled from the previous-trees file
// and the store flushed before the first failure is returned. When the
// process ends during 3 (a crash, a kill, a power loss), the previous-trees
// file is still there: the next open of the store puts it back before anything
// else reads the store (`deshacer_restauracion_interrumpida`). A store is
// never left as a mix of two.
//
// The engine steps go through `ArbolesRestauracion` so that a test can make
// one of them fail, or stop the process, at a chosen point; the program uses
// `ArbolesMotor`.
//
// Thread safety: an `ArbolesMotor` is used by one thread at a time; callers
// hold the store mutex for the whole replacement.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <kovra/kovra.hpp>

#include "db/respaldo_escritor.hpp"
#include "db/respaldo_lector.hpp"
#include "models/errores.hpp"

namespace velmora {

class ArbolesRestauracion {
 public:
  virtual ~ArbolesRestauracion() = default;
  // Every entry of the tree in ascending key order; an entry that cannot be
  // read is an error (nothing may be left out of what a rollback puts back).
  [[nodiscard]] virtual std::expected<void, DbError> recorrer(
      std::string_view arbol, const VisitaEntradaRespaldo& visita) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> vaciar(std::string_view arbol) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> insertar(
      std::string_view arbol, std::span<const std::uint8_t> clave,
      std::span<const std::uint8_t> valor) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> flush() = 0;
};

// The steps on the engine's trees; failures are `Almacenamiento`.
class ArbolesMotor final : public ArbolesRestauracion {
 public:
  explicit ArbolesMotor(kovra::Db db) : db_(std::move(db)) {}
  [[nodiscard]] std::expected<void, DbError> recorrer(
      std::string_view arbol, const VisitaEntradaRespaldo& visita) override;
  [[nodiscard]] std::expected<void, DbError> vaciar(std::string_view arbol) override;
  [[nodiscard]] std::expected<void, DbError> insertar(std::string_view arbol,
                                                      std::span<const std::uint8_t> clave,
                                                      std::span<const std::uint8_t> valor) override;
  [[nodiscard]] std::expected<void, DbError> flush() override;

 private:
  kovra::Db db_;
};

// The previous-trees file of the store in folder `carpeta`: beside it, named
// after it (`<carpeta>.antes-de-restaurar`).
[[nodiscard]] std::filesystem::path ruta_previa_restauracion(const std::filesystem::path& carpeta);

// Replaces the fifteen trees with the backup at `ruta` (steps above); the
// result is the backup's trailer. Refusals of the file are those of
// `leer_archivo_respaldo`; engine failures are `Almacenamiento`; a file that
// changed between its two reads is refused with kRespaldoCambio.
[[nodiscard]] std::expected<BackupMetadata, DbError> restaurar_archivo(
    ArbolesRestauracion& arboles, const std::string& ruta, const std::filesystem::path& previa,
    const OtraFormaProducto& otra_forma = {});

// At open: when `previa` exists, a restore was cut short; the trees are
// refilled from it, the store flushed and the file removed. False when there
// was nothing to undo. An error leaves the file where it is (the next open
// tries again).
[[nodiscard]] std::expected<bool, DbError> deshacer_restauracion_interrumpida(
    ArbolesRestauracion& arboles, const std::filesystem::path& previa);

inline constexpr std::string_view kRespaldoCambio =
    "io error: El backup cambió mientras se restauraba";

}  // namespace velmora
