#pragma once
// `Ledger`: the shop's store handle over the engine's `kovra::Db`, with one
// operation per thing the shop does with a tree: read one record, list a tree
// (in key order, sorted, or its newest N), save a record, move stock. Trees
// are opened by name on every call (a fresh store reads as empty).
//
// The handle is one class defined in parts, one job each, every part's file
// opening with what it owns and what must hold of it:
// - the handle and its opening: ledger.cpp (the engine handle, the flush,
//   the reopen read-only or for writing), ledger_abrir.cpp (the first open
//   from a folder), ledger_respaldo.cpp (a backup written or restored);
// - the batch: ledger_asentar.cpp (`asentar`, and the kept state it moves
//   along), over what is kept, ledger_memoria.hpp;
// - the stored summary's life: ledger_resumen.cpp; the other trees that
//   follow the sales (the kept lists, the history's blocks):
//   ledger_listas.cpp;
// - the record reads and writes, by tree: ledger_ventas.cpp,
//   ledger_jornadas.cpp, ledger_productos.cpp, ledger_lotes.cpp,
//   movimientos.cpp (a stock movement), descontar_linea.cpp and
//   devolver_lote.cpp (the stock and batches of a line sold or given back),
//   ledger_registros.cpp (the set-up and the trees read whole or newest
//   first), over the shared reads of ledger_lecturas.hpp; the store's errors
//   are in errores_almacen.hpp.
//
// Durability: an explicit flush follows the writes whose loss would cost money or stock (sales,
// accounts, roundings, stock movements) or that the shop acts on once answered (the set-up, the
// owner's PIN, a shift's opening, staffing and close); the others wait for the periodic flush.
//
// Atomicity: an operation that writes several records (a sale, a void, a
// stock movement with its product) collects them in a `Tanda` through the
// steps that take one, and `asentar` writes them as one engine batch followed
// by one flush: all of them or none, also after a crash. Those steps write
// nothing themselves, and their reads see the writes already collected.
//
// The sales lists (newest first, the open accounts, the debts) are kept in
// trees of the store of their own (indices_ventas.hpp), written in the same
// batch as the sales: while they are complete a list reads its rows there and
// then the records it answers with, and nothing is kept in memory for them.
//
// What the Ledger keeps in memory between calls, shared by its copies:
// - the sales summary (resumen_ventas.hpp), loaded at its first use: the
//   history search reads it, and so do the lists while their trees are not
//   complete; `asentar` hands it the sales a tanda wrote or removed once the
//   batch is written; a copy of its rows is kept in a tree of the store
//   (resumen_guardado.hpp), written in the same batch as the sales, from
//   which it is loaded;
// - the products, the batches and the shifts decoded (arbol_en_memoria.hpp),
//   with the catalogue, the batch table and the open shift's key kept over
//   them, for the reads of those whole trees, and for the reads inside an
//   operation, which lay the tanda's writes over them; `asentar` hands them
//   the records a tanda wrote or removed, and the catalogue, the batch table
//   and the open shift's key are moved along by the records replaced in
//   place, so that an operation costs what it writes.
// Each follows its tree by the engine's write count: a record written around
// the Ledger (straight into the engine, a restore) moves the count past what
// was handed over, and what is kept is read again at its next use.
//
// A store that stops writing: when a write or flush fails for the disk (no
// space, over quota, an I/O error), here or in the engine's background, the
// engine keeps that error and refuses every later write, while what it shows
// may hold writes that never reached the disk. The Ledger then opens the
// store again from its folder, read-only (`kovra::Config::open_read_only`),
// and drops everything it kept, as at a start on a full disk: everything it
// shows is what the disk holds, so a refused operation leaves no trace and no
// flushed one is lost. Reopening from the folder rather than undoing the
// batch in memory is the one way that also covers the writes the engine's
// background flush lost, and it rebuilds every kept state by the same path
// as a start. The next write through the Ledger, or `reintentar_escritura`,
// opens the store for writing again when the disk takes writes.
//
// Thread safety: the store layer takes no lock of its own. One `Ledger`
// serves the process, behind the store mutex of the application state; every
// call runs while the caller holds it. (The engine itself would accept
// concurrent calls; the read-check-write steps here would not.)
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kovra/kovra.hpp>

#include "db/arbol_en_memoria.hpp"
#include "db/arboles.hpp"
#include "db/errores_almacen.hpp"
#include "db/historial_bloques.hpp"
#include "db/indices_ventas.hpp"
#include "db/respaldo_lector.hpp"
#include "db/resumen_ventas.hpp"
#include "db/tabla_lotes.hpp"
#include "db/tanda.hpp"
#include "db/totales_cuentas.hpp"
#include "models/ajustes.hpp"
#include "models/catalogo.hpp"
#include "models/config_negocio.hpp"
#include "models/decimal.hpp"
#include "models/errores.hpp"
#include "models/evento_tasa.hpp"
#include "models/jornada.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/redondeo.hpp"
#include "models/venta.hpp"

namespace velmora {

class Ledger {
 public:
  // The count that asks a limited read for every record.
  static constexpr std::uint64_t kTodos = std::numeric_limits<std::uint64_t>::max();

  // Over an engine opened elsewhere: a store that stops writing stays so (it
  // has no folder to be opened again from).
  explicit Ledger(kovra::Db db);

  // The engine's page cache budget of the program's store (bytes; its value
  // and why beside `configuracion_motor`).
  static const std::uint64_t kCacheMotor;

  // The engine's settings the program opens the store in `carpeta` with: its
  // defaults, but the page cache budget above.
  [[nodiscard]] static kovra::Config configuracion_motor(const std::filesystem::path& carpeta);

  // Opens (creating when absent) the store in `carpeta` with those settings.
  // A restore that a crash cut short is undone first: the trees are put back
  // as they were before it (see `restaurar_backup`).
  [[nodiscard]] static std::expected<Ledger, DbError> abrir(const std::filesystem::path& carpeta);
  // The same with the engine's settings (its folder, a file layer of a
  // test's own); the store is opened again with them when it stops writing.
  [[nodiscard]] static std::expected<Ledger, DbError> abrir(kovra::Config config);

  // The folder the store was opened in (`abrir`); none for a handle built
  // over an engine opened elsewhere. Backups are refused inside it.
  [[nodiscard]] const std::optional<std::filesystem::path>& carpeta() const { return carpeta_; }

  // Whether the store is open read-only: it opened so because the disk had no
  // space for what its open writes (`kovra::Db::read_only`), or it was opened
  // again so after a write failed. Everything reads, and every write fails
  // with the disk's error (`DbError::Almacenamiento::sin_espacio` for the lack
  // of space) until the store opens for writing again.
  [[nodiscard]] bool solo_lectura() const { return db().read_only().has_value(); }

  // A store that stopped writing and is not yet read-only (a failed write or
  // flush, here or in the engine's background) is opened again from its
  // folder, read-only, and what was kept is dropped; nothing otherwise. The
  // holder of the store mutex calls it before each step, so that every step
  // reads what the disk holds. Every handle of a tree of the store must be
  // gone (the open needs the folder's lock).
  void volver_al_disco() const;
  // A read-only store is opened again from its folder, for writing when the
  // disk now takes writes (read-only again otherwise); nothing for a store
  // that writes. The answer is whether it writes. Same condition on handles.
  bool reintentar_escritura() const;

  // The engine handle, for the commands that write trees directly. Valid
  // until the next call of the Ledger (a reopen replaces it).
  [[nodiscard]] const kovra::Db& db() const;
  [[nodiscard]] std::expected<kovra::Tree, DbError> arbol(Arbol arbol) const;
  // Makes every write returned so far durable.
  [[nodiscard]] std::expected<void, DbError> flush() const;

  // Writes every write of `tanda` as one engine batch, then flushes once
  // (a read-only store is first tried for writing again). A failure of the
  // batch leaves none of it. A failed flush opens the store again from its
  // folder (see above): the tanda is then in it only when the whole batch
  // reached the disk, and the answer says so (success exactly then). An
  // empty tanda writes and flushes nothing. A tanda that changes debt
  // records moves `GENERACION_DEUDAS` once the batch has been tried, whatever
  // it reports (the debt search must see whatever is in the trees).
  [[nodiscard]] std::expected<void, DbError> asentar(Tanda tanda) const;

  // Single reads: none when the key is absent.
  [[nodiscard]] std::expected<std::optional<ConfigNegocio>, DbError> cargar_config_negocio() const;
  [[nodiscard]] std::expected<std::optional<Venta>, DbError> cargar_venta(
      std::string_view id) const;

  // Every sale, `fecha_unix` descending, equal times by id bytes descending
  // (stable over key order); the first `limite`. Only those are read from the
  // tree. One value of the tree that does not decode fails the read with its
  // error, whatever the limit.
  [[nodiscard]] std::expected<std::vector<Venta>, DbError> cargar_ventas(
      std::uint64_t limite) const;
  // The front of `cargar_ventas(limite)` whose `fecha_unix` is at least
  // `desde`.
  [[nodiscard]] std::expected<std::vector<Venta>, DbError> cargar_ventas_desde(
      std::uint64_t limite, std::int64_t desde) const;
  // The open customer accounts, in the order of `cargar_ventas`; no other
  // sale is read.
  [[nodiscard]] std::expected<std::vector<Venta>, DbError> cargar_cuentas_abiertas() const;
  // The sales summary as the tree holds it now; valid while the caller holds
  // the store mutex and writes no sale.
  [[nodiscard]] std::expected<const ResumenVentas*, DbError> resumen_ventas() const;
  // The same for the reads that answer over every sale: refused with the
  // decoding error of the first entry, in key order, whose value does not
  // decode, as a read of every sale would be.
  [[nodiscard]] std::expected<const ResumenVentas*, DbError> resumen_ventas_integro() const;
  // Calls `f(clave, venta)` for each row of `lista` in the lists' order
  // (indices_ventas.hpp), until a call answers false: from the kept lists in
  // trees of the store, reading the rows it hands out, when they are complete
  // and follow the sales; else from the sales summary. A sale that does not
  // decode fails it first (the first in key order), as a read of every sale
  // would. The views are valid during the call.
  using VisitaVenta = IndicesVentas::Visita;
  [[nodiscard]] std::expected<void, DbError> recorrer_lista(ListaVentas lista,
                                                            const VisitaVenta& f) const;
  // The same with the text kept for each row (its ticket over `Recientes`,
  // its account over `CuentasAbiertas`), none for a row that has none (the
  // lists read from the summary, a writer that refused the sale, a sale
  // written by a store layer without these writers). `venta_de_lista` reads
  // the sale of such a row.
  using VisitaTexto = IndicesVentas::VisitaTexto;
  [[nodiscard]] std::expected<void, DbError> recorrer_lista_con_textos(
      ListaVentas lista, const VisitaTexto& f) const;
  // The open accounts' totals (totales_cuentas.hpp) while the kept lists are
  // complete, one entry read; none otherwise, and then `recorrer_lista` over
  // `CuentasAbiertas` is the way to them. A sale that does not decode fails
  // it as it fails that walk.
  [[nodiscard]] std::expected<std::optional<TotalesCuentas>, DbError> totales_cuentas() const;
  // What the kept lists hold now, while complete (`IndicesVentas::marca`);
  // none otherwise.
  [[nodiscard]] std::optional<IndicesVentas::Marca> marca_listas() const;
  // The keys of the sales written since the lists held `marca`, sorted, each
  // once; none when that is not known (`IndicesVentas::cambiadas_desde`).
  [[nodiscard]] std::optional<std::vector<Bytes>> ventas_cambiadas_desde(
      const IndicesVentas::Marca& marca) const;
  // With the kept lists complete: `f` over the rows of `lista` of the sales
  // under `claves` that have one, as `recorrer_lista` hands them out (a sale
  // that does not decode fails it likewise); an Io error when the lists are
  // not complete.
  [[nodiscard]] std::expected<void, DbError> recorrer_filas_de(ListaVentas lista,
                                                               std::span<const Bytes> claves,
                                                               const VisitaVenta& f) const;
  // The sale stored under `clave` as a list names it, decoded; none when the
  // tree holds no decodable value there (the list was behind the tree).
  [[nodiscard]] std::expected<std::optional<Venta>, DbError> venta_de_lista(
      std::span<const std::uint8_t> clave) const;
  // Sales read and decoded for the lists since the store was last opened (a
  // measure of the work, for the tests).
  [[nodiscard]] std::uint64_t ventas_leidas_listas() const;
  // The writers of the texts the kept lists hold (indices_ventas.hpp),
  // kept over a reopen; lists completed for other writers are made again by
  // the next fill.
  void usar_textos(std::shared_ptr<const EscritoresTextos> escritores) const;
  [[nodiscard]] std::shared_ptr<const EscritoresTextos> escritores_textos() const;
  // Entries of the texts' trees read since the store was last opened.
  [[nodiscard]] std::uint64_t textos_leidos_indices() const;
  // Whether the kept lists are complete and follow the sales.
  [[nodiscard]] bool indices_completos() const;
  // Entries of the kept lists' trees read since the store was last opened
  // (a measure of the work, for the tests).
  [[nodiscard]] std::uint64_t entradas_leidas_indices() const;
  // Whether the sales summary is current with the tree `ventas` now (its
  // next use reads nothing whole).
  [[nodiscard]] bool resumen_al_dia() const;
  // Hands the store a summary read whole apart from the store mutex, for the
  // tree's write count `cuenta` read under it (`ResumenVentas::adoptar`).
  // Whether it was taken.
  [[nodiscard]] bool adoptar_resumen(ResumenVentas&& leido, std::uint64_t cuenta) const;
  // The summary's copy in a tree of the store (resumen_guardado.hpp).
  // Whether it is complete and follows the sales: the next use after an open
  // loads the summary from it, no sale decoded. A copy found here not to
  // follow them (the sales moved without it) is dropped first.
  [[nodiscard]] bool resumen_guardado_completo() const;
  // One step of filling that copy from the summary (brought up to the sales
  // first, read whole when it is not current): the tree emptied, then the
  // summary's rows written in key order, at most `filas` entries removed or
  // written by the step, and the completion entry last. Between steps the
  // store mutex may be let go: the store layer writes the rows of the sales
  // it writes meanwhile, and a write it did not make starts the fill again.
  enum class PasoResumen { Completo, Sigue, Imposible };
  [[nodiscard]] PasoResumen paso_resumen_guardado(std::size_t filas) const;
  // The history's blocks in a tree of the store (historial_bloques.hpp):
  // `f` with each of their rows, damaged entries included, until a call
  // answers false; false when they are not complete (nothing is walked, or
  // what was walked is to be thrown away: a block this program cannot read
  // drops them).
  [[nodiscard]] std::expected<bool, DbError> recorrer_historial_bloques(
      const std::function<bool(const FilaHistorial&)>& f) const;
  // The same, damaged entries left out, the rows of the blocks kept in memory
  // to `en_memoria` (`HistorialBloques::recorrer`).
  [[nodiscard]] std::expected<bool, DbError> recorrer_historial_bloques(
      const std::function<bool(const FilaColumna&)>& en_memoria,
      const std::function<bool(const FilaHistorial&)>& f) const;
  // The same, each kept block's summary first to `por_bloque`
  // (`HistorialBloques::recorrer`).
  [[nodiscard]] std::expected<bool, DbError> recorrer_historial_bloques(
      const std::function<VisitaBloque(const ResumenBloque&, const ColumnasHistorial&)>& por_bloque,
      const std::function<bool(const FilaColumna&)>& en_memoria,
      const std::function<bool(const FilaHistorial&)>& f) const;
  // Whether they are complete and follow the sales.
  [[nodiscard]] bool historial_bloques_completo() const;
  // One step of filling them (`HistorialBloques::paso`), at most `filas`
  // entries removed or read.
  [[nodiscard]] PasoResumen paso_historial_bloques(std::size_t filas) const;
  // One step of keeping them in memory ahead of the searches
  // (`HistorialBloques::paso_memoria`), at most `bloques` blocks read.
  [[nodiscard]] PasoResumen paso_historial_en_memoria(std::size_t bloques) const;
  // Blocks read by walks since the Ledger was made (a measure of the work).
  [[nodiscard]] std::uint64_t bloques_historial_leidos() const;
  // Rows of the blocks kept in memory handed to walks (a measure of the work).
  [[nodiscard]] std::uint64_t filas_historial_vistas() const;
  // What the blocks may keep in memory (`HistorialBloques::presupuesto`),
  // and what they keep.
  void presupuesto_historial(std::size_t bytes) const;
  [[nodiscard]] std::size_t bytes_historial_en_memoria() const;
  // One step of filling the kept lists (indices_ventas.hpp) when they are not
  // complete: their trees emptied, then the rows of the summary's sales (the
  // summary brought up to the sales first) in key order, at most `filas`
  // entries removed or sales written, and the completion entry last. As with
  // the copy, the mutex may be let go between steps.
  [[nodiscard]] PasoResumen paso_indices(std::size_t filas) const;
  // What to read the summary from apart from the store mutex: the copy when
  // it is complete, else the sales; with the sales' write count now.
  struct LecturaAparte {
    kovra::Tree arbol;
    bool guardado;
    std::uint64_t cuenta;
  };
  [[nodiscard]] std::optional<LecturaAparte> lectura_resumen_aparte() const;
  // The copy read apart was not one this program can read: dropped (made
  // again by the next fill).
  void descartar_resumen_guardado() const;
  // A tree handle taken under the store mutex and used apart from it (the
  // summary read at a start) is held with this: a reopen after a failed
  // flush needs every handle of the old store gone before it opens the
  // folder again, and waits for it. Drop the handle and this before taking
  // the store mutex again.
  [[nodiscard]] std::shared_lock<std::shared_mutex> retener_lectura_aparte() const;
  // How many times the store was opened again from its folder: what was read
  // apart before a reopen is of the old store (a refused batch among it) and
  // must not be handed to the new one.
  [[nodiscard]] std::uint64_t aperturas() const;
  // The shift whose `estado` is exactly "abierta" with the latest start
  // (equal starts: the smaller id), or none.
  [[nodiscard]] std::expected<std::optional<Jornada>, DbError> cargar_jornada_abierta() const;
  // The same, with the shifts that `tanda` writes as it writes them. Kept
  // between calls: a tanda that writes no shift walks none.
  [[nodiscard]] std::expected<std::optional<Jornada>, DbError> cargar_jornada_abierta(
      const Tanda& tanda) const;
  // How many times the open shift was looked for by walking every kept shift
  // since the store was last opened (a measure of the work, for the tests).
  [[nodiscard]] std::uint64_t recorridos_jornada_abierta() const;
  // Every shift, `inicioUnix` descending (stable over key order); the first
  // `limite`.
  [[nodiscard]] std::expected<std::vector<Jornada>, DbError> cargar_jornadas(
      std::uint64_t limite) const;
  // The newest `limite` entries, newest first, read from the end of the tree.
  [[nodiscard]] std::expected<std::vector<EventoTasaBcv>, DbError> cargar_eventos_tasa(
      std::uint64_t limite) const;
  [[nodiscard]] std::expected<std::vector<Redondeo>, DbError> cargar_redondeos(
      std::uint64_t limite) const;
  // Whole trees in key order.
  [[nodiscard]] std::expected<std::vector<Operador>, DbError> cargar_operadores() const;
  [[nodiscard]] std::expected<std::vector<Categoria>, DbError> cargar_categorias() const;
  [[nodiscard]] std::expected<std::vector<MetodoPagoConfig>, DbError> cargar_metodos_pago() const;
  [[nodiscard]] std::expected<std::vector<TasaImpuesto>, DbError> cargar_tasas_impuesto() const;
  [[nodiscard]] std::expected<TablaLotes, DbError> cargar_lotes() const;
  // The same, with the bakery batches that `tanda` writes as it writes them.
  [[nodiscard]] std::expected<TablaLotes, DbError> cargar_lotes(const Tanda& tanda) const;
  // The rows of that table whose code is one of `skus`, in the same order:
  // every answer the table gives about those codes is the same (a batch's
  // position breaks ties only among the batches of its code). Costs the
  // batches of those codes and the tanda's, not every batch.
  [[nodiscard]] std::expected<TablaLotes, DbError> cargar_lotes_de(std::span<const std::string> skus,
                                                                   const Tanda& tanda) const;
  [[nodiscard]] std::expected<Catalogo, DbError> cargar_catalogo() const;
  // The same catalogue as kept: valid while the caller holds the store mutex
  // and writes no product.
  [[nodiscard]] std::expected<const Catalogo*, DbError> catalogo_en_memoria() const;
  // The product stored under `sku` in the binary form, as `tanda` leaves it;
  // none when absent (a value in the older JSON form is a decoding error).
  [[nodiscard]] std::expected<std::optional<Producto>, DbError> cargar_producto_binario(
      std::string_view sku, const Tanda& tanda) const;

  // Signs the sale, stores it under its id and flushes. An account, or a sale
  // of channel exactly "deuda", moves `GENERACION_DEUDAS` once its insert has
  // been tried, whatever the insert or the flush then report: the record may
  // be in the tree either way, and the debt search must see it.
  [[nodiscard]] std::expected<Venta, DbError> guardar_venta(Venta venta) const;
  // Signs the sale and collects it under its id in `tanda` (an account or a
  // debt marks the tanda as moving `GENERACION_DEUDAS`).
  [[nodiscard]] std::expected<Venta, DbError> guardar_venta(Venta venta, Tanda& tanda) const;
  // Removes the sale stored under `id` (nothing when there is none) as a
  // tanda of one, and flushes. `GENERACION_DEUDAS` is the caller's to move.
  [[nodiscard]] std::expected<void, DbError> quitar_venta(std::string_view id) const;
  // Signs the event and stores it under its time and signature. No flush.
  [[nodiscard]] std::expected<EventoTasaBcv, DbError> guardar_evento_tasa(
      EventoTasaBcv evento) const;
  // Stores a signed copy of the rounding (the caller's record is left as it
  // is) and flushes.
  [[nodiscard]] std::expected<void, DbError> guardar_redondeo(const Redondeo& redondeo) const;
  // The signed copy collected in `tanda`.
  [[nodiscard]] std::expected<void, DbError> guardar_redondeo(const Redondeo& redondeo,
                                                              Tanda& tanda) const;
  // The first configuration record: refused with NegocioYaInicializado when
  // one is stored already (checked in the same call, so a caller holding the
  // store mutex cannot overwrite a set-up). No flush.
  [[nodiscard]] std::expected<void, DbError> inicializar_config_negocio(
      const ConfigNegocio& config) const;
  // The same check, the record collected in `tanda`.
  [[nodiscard]] std::expected<void, DbError> inicializar_config_negocio(const ConfigNegocio& config,
                                                                        Tanda& tanda) const;
  // Rewrites the stored configuration record: refused with
  // NegocioNoInicializado when there is none. No flush.
  [[nodiscard]] std::expected<void, DbError> actualizar_config_negocio(
      const ConfigNegocio& config) const;
  // No flush.
  [[nodiscard]] std::expected<void, DbError> guardar_jornada(const Jornada& jornada) const;
  [[nodiscard]] std::expected<void, DbError> guardar_jornada(const Jornada& jornada,
                                                             Tanda& tanda) const;
  [[nodiscard]] std::expected<void, DbError> guardar_operador(const Operador& operador) const;
  [[nodiscard]] std::expected<void, DbError> guardar_metodo_pago(
      const MetodoPagoConfig& metodo) const;
  [[nodiscard]] std::expected<void, DbError> guardar_metodo_pago(const MetodoPagoConfig& metodo,
                                                                 Tanda& tanda) const;

  // The stock and bakery-batch steps: each checks against the store as
  // `tanda` leaves it and collects its writes there (`asentar` writes them).

  // Rewrites the batch `id` with a new `disponible`, every other field kept; a
  // batch not stored is ProductoInexistente.
  [[nodiscard]] std::expected<void, DbError> actualizar_disponible_lote(std::string_view id,
                                                                        const Decimal& disponible,
                                                                        Tanda& tanda) const;

  // Adds the movement's quantity to the stored product's stock: refused with
  // ProductoInexistente or StockInsuficiente before anything is collected;
  // otherwise signs the movement and collects it and the product with its new
  // stock. The result is the signed movement.
  [[nodiscard]] std::expected<MovimientoStock, DbError> aplicar_movimiento(
      MovimientoStock movimiento, Tanda& tanda) const;

  // Takes one sold line out of stock: the quantity in base units (as it is
  // for "unidad" or no mode, else by the presentation named `modo`, else by
  // the box for "paquete", else as it is; the same factor the line was priced
  // with),
  // a perishable product's batches first-expiry-first-out, then a `Venta`
  // movement referring to `referencia`. Every check (product, stock, batches)
  // runs before the first write is collected, so a refused line leaves
  // `tanda` as it was (a store failure may leave part of it: the operation
  // then fails and drops the tanda). Lines of one product see the stock and
  // the batches that the lines before them leave.
  [[nodiscard]] std::expected<void, DbError> descontar_stock_linea(const Catalogo& catalogo,
                                                                   std::size_t fila,
                                                                   const Decimal& cantidad,
                                                                   std::string_view referencia,
                                                                   std::string_view modo,
                                                                   Tanda& tanda) const;

  // Puts a quantity given back into one batch of a perishable product (see
  // `TablaLotes::lote_para_devolver`); nothing for other products, for a
  // quantity not above zero, or when the code has no batch.
  [[nodiscard]] std::expected<void, DbError> devolver_a_lote(std::string_view sku,
                                                             std::uint16_t capacidades,
                                                             const Decimal& cantidad,
                                                             Tanda& tanda) const;

  // Exports the whole store to a backup file at `ruta` (see
  // `escribir_archivo_respaldo`): each of the fifteen trees in its fixed order,
  // by an ascending scan that leaves out entries the engine cannot read; an
  // error the scan cannot get past ends the export. A failed export leaves
  // what was at `ruta` as it was.
  [[nodiscard]] std::expected<BackupMetadata, DbError> escribir_backup(
      const std::string& ruta) const;
  // Replaces the fifteen trees with the backup file at `ruta` (see
  // `restaurar_archivo`): verified in one read, the previous trees kept in the
  // file beside the store folder until the new ones are flushed; a failure
  // midway puts the previous trees back and returns that failure
  // (`Almacenamiento` for the engine's). Needs a store opened by `abrir` (the
  // folder tells where the previous trees go; `Io` otherwise, nothing touched).
  // The result is the backup's trailer.
  [[nodiscard]] std::expected<BackupMetadata, DbError> restaurar_backup(
      const std::string& ruta, const OtraFormaProducto& otra_forma = {}) const;

  // The products as stored, decoded (binary form; an entry that does not
  // decode keeps its error), in key order; valid while the caller holds the
  // store mutex and writes no product.
  [[nodiscard]] std::expected<const ArbolEnMemoria<Producto>*, DbError> productos_en_memoria()
      const;

 private:
  struct Memoria;
  // The engine settings the store was opened with (none over an engine
  // opened elsewhere), and the store as last opened with them.
  struct Abierto {
    Abierto(std::optional<kovra::Config> c, kovra::Db d) : config(std::move(c)), db(std::move(d)) {}
    std::optional<kovra::Config> config;
    kovra::Db db;
    std::shared_mutex lectores_aparte;
    std::uint64_t aperturas = 0;
  };

  // Opens the store again from its folder (read-only with `motivo`, else
  // for writing, falling back to read-only when that open fails) and drops
  // what was kept. Nothing for a Ledger without engine settings.
  void reabrir(std::optional<kovra::IoError> motivo) const;
  // `aplicar_movimiento` over `producto`, the stored product of the
  // movement's code as `tanda` leaves it, already read by the caller.
  [[nodiscard]] std::expected<MovimientoStock, DbError> aplicar_movimiento_a(
      MovimientoStock movimiento, Producto producto, Tanda& tanda) const;
  // The tanda's writes as one engine batch, the sales summary moved along.
  [[nodiscard]] std::expected<void, DbError> aplicar(const Tanda& tanda) const;
  // Whether the store holds every write of `tanda` as written.
  [[nodiscard]] bool contiene(const Tanda& tanda) const;

  // The summary's copy: its tree; its state started at an open (following
  // the sales' count then); read again at its next use; dropped (its
  // completion entry removed when it was complete); its state brought up to
  // the sales tree (read when unknown, dropped when the sales moved without
  // it).
  [[nodiscard]] std::optional<kovra::Tree> arbol_resumen() const;
  void iniciar_guardado() const;
  void leer_guardado_otra_vez() const;
  void bajar_guardado() const;
  void seguir_guardado(const kovra::Tree& ventas) const;
  // The summary brought up to `ventas`: nothing while current, else loaded
  // from the copy when it is complete and follows them, else read whole.
  [[nodiscard]] std::expected<void, DbError> traer_resumen(const kovra::Tree& ventas) const;
  // The summary found not to match the tree: read whole at its next use,
  // and the copy dropped.
  void olvidar_resumen() const;

  // The open store, shared by the copies so that a reopen reaches them all.
  std::shared_ptr<Abierto> abierto_;
  std::optional<std::filesystem::path> carpeta_;
  std::shared_ptr<Memoria> memoria_;
};

}  // namespace velmora
