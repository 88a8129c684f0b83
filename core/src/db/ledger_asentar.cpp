// The batch: a tanda's writes as one engine batch with the rows of the
// trees that follow the sales (the summary's copy, the history's blocks, the
// kept sales lists), one flush, and the kept state moved along by what the
// batch wrote (the summary, the products with the catalogue, the batches
// with their table, the shifts with the open one).
//
// What must hold: the records of a tanda and the rows that follow them reach
// the disk in one batch, all or none; every kept state is handed the batch's
// writes with the tree's write count read before it, so that a write the
// batch did not make, or a failed batch, leaves it behind its tree (read
// again at its next use) rather than wrong; and an answer of success means
// every write of the tanda is on the disk (after a failed flush, checked
// against the store as opened again).
#include "db/ledger.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "db/generacion_deudas.hpp"
#include "db/ledger_lecturas.hpp"
#include "db/ledger_memoria.hpp"
#include "db/resumen_guardado.hpp"

namespace velmora {

using namespace ledger_lecturas;

std::expected<void, DbError> Ledger::asentar(Tanda tanda) const {
  if (tanda.vacia()) return {};
  // The tanda was worked out over what the disk holds (a read-only store
  // shows that and nothing else), so it holds for a store opened for writing.
  reintentar_escritura();
  std::expected<void, DbError> aplicado = aplicar(tanda);
  if (aplicado) aplicado = flush();
  if (aplicado) return {};
  // A failed write or flush opened the store again from its folder: the
  // batch is in it only if all of it reached the disk, and then the
  // operation is done.
  volver_al_disco();
  if (solo_lectura() && contiene(tanda)) return {};
  return aplicado;
}

std::expected<void, DbError> Ledger::aplicar(const Tanda& tanda) const {
  kovra::Batch lote;
  // The writes stay in the tanda, copied into the batch: what is kept in
  // memory (the sales summary, the products, the batches, the shifts) is
  // moved along with them once the batch is written, and after a failed
  // flush the store is checked for every one of them.
  Memoria& m = *memoria_;
  struct Seguido {
    Arbol arbol;
    std::optional<kovra::Tree> t;
    std::uint64_t antes = 0;
  };
  std::array<Seguido, 4> seguidos{{{Arbol::Ventas, {}, 0},
                                   {Arbol::Productos, {}, 0},
                                   {Arbol::Lotes, {}, 0},
                                   {Arbol::Jornadas, {}, 0}}};
  const auto seguido = [&seguidos](Arbol a) -> Seguido* {
    for (Seguido& s : seguidos) {
      if (s.arbol == a) return &s;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < kNumArboles; ++i) {
    const Arbol a = static_cast<Arbol>(i);
    if (tanda.cambios(a).empty()) continue;
    auto t = arbol(a);
    if (!t) return std::unexpected(std::move(t).error());
    for (const auto& [clave, valor] : tanda.cambios(a)) {
      if (valor) {
        lote.insert(*t, como_texto(clave), como_texto(*valor));
      } else {
        lote.remove(*t, std::span<const std::uint8_t>(clave));
      }
    }
    if (Seguido* s = seguido(a)) s->t = std::move(*t);
  }
  // Read before the batch, so that a write not made by this batch leaves what
  // is kept behind the count (and so read again).
  for (Seguido& s : seguidos) {
    if (s.t) s.antes = s.t->write_count();
  }
  // The rows of the summary's copy in the store go in the same batch as the
  // sales they follow, while the copy follows them.
  using EstadoGuardado = Memoria::Guardado::Estado;
  bool con_filas = false;
  if (const Seguido& s = seguidos[0]; s.t) {
    seguir_guardado(*s.t);
    Memoria::Guardado& g = m.guardado;
    if (g.estado == EstadoGuardado::Completo || g.estado == EstadoGuardado::Escribiendo) {
      if (auto t = arbol_resumen()) {
        std::vector<PagoResumido> pagos;
        for (const auto& [clave, valor] : tanda.cambios(Arbol::Ventas)) {
          const Bytes k = clave_fila_resumen(clave);
          if (valor) {
            lote.insert(*t, k, fila_de_venta_resumen(clave, *valor, pagos));
          } else {
            lote.remove(*t, std::span<const std::uint8_t>(k));
          }
        }
        con_filas = true;
      } else {
        bajar_guardado();
      }
    }
  }
  // The history's blocks and the kept sales lists, in the same batch as
  // their sales.
  const bool con_historial =
      seguidos[0].t && m.historial.escribir(db(), *seguidos[0].t, tanda.cambios(Arbol::Ventas), lote);
  const bool con_indices =
      seguidos[0].t && m.indices.escribir(db(), *seguidos[0].t, tanda.cambios(Arbol::Ventas), lote);
  auto aplicado = db().apply_batch(std::move(lote));
  const bool hecho = aplicado.has_value();
  if (con_historial) {
    m.historial.anotar(db(), *seguidos[0].t, seguidos[0].antes, tanda.cambios(Arbol::Ventas).size(),
                       hecho);
  }
  if (con_indices) {
    m.indices.tras_lote(db(), *seguidos[0].t, seguidos[0].antes,
                        tanda.cambios(Arbol::Ventas).size(), hecho);
  }
  if (con_filas) {
    const Seguido& s = seguidos[0];
    if (hecho && s.t->write_count() - s.antes <= tanda.cambios(Arbol::Ventas).size()) {
      m.guardado.cuenta = s.t->write_count();
    } else {
      // A failed batch left both trees as they were, and the store stops
      // writing; anything else is not known here.
      bajar_guardado();
    }
  }
  if (const Seguido& s = seguidos[0]; s.t) {
    const Tanda::Cambios& ventas = tanda.cambios(Arbol::Ventas);
    std::vector<ResumenVentas::Cambio> cambios;
    cambios.reserve(ventas.size());
    for (const auto& [clave, valor] : ventas) {
      cambios.push_back(ResumenVentas::Cambio{
          clave, valor ? std::optional<std::span<const std::uint8_t>>(*valor) : std::nullopt});
    }
    m.resumen.anotar(*s.t, s.antes, cambios, hecho);
  }
  // The kept trees take their own copy of the records: the tanda's stay for
  // the check after a failed flush.
  if (const Seguido& s = seguidos[1]; s.t) {
    m.mover_catalogo(m.productos.anotar(*s.t, s.antes, tanda.cambios(Arbol::Productos), hecho));
  }
  if (const Seguido& s = seguidos[2]; s.t) {
    m.mover_tabla_lotes(m.lotes.anotar(*s.t, s.antes, tanda.cambios(Arbol::Lotes), hecho));
  }
  if (const Seguido& s = seguidos[3]; s.t) {
    m.mover_jornada_abierta(m.jornadas.anotar(*s.t, s.antes, tanda.cambios(Arbol::Jornadas), hecho));
  }
  if (tanda.mueve_deudas()) avanzar_generacion_deudas();
  if (!aplicado) return std::unexpected(error_almacenamiento(aplicado.error()));
  return {};
}

bool Ledger::contiene(const Tanda& tanda) const {
  for (std::size_t i = 0; i < kNumArboles; ++i) {
    const Arbol a = static_cast<Arbol>(i);
    if (tanda.cambios(a).empty()) continue;
    auto t = arbol(a);
    if (!t) return false;
    for (const auto& [clave, valor] : tanda.cambios(a)) {
      auto guardado = t->get(std::span<const std::uint8_t>(clave));
      if (!guardado || guardado->has_value() != valor.has_value()) return false;
      if (valor && !std::ranges::equal((*guardado)->as_bytes(), *valor)) return false;
    }
  }
  return true;
}

}  // namespace velmora
