// The sales summary's life: brought up to the sales tree at its use (from
// its copy in the store when that is complete and follows them, else read
// whole), handed over when read apart from the store mutex, forgotten when
// found not to match; and its copy's life (resumen_guardado.hpp): its state
// started at an open, followed, dropped, and filled step by step.
//
// What must hold: the summary is answered only while it follows the sales
// tree's write count; the copy's completion entry stands only while the
// copy holds one row per sale and the sales moved only with it (`cuenta`);
// the store layer writes the copy's rows exactly in the states that say so
// (`Completo`, `Escribiendo`), and any doubt drops the copy, never the
// sales.
#include "db/ledger.hpp"

#include <optional>
#include <string>
#include <utility>

#include "db/ledger_memoria.hpp"
#include "db/llenado_en_pasos.hpp"
#include "db/resumen_guardado.hpp"
#include "models/propagar.hpp"

namespace velmora {

std::expected<const ResumenVentas*, DbError> Ledger::resumen_ventas() const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(traer_resumen(*t));
  return &memoria_->resumen;
}

bool Ledger::resumen_al_dia() const {
  auto t = arbol(Arbol::Ventas);
  return t && memoria_->resumen.sigue(t->write_count());
}

bool Ledger::adoptar_resumen(ResumenVentas&& leido, std::uint64_t cuenta) const {
  auto t = arbol(Arbol::Ventas);
  return t && t->write_count() == cuenta && memoria_->resumen.adoptar(std::move(leido), cuenta);
}

std::expected<const ResumenVentas*, DbError> Ledger::resumen_ventas_integro() const {
  VELMORA_LEER(resumen, resumen_ventas());
  if (const ErrorCodificacion* danado = resumen->primer_danado()) {
    return std::unexpected(DbError(*danado));
  }
  return resumen;
}

// --- the summary's copy in the store (resumen_guardado.hpp) ---------------------

namespace {

std::span<const std::uint8_t> clave_completo() {
  static constexpr std::uint8_t k[] = {kClaveCompleto};
  return k;
}

}  // namespace

std::optional<kovra::Tree> Ledger::arbol_resumen() const {
  auto t = db().open_tree(kArbolResumen);
  if (!t) return std::nullopt;
  return std::move(*t);
}

void Ledger::iniciar_guardado() const {
  Memoria::Guardado& g = memoria_->guardado;
  g = Memoria::Guardado{};
  // The copy is known to follow the sales from here on: what the engine
  // shows at an open is what both trees hold on the disk, written together.
  auto t = arbol(Arbol::Ventas);
  g.cuenta = t ? t->write_count() : 0;
  // The history's blocks and the kept sales lists likewise.
  memoria_->historial.iniciar(g.cuenta);
  memoria_->indices.iniciar(g.cuenta);
}

void Ledger::leer_guardado_otra_vez() const {
  memoria_->guardado.estado = Memoria::Guardado::Estado::Desconocido;
  memoria_->guardado.hasta.reset();
  memoria_->historial.leer_otra_vez();
  // The kept sales lists are left to the next fill: a restore removed their
  // completion entry before its first write, if it wrote.
  memoria_->indices.bajar(db());
}

void Ledger::bajar_guardado() const {
  Memoria::Guardado& g = memoria_->guardado;
  if (g.estado == Memoria::Guardado::Estado::Completo) {
    // A removal that fails leaves the store refusing writes, and the next
    // open reads the entry again: then the copy is what the disk holds.
    if (auto t = arbol_resumen()) (void)t->remove(clave_completo());
  }
  g.estado = Memoria::Guardado::Estado::Incompleto;
  g.hasta.reset();
}

void Ledger::seguir_guardado(const kovra::Tree& ventas) const {
  Memoria::Guardado& g = memoria_->guardado;
  using Estado = Memoria::Guardado::Estado;
  if (g.estado == Estado::Desconocido) {
    g.estado = Estado::Incompleto;
    if (auto t = arbol_resumen()) {
      auto valor = t->get(clave_completo());
      if (valor && *valor && es_completo_resumen((**valor).as_bytes())) g.estado = Estado::Completo;
    }
  }
  // The sales moved without the copy (a write around the store layer).
  if ((g.estado == Estado::Completo || g.estado == Estado::Escribiendo) &&
      g.cuenta != ventas.write_count()) {
    bajar_guardado();
  }
}

std::expected<void, DbError> Ledger::traer_resumen(const kovra::Tree& ventas) const {
  Memoria& m = *memoria_;
  const std::uint64_t cuenta = ventas.write_count();
  if (m.resumen.sigue(cuenta)) return {};
  seguir_guardado(ventas);
  if (m.guardado.estado == Memoria::Guardado::Estado::Completo) {
    if (auto t = arbol_resumen()) {
      auto cargado = m.resumen.cargar(*t, cuenta);
      if (cargado && *cargado) return {};
    }
    // Not a copy this program can read: the sales are read, and the copy
    // made again.
    bajar_guardado();
  }
  return m.resumen.al_dia(ventas);
}

void Ledger::olvidar_resumen() const {
  memoria_->resumen.olvidar();
  bajar_guardado();
  memoria_->indices.bajar(db());
}

bool Ledger::resumen_guardado_completo() const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return false;
  seguir_guardado(*t);
  return memoria_->guardado.estado == Memoria::Guardado::Estado::Completo;
}

std::optional<Ledger::LecturaAparte> Ledger::lectura_resumen_aparte() const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return std::nullopt;
  seguir_guardado(*ventas);
  const std::uint64_t cuenta = ventas->write_count();
  if (memoria_->guardado.estado == Memoria::Guardado::Estado::Completo) {
    if (auto t = arbol_resumen()) return LecturaAparte{std::move(*t), true, cuenta};
  }
  return LecturaAparte{std::move(*ventas), false, cuenta};
}

void Ledger::descartar_resumen_guardado() const {
  auto ventas = arbol(Arbol::Ventas);
  if (ventas) seguir_guardado(*ventas);
  bajar_guardado();
}

Ledger::PasoResumen Ledger::paso_resumen_guardado(std::size_t filas) const {
  using Estado = Memoria::Guardado::Estado;
  if (solo_lectura() || filas == 0) return PasoResumen::Imposible;
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas || !traer_resumen(*ventas)) return PasoResumen::Imposible;
  seguir_guardado(*ventas);
  Memoria& m = *memoria_;
  Memoria::Guardado& g = m.guardado;
  if (g.estado == Estado::Completo) return PasoResumen::Completo;
  auto t = arbol_resumen();
  if (!t) return PasoResumen::Imposible;
  const kovra::Tree* const arboles[] = {&*t};
  const std::optional<PasoResumen> vaciado =
      paso_de_vaciado<PasoResumen>(db(), arboles, filas, g.estado, [&] {
        g.cuenta = ventas->write_count();
        g.hasta.reset();
      });
  if (vaciado) return *vaciado;
  kovra::Batch lote;
  // Escribiendo: the next rows of the kept summary, current with the sales
  // (and so with every row the store layer wrote since the tree was empty).
  std::size_t n = 0;
  std::optional<std::string> ultima;
  std::optional<std::span<const std::uint8_t>> despues;
  if (g.hasta) despues = std::span(reinterpret_cast<const std::uint8_t*>(g.hasta->data()),
                                   g.hasta->size());
  m.resumen.recorrer_guardadas_desde(despues, [&](std::span<const std::uint8_t> clave, Bytes fila) {
    lote.insert(*t, clave_fila_resumen(clave), std::move(fila));
    ultima.emplace(reinterpret_cast<const char*>(clave.data()), clave.size());
    return ++n < filas;
  });
  const bool fin = n < filas;
  if (fin) lote.insert(*t, clave_completo(), valor_completo_resumen());
  if (!db().apply_batch(std::move(lote))) {
    g.estado = Estado::Incompleto;
    return PasoResumen::Imposible;
  }
  if (!fin) {
    g.hasta = std::move(ultima);
    return PasoResumen::Sigue;
  }
  g.estado = Estado::Completo;
  g.hasta.reset();
  // Durable now rather than at the engine's next flush: the next start loads
  // it. The engine's own flush: a failure leaves the store refusing writes,
  // and the next holder of the store mutex opens it again from its folder
  // (`volver_al_disco`), once the trees opened here are gone; a reopen from
  // here would find the folder still locked by them, and end the process.
  (void)db().flush();
  return PasoResumen::Completo;
}

}  // namespace velmora
