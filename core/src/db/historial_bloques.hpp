#pragma once
// The history's blocks: a tree of the store of its own, `historial_bloques`
// (format in historial_bloques.md), that holds the short row of every entry of
// `ventas` (the row of the sales summary's copy, resumen_guardado.md) packed
// many to an engine entry, so that a search over every sale reads a few
// thousand entries instead of loading a row per sale into memory, and a start
// reads none of it.
//
// What must hold: while the completion entry is present, the blocks hold
// exactly one row per entry of `ventas` (the row `fila_de_venta_resumen`
// makes of its value under its key), and the index holds, for each entry, the
// number of the block its row is in, and nothing else. So:
// - the store layer writes the rows of the sales a batch writes, and removes
//   those it removes, in the very engine batch that writes the sales
//   (`escribir`, from `Ledger::aplicar`): after a crash the two are as
//   durable as each other;
// - whatever writes `ventas` otherwise (a restore, an import, the undoing of
//   a restore cut short) removes the completion entry, durably, before its
//   first write; the store layer removes it as soon as it sees the sales
//   tree move without it (a write around it, a batch it could not follow);
// - the fill (`paso`) writes the completion entry last, once every entry of
//   `ventas` has its row over an emptied tree.
// A new sale's row is appended to the last block, and a new block begun when
// that one is full; a change of an old sale rewrites the block the index
// names. The rows' order means nothing: what is answered from them (counts,
// sums of exact decimals, the page by a total order) does not depend on it.
//
// Limit: as for the summary's copy (resumen_guardado.hpp), a program that
// knows nothing of this tree writes sales without their rows and leaves the
// completion entry standing; nothing here detects it.
//
// Memory: the state below, the blocks kept in memory within a fixed budget
// (historial_columnas.hpp: a search after the first reads no block from the
// engine) and, while a fill is under way, an engine iterator over `ventas`.
//
// Thread safety: none of its own. It lives in the `Ledger` and is used while
// the caller holds the store mutex.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kovra/kovra.hpp>

#include "db/historial_columnas.hpp"
#include "db/tanda.hpp"
#include "models/codificacion.hpp"
#include "models/venta_resumida.hpp"

namespace velmora {

// The tree's name as the engine gets it.
inline constexpr std::string_view kArbolHistorial = "historial_bloques";
// The format this program writes and reads; a tree of another version is
// emptied and filled again.
inline constexpr std::uint32_t kVersionHistorial = 1;
// The key of the completion entry, and the first byte of the index's keys
// (followed by the sale's key) and of the blocks' (followed by the block's
// number, 8 bytes, most significant first).
inline constexpr std::uint8_t kHistorialCompleto = 0x00;
inline constexpr std::uint8_t kHistorialIndice = 0x01;
inline constexpr std::uint8_t kHistorialBloque = 0x02;
// A new row starts a new block when the last one would pass this size: a
// change of a sale rewrites no more than about this.
inline constexpr std::size_t kHistorialBloqueMaximo = 4 * 1024;

// One row of a block as it is kept there: the sale's key and its summary row.
struct FilaGuardada {
  Bytes clave;
  Bytes fila;
};

[[nodiscard]] Bytes clave_indice_historial(std::span<const std::uint8_t> clave_venta);
[[nodiscard]] Bytes clave_bloque_historial(std::uint64_t numero);
[[nodiscard]] Bytes valor_completo_historial();
[[nodiscard]] bool es_completo_historial(std::span<const std::uint8_t> valor);
[[nodiscard]] Bytes codificar_bloque_historial(std::span<const FilaGuardada> filas);
// None when the bytes are not a block of this version.
[[nodiscard]] std::optional<std::vector<FilaGuardada>> decodificar_bloque_historial(
    std::span<const std::uint8_t> valor);
// The rows of a block as views into `valor` (key, row); none when the bytes
// are not a block of this version.
[[nodiscard]] std::optional<std::vector<std::pair<std::span<const std::uint8_t>,
                                                  std::span<const std::uint8_t>>>>
decodificar_vistas_bloque(std::span<const std::uint8_t> valor);
// The row of the sale `clave` in the block `valor`, in place; none when the
// block does not hold it or is not a block.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> fila_de_bloque(
    std::span<const std::uint8_t> valor, std::span<const std::uint8_t> clave);
// The block number of an index value; none when it is not one.
[[nodiscard]] std::optional<std::uint64_t> numero_de_indice(std::span<const std::uint8_t> valor);

// One row of a block read in place, field by field, for a walk that looks at
// a few fields of every row and decodes whole only the rows it answers with.
// Valid until the walk's next step.
class FilaHistorial {
 public:
  // None when `fila` is not a summary row (a damaged tree).
  [[nodiscard]] static std::optional<FilaHistorial> leer(std::span<const std::uint8_t> clave,
                                                         std::span<const std::uint8_t> fila);

  // A damaged entry of `ventas` (its value does not decode): no field but
  // the key.
  [[nodiscard]] bool danada() const { return danada_; }
  [[nodiscard]] std::span<const std::uint8_t> clave() const { return clave_; }
  [[nodiscard]] std::span<const std::uint8_t> fila() const { return fila_; }
  [[nodiscard]] std::string_view id() const { return id_; }
  [[nodiscard]] std::string_view etiqueta() const { return etiqueta_; }
  [[nodiscard]] std::string_view canal() const { return canal_; }
  [[nodiscard]] std::int64_t fecha_unix() const { return fecha_; }
  [[nodiscard]] std::int64_t fecha_apertura_unix() const { return apertura_; }
  [[nodiscard]] bool es_cuenta() const { return es_cuenta_; }
  [[nodiscard]] bool es_cuenta_abierta() const { return es_cuenta_ && abierta_; }
  [[nodiscard]] bool paga_con(std::string_view metodo) const;
  // The payments as the row holds them: for each, a u32 length and the method.
  [[nodiscard]] std::span<const std::uint8_t> pagos_crudos() const { return pagos_; }
  // The whole row (views into the block and `pagos`); none when it does not
  // decode.
  [[nodiscard]] std::optional<VentaResumida> venta(std::vector<PagoResumido>& pagos) const;

 private:
  std::span<const std::uint8_t> clave_;
  std::span<const std::uint8_t> fila_;
  std::string_view id_;
  std::string_view etiqueta_;
  std::string_view canal_;
  std::span<const std::uint8_t> pagos_;  // each a u32 length and the bytes
  std::uint32_t cantidad_pagos_ = 0;
  std::int64_t fecha_ = 0;
  std::int64_t apertura_ = 0;
  bool es_cuenta_ = false;
  bool abierta_ = false;
  bool danada_ = false;
};

class HistorialBloques {
 public:
  enum class Paso { Completo, Sigue, Imposible };

  // At an open: the blocks follow `ventas` at its write count `cuenta` from
  // here on (what the engine shows at an open is what both trees hold on the
  // disk, written together); the completion entry is read at the first use.
  void iniciar(std::uint64_t cuenta);
  // The completion entry read again at the next use (after a restore).
  void leer_otra_vez();
  // Lets go of every handle of the store (before it is opened again).
  void soltar() { llenado_.reset(); }

  // Brings the state up to `ventas`: the completion entry read when not
  // known, the blocks dropped when the sales moved without them.
  void seguir(const kovra::Db& db, const kovra::Tree& ventas);
  // The blocks no longer follow the sales: their completion entry removed
  // (when it was there), to be filled again.
  void bajar(const kovra::Db& db);
  [[nodiscard]] bool completo() const { return estado_ == Estado::Completo; }

  // Adds to `lote` the rows of the sales `cambios` writes into `ventas`, when
  // the blocks follow them (complete, or being filled): the blocks those
  // sales are in, rewritten, and their index entries. Whether it added them;
  // an engine error while reading the blocks drops them instead.
  bool escribir(const kovra::Db& db, const kovra::Tree& ventas, const Tanda::Cambios& cambios,
                kovra::Batch& lote);
  // After the batch: `antes` the sales' write count before it, `hecho`
  // whether the engine took it. The blocks keep following the sales only
  // when the count moved by no more than the batch's writes.
  void anotar(const kovra::Db& db, const kovra::Tree& ventas, std::uint64_t antes,
              std::size_t escritas, bool hecho);

  // One step of the fill: the tree emptied, then the rows of the entries of
  // `ventas` in key order, at most `filas` entries removed or read by the
  // step, and the completion entry last. Between steps the store mutex may be
  // let go: the store layer writes the rows of the sales it writes meanwhile,
  // and a write it did not make starts the fill again.
  [[nodiscard]] Paso paso(const kovra::Db& db, const kovra::Tree& ventas, std::size_t filas);

  // Calls `f` with each row of every block, damaged entries included, until
  // a call answers false. False when the blocks are not complete or a block
  // is not of this version (they are then dropped); an engine error is the
  // result.
  [[nodiscard]] std::expected<bool, kovra::Error> recorrer(
      const kovra::Db& db, const kovra::Tree& ventas,
      const std::function<bool(const FilaHistorial&)>& f);
  // The same walk, damaged entries left out, each row of a block kept in
  // memory (historial_columnas.hpp) given to `en_memoria`, and each row of a
  // block read from the engine to `f`: the blocks read are kept, newest
  // first, while the budget allows. The views `en_memoria` gets stay valid
  // until the next call that changes this object.
  [[nodiscard]] std::expected<bool, kovra::Error> recorrer(
      const kovra::Db& db, const kovra::Tree& ventas,
      const std::function<bool(const FilaColumna&)>& en_memoria,
      const std::function<bool(const FilaHistorial&)>& f);
  // The same, each kept block's summary first given to `por_bloque`, which
  // says which of its rows `en_memoria` gets (the rows of a block read from
  // the engine all go to `f`).
  [[nodiscard]] std::expected<bool, kovra::Error> recorrer(
      const kovra::Db& db, const kovra::Tree& ventas,
      const std::function<VisitaBloque(const ResumenBloque&, const ColumnasHistorial&)>& por_bloque,
      const std::function<bool(const FilaColumna&)>& en_memoria,
      const std::function<bool(const FilaHistorial&)>& f);
  // One step of keeping the blocks in memory ahead of the walks: at most
  // `bloques` blocks read from the engine, the newest not kept first, while
  // the budget allows. `Completo` when every block is kept or the budget is
  // full; `Imposible` when the blocks are not complete (or not readable: they
  // are then dropped) or the engine fails. Between steps the store mutex may
  // be let go: what the store layer writes meanwhile goes on being kept.
  [[nodiscard]] Paso paso_memoria(const kovra::Db& db, const kovra::Tree& ventas,
                                  std::size_t bloques);
  // What may be kept in memory (at most `kPresupuestoHistorial` by default);
  // what is kept is let go.
  void presupuesto(std::size_t bytes);
  [[nodiscard]] const ColumnasHistorial& columnas() const { return columnas_; }

  // Blocks read by walks since the Ledger was made (a measure of the work).
  [[nodiscard]] std::uint64_t bloques_leidos() const { return bloques_leidos_; }

 private:
  enum class Estado : std::uint8_t {
    Desconocido,  // its completion entry not read yet
    Completo,     // complete, and following the sales at `cuenta_`
    Incompleto,   // not to be read; the store layer writes no row
    Vaciando,     // being emptied by the fill; the store layer writes no row
    Escribiendo,  // being filled; the store layer writes the rows it writes
  };

  Estado estado_ = Estado::Desconocido;
  std::uint64_t cuenta_ = 0;
  // The fill's walk over `ventas`, kept between steps (it is no snapshot:
  // each entry it hands is read again before its row is made).
  std::optional<kovra::Iter> llenado_;
  std::uint64_t bloques_leidos_ = 0;
  // The blocks in memory, while complete; what a batch writes is put there
  // once the engine took it (`pendientes_`, or everything let go when one of
  // them could not be made compact).
  ColumnasHistorial columnas_;
  std::vector<std::pair<std::uint64_t, std::optional<ColumnasHistorial::Bloque>>> pendientes_;
  bool pendientes_ilegibles_ = false;
};

// Whether the tree `historial` holds exactly the rows and index entries the
// entries of `ventas` call for, complete or not (for the tests).
[[nodiscard]] bool historial_igual_a_ventas(const kovra::Tree& historial,
                                            const kovra::Tree& ventas);

}  // namespace velmora
