// The trees that follow the sales besides the summary's copy: the kept
// sales lists (indices_ventas.hpp), walked for the lists and filled step by
// step, and the history's blocks (historial_bloques.hpp), walked for the
// history search and filled likewise.
//
// What must hold: a list is walked from its trees only while they are
// complete and follow the sales tree's write count (else the summary
// answers, as a read of every sale would); the fills write only while the
// store writes, and end with the completion entry.
#include "db/ledger.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "db/ledger_memoria.hpp"
#include "models/propagar.hpp"

namespace velmora {

namespace {

// A fill's step (the kept lists', the history's) as the store handle
// answers it.
template <class Paso>
Ledger::PasoResumen como_paso_resumen(Paso paso) {
  switch (paso) {
    case Paso::Completo:
      return Ledger::PasoResumen::Completo;
    case Paso::Sigue:
      return Ledger::PasoResumen::Sigue;
    // Leaves the switch for the return below it, so a step that can't go on and a value outside
    // the three cases get the same answer.
    case Paso::Imposible:
      break;
  }
  return Ledger::PasoResumen::Imposible;
}

// Whether the kept lists answer a walk: complete and following the sales
// tree `ventas`, with none of their entries damaged (a damaged one is the
// walk's error).
std::expected<bool, DbError> listas_responden(const kovra::Db& db, IndicesVentas& indices,
                                              const kovra::Tree& ventas) {
  // Completeness is asked first, so damage in lists that are not complete fails nothing: the
  // answer is false and the caller takes its other path.
  if (!indices.completos(db, ventas)) return false;
  VELMORA_LEER(danado, indices.primer_danado(db));
  if (danado) return std::unexpected(DbError(*danado));
  return true;
}

}  // namespace

// The write count can move between calls, so the source is chosen anew on each walk. An error from
// the check is returned before `f` has seen any sale.
std::expected<void, DbError> Ledger::recorrer_lista(ListaVentas lista,
                                                    const VisitaVenta& f) const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_LEER(guardadas, listas_responden(db(), memoria_->indices, *t));
  if (guardadas) return memoria_->indices.recorrer(db(), lista, f);
  // Until the kept lists are complete, the summary answers as it did.
  VELMORA_LEER(resumen, resumen_ventas_integro());
  switch (lista) {
    case ListaVentas::Recientes:
      resumen->recorrer_recientes(f);
      break;
    case ListaVentas::CuentasAbiertas:
      resumen->recorrer_cuentas_abiertas(f);
      break;
    case ListaVentas::Deudas:
      // The debts are picked out of the recent sales. A sale of another channel answers true
      // without reaching `f`, which keeps the walk going; for a debt the answer of `f` passes
      // through, so the visitor can still end the walk early.
      resumen->recorrer_recientes([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
        return v.canal != "deuda" || f(clave, v);
      });
      break;
  }
  return {};
}

// Same choice of source as `recorrer_lista`, with a text handed over beside each sale. A visitor
// must accept a sale without one, since the path through the summary has none to give.
std::expected<void, DbError> Ledger::recorrer_lista_con_textos(ListaVentas lista,
                                                               const VisitaTexto& f) const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_LEER(guardadas, listas_responden(db(), memoria_->indices, *t));
  if (guardadas) return memoria_->indices.recorrer_con_textos(db(), lista, f);
  // `recorrer_lista` checks the lists again and, finding them still incomplete, walks the summary;
  // the lambda only adds the empty text and passes the visitor's answer back.
  return recorrer_lista(lista, [&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    return f(clave, v, std::nullopt);
  });
}

// No mark is given when the sales tree can't be opened or the lists don't follow it. The two cases
// look the same to the caller, and no error is reported.
std::optional<IndicesVentas::Marca> Ledger::marca_listas() const {
  auto t = arbol(Arbol::Ventas);
  if (!t || !memoria_->indices.completos(db(), *t)) return std::nullopt;
  return memoria_->indices.marca();
}

// An empty optional means that the changes can't be told, which differs from an empty vector,
// where no sale is named as changed. A caller that mixes them up would keep stale rows.
std::optional<std::vector<Bytes>> Ledger::ventas_cambiadas_desde(
    const IndicesVentas::Marca& marca) const {
  auto t = arbol(Arbol::Ventas);
  if (!t || !memoria_->indices.completos(db(), *t)) return std::nullopt;
  return memoria_->indices.cambiadas_desde(marca);
}

// Unlike `recorrer_lista`, this has no path through the summary: incomplete lists are an error
// here, so the caller needs another way to get its rows while the fill is under way.
std::expected<void, DbError> Ledger::recorrer_filas_de(ListaVentas lista,
                                                       std::span<const Bytes> claves,
                                                       const VisitaVenta& f) const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_LEER(guardadas, listas_responden(db(), memoria_->indices, *t));
  if (!guardadas) {
    return std::unexpected(DbError(DbError::Io{"las listas de ventas no estan completas"}));
  }
  return memoria_->indices.filas_de(db(), lista, claves, f);
}

std::expected<std::optional<TotalesCuentas>, DbError> Ledger::totales_cuentas() const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_LEER(guardadas, listas_responden(db(), memoria_->indices, *t));
  // No totals yet is an answer and not a failure; the errors are kept for the engine and for
  // damaged entries.
  if (!guardadas) return std::optional<TotalesCuentas>();
  VELMORA_LEER(totales, memoria_->indices.totales(db()));
  return std::optional<TotalesCuentas>(totales);
}

// Reads the sale straight from its tree, not from the lists. An engine error fails the read, but a
// value that does not decode is answered as none, just like an absent key.
std::expected<std::optional<Venta>, DbError> Ledger::venta_de_lista(
    std::span<const std::uint8_t> clave) const {
  VELMORA_LEER(t, arbol(Arbol::Ventas));
  auto valor = t.get(clave);
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  if (!*valor) return std::optional<Venta>();
  auto venta = decodificar_venta((**valor).as_bytes());
  if (!venta) return std::optional<Venta>();
  // Counted only once decoded: of three keys asked for, with one absent and one undecodable, the
  // count rises by one.
  ++memoria_->ventas_leidas_listas;
  return std::optional<Venta>(std::move(*venta));
}

std::uint64_t Ledger::ventas_leidas_listas() const { return memoria_->ventas_leidas_listas; }

void Ledger::usar_textos(std::shared_ptr<const EscritoresTextos> escritores) const {
  memoria_->indices.usar_textos(db(), std::move(escritores));
}

std::shared_ptr<const EscritoresTextos> Ledger::escritores_textos() const {
  return memoria_->indices.escritores();
}

std::uint64_t Ledger::textos_leidos_indices() const { return memoria_->indices.textos_leidos(); }

bool Ledger::indices_completos() const {
  auto t = arbol(Arbol::Ventas);
  return t && memoria_->indices.completos(db(), *t);
}

// One step of the fill, to be called again while it answers `Sigue`. The checks run in order: a
// read-only store or zero rows answers `Imposible` even when the lists are already complete.
Ledger::PasoResumen Ledger::paso_indices(std::size_t filas) const {
  if (solo_lectura() || filas == 0) return PasoResumen::Imposible;
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return PasoResumen::Imposible;
  Memoria& m = *memoria_;
  // Checked before the summary is brought up, so that calls made after the fill has ended don't
  // pay for that.
  if (m.indices.completos(db(), *ventas)) return PasoResumen::Completo;
  // The fill walks the summary's keys and rows: brought up to the sales first.
  if (!traer_resumen(*ventas)) return PasoResumen::Imposible;
  return como_paso_resumen(m.indices.paso(db(), *ventas, m.resumen, filas));
}

std::uint64_t Ledger::entradas_leidas_indices() const {
  return memoria_->indices.entradas_leidas();
}

// --- the history's blocks (historial_bloques.hpp) ----------------------------

std::expected<bool, DbError> Ledger::recorrer_historial_bloques(
    const std::function<bool(const FilaHistorial&)>& f) const {
  // The history's walks answer with engine errors, turned here into the store's own; the lists'
  // walks above already answer with `DbError` and are returned as they come. The bool is passed on
  // untouched.
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return std::unexpected(std::move(ventas).error());
  auto r = memoria_->historial.recorrer(db(), *ventas, f);
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return *r;
}

std::expected<bool, DbError> Ledger::recorrer_historial_bloques(
    const std::function<bool(const FilaColumna&)>& en_memoria,
    const std::function<bool(const FilaHistorial&)>& f) const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return std::unexpected(std::move(ventas).error());
  auto r = memoria_->historial.recorrer(db(), *ventas, en_memoria, f);
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return *r;
}

std::expected<bool, DbError> Ledger::recorrer_historial_bloques(
    const std::function<VisitaBloque(const ResumenBloque&, const ColumnasHistorial&)>& por_bloque,
    const std::function<bool(const FilaColumna&)>& en_memoria,
    const std::function<bool(const FilaHistorial&)>& f) const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return std::unexpected(std::move(ventas).error());
  auto r = memoria_->historial.recorrer(db(), *ventas, por_bloque, en_memoria, f);
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return *r;
}

bool Ledger::historial_bloques_completo() const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return false;
  // `completo` takes no tree, so the history is first brought to follow the sales as they are now;
  // asked without this, it would answer from what it last knew.
  memoria_->historial.seguir(db(), *ventas);
  return memoria_->historial.completo();
}

Ledger::PasoResumen Ledger::paso_historial_bloques(std::size_t filas) const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return PasoResumen::Imposible;
  return como_paso_resumen(memoria_->historial.paso(db(), *ventas, filas));
}

// The step is measured in blocks here, while `paso_historial_bloques` counts rows; the two
// arguments are not interchangeable.
Ledger::PasoResumen Ledger::paso_historial_en_memoria(std::size_t bloques) const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return PasoResumen::Imposible;
  return como_paso_resumen(memoria_->historial.paso_memoria(db(), *ventas, bloques));
}

std::uint64_t Ledger::bloques_historial_leidos() const {
  return memoria_->historial.bloques_leidos();
}

std::uint64_t Ledger::filas_historial_vistas() const {
  return memoria_->historial.columnas().filas_vistas();
}

void Ledger::presupuesto_historial(std::size_t bytes) const {
  memoria_->historial.presupuesto(bytes);
}

std::size_t Ledger::bytes_historial_en_memoria() const {
  return memoria_->historial.columnas().bytes();
}

}  // namespace velmora
