#pragma once
// The replacement of the store's trees by a backup file, all or nothing, with
// neither the backup nor the store's previous contents held in memory:
//
//   1. the file is read once and verified whole (`recorrer_archivo_respaldo`),
//      on a thread of its own, while
//   2. the fifteen trees as they are go to the previous-trees file beside the
//      store (`ruta_previa_restauracion`), written whole under a temporary
//      name, synced and renamed, so that it exists only complete; a file
//      that fails 1, or that changed since 1 began (its identity, length or
//      times differ), changes nothing and the previous-trees file is removed;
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
// Thread safety: an `ArbolesMotor` is used by one thread at a time (the
// caller's: the verifying thread reads only the file, and `otra_forma` is
// called on it); callers hold the store mutex for the whole replacement.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // Empties the tree before `insertar` refills it. The emptying may be lazy:
  // what a next `vaciar`, `recorrer` or `flush` finds is the tree holding
  // exactly what `insertar` gave it since.
  [[nodiscard]] virtual std::expected<void, DbError> vaciar(std::string_view arbol) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> insertar(
      std::string_view arbol, std::span<const std::uint8_t> clave,
      std::span<const std::uint8_t> valor) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> flush() = 0;
  // Before the first tree is emptied or refilled: what the store derives
  // from the trees and keeps beside them (the sales summary's copy,
  // resumen_guardado.hpp) is marked as to be made again, durably, so that a
  // stop anywhere after leaves nothing that claims to follow them.
  [[nodiscard]] virtual std::expected<void, DbError> antes_de_reemplazar() { return {}; }
};

// The steps on the engine's trees; failures are `Almacenamiento`.
//
// A tree is emptied by a merge with what refills it rather than removed whole
// first: while the entries given to `insertar` come in ascending key order (as
// every written backup holds them), the tree's own keys are walked beside
// them; a key the refill passes over is removed, one it gives again is
// written in place (the engine writes nothing for a value it already holds),
// and the keys beyond the last one given go at the end of the tree's turn. A
// key out of order is simply written. Restoring a backup close to the store
// thus writes only what differs.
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
  [[nodiscard]] std::expected<void, DbError> antes_de_reemplazar() override;

 private:
  // The tree being emptied and refilled, and where its walk stands.
  struct Fusion {
    std::string nombre;
    kovra::Tree arbol;
    kovra::Iter recorrido;
    std::optional<std::vector<std::uint8_t>> siguiente;  // its next key not yet passed
  };

  // Moves the walk to the tree's next key.
  [[nodiscard]] std::expected<void, DbError> avanzar(Fusion& f);
  // Removes the keys of the tree the refill has not reached, ending its turn.
  [[nodiscard]] std::expected<void, DbError> terminar_fusion();

  kovra::Db db_;
  std::optional<Fusion> fusion_;
  std::optional<kovra::Tree> abierto_;  // the tree of the last insert outside a merge
  std::string abierto_nombre_;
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
