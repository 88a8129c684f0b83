#pragma once
// `IndicesVentas`: the sales lists kept by the store itself, in trees of their
// own (format in indices_ventas.md): the sales newest first, the open customer
// accounts, the debts, the entries of `ventas` that do not decode, and a map
// from each sale's key to where its rows are. A list reads from them the rows
// it answers with, so no start reads every sale and no list costs the shop's
// age.
//
// What must hold: while the completion entry is present, for every entry of
// `ventas` and nothing else,
// - a sale that decodes has one row in `ventas_por_fecha`, one more in
//   `ventas_cuentas_abiertas` when it is an open customer account, and one more
//   in `ventas_deudas` when its channel is exactly "deuda", each under the key
//   of its place in the lists' order and holding its summary row
//   (resumen_guardado.md) and a stamp of its stored bytes;
// - a value that does not decode has one entry in `ventas_danadas` with its
//   error;
// - with writers (`EscritoresTextos`), a sale that decodes has its ticket in
//   `ventas_textos_tickets` when it is not an open customer account, else its
//   account text in `ventas_textos_cuentas`, each under its place and with its
//   row's stamp, unless the writer refused it;
// - `ventas_claves` names, under the sale's key, the trees it has rows and
//   texts in and the key of its place.
// - `ventas_totales` holds the totals of the rows of `ventas_cuentas_abiertas`
//   (totales_cuentas.hpp), moved in the same batches as those rows.
// So the store layer writes them in the very engine batch that writes the
// sale (`Ledger::aplicar`, through `escribir` and `tras_lote`), and whatever
// else writes `ventas` (a restore, an import, the undoing of a restore cut
// short, a write around the store layer) leaves them incomplete: the first
// three remove the completion entry durably before their first write, and a
// moved write count of `ventas` (`kovra::Tree::write_count`) that the store
// layer did not make removes it as soon as the store layer sees it. Until it
// is written again every list is read through the sales summary, as without
// these trees.
//
// How a store without them gets them (an older store, a restore, a drop):
// `paso`, run in steps after a start, empties the trees and then writes the
// rows of every sale in key order, from the kept sales summary, the stored
// value of each read for its stamp; the store layer writes the rows of every
// sale it writes meanwhile (from the moment the trees are empty), and the
// completion entry is written last.
//
// The stamp is the 64-bit hash of the sale's stored bytes with the top bit
// set (the summary's own stamps are a counter and never reach it): the same
// bytes give the same stamp, so what is built from a record (a ticket's text)
// can be kept beside it across lists and starts, and different bytes of one
// key meet the same stamp with a chance of about 2^-63.
//
// The texts the lists show are kept beside their rows, so that a list reads
// its answer rather than decoding and writing every sale it shows: in
// `ventas_textos_tickets` the ticket of every sale that decodes and is not an
// open customer account, in `ventas_textos_cuentas` the account of every open
// customer account, each under its row's place and with its row's stamp. They
// are written by the writers the program hands the store (`EscritoresTextos`:
// the store layer cannot write the page's texts itself), in the same batch as
// the rows, and the completion entry names the writers' version: lists
// completed by other writers (an older program, none) are not complete for
// these, and are filled again. A sale whose writer refuses it (a damaged
// record) has no text; a list reads such a sale itself, and so finds the
// refusal as it would without kept texts.
//
// What is built over a list above the store (the debt search's rows) is
// moved along by the sales written rather than read again: while the trees
// are complete the store layer remembers, in memory only and for at most
// `kCambiosRecordados` sales, the keys of the sales each of its batches wrote
// (`marca`, `cambiadas_desde`, `filas_de`). What must hold: the keys given
// since a mark are every sale the store layer wrote since then, and a mark
// of trees that were dropped, filled again or followed by another open
// gives none.
//
// Limit: as with the summary's copy, a program that knows nothing of these
// trees writes sales without their rows and leaves the completion entry; the
// engine keeps no durable count to detect it with.
//
// Thread safety: none of its own. It lives in the `Ledger` and is used, like
// every store operation, while the caller holds the store mutex.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kovra/kovra.hpp>

#include "db/tanda.hpp"
#include "models/codificacion.hpp"
#include "models/errores.hpp"
#include "models/venta.hpp"
#include "models/venta_resumida.hpp"

namespace velmora {

class ResumenVentas;
struct TotalesCuentas;

// The trees' names as the engine gets them.
inline constexpr std::string_view kArbolIndicesCompleto = "indices_ventas";
inline constexpr std::string_view kArbolVentasPorFecha = "ventas_por_fecha";
inline constexpr std::string_view kArbolCuentasAbiertas = "ventas_cuentas_abiertas";
inline constexpr std::string_view kArbolDeudas = "ventas_deudas";
inline constexpr std::string_view kArbolVentasDanadas = "ventas_danadas";
inline constexpr std::string_view kArbolVentasClaves = "ventas_claves";
inline constexpr std::string_view kArbolTextosTickets = "ventas_textos_tickets";
inline constexpr std::string_view kArbolTextosCuentas = "ventas_textos_cuentas";
inline constexpr std::string_view kArbolTotalesCuentas = "ventas_totales";
// The format this program writes and reads; trees of another version are
// emptied and filled again.
inline constexpr std::uint32_t kVersionIndices = 3;

// The writers of the texts the lists show, handed to the store by the
// program (the page's texts are written above the store layer). Each is a
// pure function of the decoded record, none when it refuses it; `version`
// names what they write (0: no writers, no texts kept), and must change
// whenever a text they write for some record changes.
struct EscritoresTextos {
  std::uint32_t version = 0;
  std::function<std::optional<std::string>(const Venta&)> ticket;
  std::function<std::optional<std::string>(const Venta&)> cuenta;
};

// The lists kept, each in the lists' order: `fecha_unix` descending, then the
// id's bytes descending, then the key's ascending.
enum class ListaVentas : std::uint8_t {
  Recientes,        // every sale that decodes
  CuentasAbiertas,  // the open customer accounts
  Deudas,           // channel exactly "deuda"
};

// The key of a row: its place in the lists' order (format in indices_ventas.md).
[[nodiscard]] Bytes clave_indice_venta(std::int64_t fecha_unix, std::string_view id,
                                       std::span<const std::uint8_t> clave);
// The stamp of a stored sale value.
[[nodiscard]] std::uint64_t sello_de_valor(std::span<const std::uint8_t> valor);
// Removes the completion entry of the store `db`, durably when it was there
// (a restore calls it before it writes the sales).
[[nodiscard]] std::expected<void, kovra::Error> quitar_completo_indices(const kovra::Db& db);

class IndicesVentas {
 public:
  enum class Paso { Completo, Sigue, Imposible };
  // A row handed to a walk: the sale's key, its summary view (views valid
  // during the call, `sello` the stamp). A call answering false stops it.
  using Visita = std::function<bool(std::span<const std::uint8_t>, const VentaResumida&)>;

  // A kept text handed to a walk with its row (a view valid during the
  // call); none when the row has no text kept (see above).
  using VisitaTexto = std::function<bool(std::span<const std::uint8_t>, const VentaResumida&,
                                         std::optional<std::string_view>)>;

  // At an open: what the engine shows then is what the disk holds, the sales
  // and these trees written together, so they follow the sales' count now.
  void iniciar(std::uint64_t cuenta_ventas);
  // The writers of the kept texts (none: no texts); trees completed for
  // other writers are then no longer complete.
  void usar_textos(const kovra::Db& db, std::shared_ptr<const EscritoresTextos> escritores);
  [[nodiscard]] const std::shared_ptr<const EscritoresTextos>& escritores() const {
    return escritores_;
  }
  // The version of the texts kept (0 without writers).
  [[nodiscard]] std::uint32_t version_textos() const {
    return escritores_ ? escritores_->version : 0;
  }

  // Whether the trees are complete and follow `ventas`; found not to follow
  // them (the sales moved without them), they are dropped first.
  [[nodiscard]] bool completos(const kovra::Db& db, const kovra::Tree& ventas);
  // The completion entry removed (when it was there) and the trees left to
  // the next fill.
  void bajar(const kovra::Db& db);

  // The rows of the sales changes `cambios` put into `lote` while the trees
  // follow `ventas` (complete, or being filled); whether they were, and then
  // `tras_lote` must follow the batch with `antes`, the sales' count read
  // before it.
  [[nodiscard]] bool escribir(const kovra::Db& db, const kovra::Tree& ventas,
                              const Tanda::Cambios& cambios, kovra::Batch& lote);
  void tras_lote(const kovra::Db& db, const kovra::Tree& ventas, std::uint64_t antes,
                 std::size_t escritas, bool hecho);

  // With the trees complete: the error of the first entry of `ventas` in key
  // order that does not decode, or none. Unreadable trees are an Io error
  // (and dropped).
  [[nodiscard]] std::expected<std::optional<ErrorCodificacion>, DbError> primer_danado(
      const kovra::Db& db);
  // With the trees complete: `f` over the rows of `lista` in its order. An
  // entry that is not of this format drops the trees and is an Io error.
  [[nodiscard]] std::expected<void, DbError> recorrer(const kovra::Db& db, ListaVentas lista,
                                                      const Visita& f);
  // The same over `Recientes` (each row with its ticket) or `CuentasAbiertas`
  // (each with its account text), the text read in the same walk.
  [[nodiscard]] std::expected<void, DbError> recorrer_con_textos(const kovra::Db& db,
                                                                 ListaVentas lista,
                                                                 const VisitaTexto& f);

  // With the trees complete: `f` over the rows of `lista` of the sales under
  // `claves` that have one there, in the order of `claves`; each costs a
  // lookup of its key and of its row. Unreadable trees are an Io error (and
  // dropped).
  [[nodiscard]] std::expected<void, DbError> filas_de(const kovra::Db& db, ListaVentas lista,
                                                      std::span<const Bytes> claves,
                                                      const Visita& f);
  // What the trees hold now, while complete, for `cambiadas_desde`: the
  // sales' write count they follow, and the run of completeness it belongs
  // to (unique in the process: a drop, a fill or another open starts a new
  // one, so a count of another engine or of trees made again never matches).
  struct Marca {
    std::uint64_t tramo = 0;
    std::uint64_t cuenta = 0;
    friend bool operator==(const Marca&, const Marca&) = default;
  };
  [[nodiscard]] std::optional<Marca> marca() const;
  // The keys of the sales the store layer wrote since the trees held `desde`
  // (a `marca` they gave), sorted, each once; none when that is not known
  // here: the trees dropped or filled since, or more sales written since than
  // the store keeps in memory (`kCambiosRecordados`).
  [[nodiscard]] std::optional<std::vector<Bytes>> cambiadas_desde(const Marca& desde) const;
  // How many written sales' keys are kept for `cambiadas_desde`.
  static constexpr std::size_t kCambiosRecordados = 4096;

  // With the trees complete: the open accounts' totals (totales_cuentas.hpp),
  // one entry read. An entry not of this format drops the trees and is an Io
  // error.
  [[nodiscard]] std::expected<TotalesCuentas, DbError> totales(const kovra::Db& db);

  // One step of the fill, at most `filas` entries removed or sales written
  // (a sale written with its text counting as four, at least one a step);
  // `resumen` is the sales summary current with `ventas` (its keys are walked
  // in order, its rows written).
  [[nodiscard]] Paso paso(const kovra::Db& db, const kovra::Tree& ventas,
                          const ResumenVentas& resumen, std::size_t filas);

  // Entries of these trees read by the walks since the Ledger was made (a
  // measure of the work, for the tests).
  [[nodiscard]] std::uint64_t entradas_leidas() const { return entradas_leidas_; }
  // Entries of the texts' trees read by the walks likewise.
  [[nodiscard]] std::uint64_t textos_leidos() const { return textos_leidos_; }

 private:
  enum class Estado : std::uint8_t {
    Desconocido,  // the completion entry not read yet
    Completo,     // complete, following the sales at `cuenta_`
    Incompleto,   // not used; the store layer writes no row
    Vaciando,     // being emptied by the fill; the store layer writes no row
    Escribiendo,  // being filled, up to `hasta_`; the store layer writes rows
  };
  void seguir(const kovra::Db& db, const kovra::Tree& ventas);
  [[nodiscard]] std::expected<void, DbError> recorrer_de(const kovra::Db& db, ListaVentas lista,
                                                         bool con_textos, const VisitaTexto& f);

  // The sales one batch wrote while the trees were complete: the count
  // before it, the count after it, and their keys.
  struct Tramo {
    std::uint64_t desde = 0;
    std::uint64_t hasta = 0;
    std::vector<Bytes> claves;
  };
  void olvidar_cambios();

  Estado estado_ = Estado::Desconocido;
  // The batches written since the trees were last complete and followed, in
  // order, each `desde` the previous `hasta`, the last one's `hasta`
  // `cuenta_`; at most `kCambiosRecordados` keys in all (the oldest batches
  // go first). `pendientes_`: the keys of the batch being written.
  std::uint64_t vigencia_ = 0;  // the run of completeness of `Marca::tramo`
  std::vector<Tramo> tramos_;
  std::size_t claves_recordadas_ = 0;
  std::vector<Bytes> pendientes_;
  bool con_pendientes_ = false;
  std::uint64_t cuenta_ = 0;
  std::optional<std::string> hasta_;  // the last sale key the fill wrote
  std::uint64_t entradas_leidas_ = 0;
  std::uint64_t textos_leidos_ = 0;
  std::shared_ptr<const EscritoresTextos> escritores_;
};

}  // namespace velmora
