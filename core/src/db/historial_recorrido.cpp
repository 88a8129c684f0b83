// The walk over the history's blocks and the check that they follow the
// sales (historial_bloques.hpp says what must hold).
#include <map>
#include <utility>
#include <vector>

#include "db/historial_bloques.hpp"
#include "db/historial_bytes.hpp"
#include "db/resumen_guardado.hpp"

namespace velmora {

using namespace historial_bytes;

// --- the walk ----------------------------------------------------------------

std::expected<bool, kovra::Error> HistorialBloques::recorrer(
    const kovra::Db& db, const kovra::Tree& ventas,
    const std::function<bool(const FilaHistorial&)>& f) {
  seguir(db, ventas);
  // False means the blocks could not serve the walk, not that `f` stopped it.
  if (estado_ != Estado::Completo) return false;
  auto t = db.open_tree(kArbolHistorial);
  if (!t) return std::unexpected(t.error());
  // The blocks are the tree's last entries: read from its end.
  kovra::Iter it = t->iter();
  bool seguir_leyendo = true;
  while (seguir_leyendo) {
    auto e = it.next_back_view();
    if (!e) break;
    if (!e->has_value()) return std::unexpected(e->error());
    if (!empieza((*e)->key, kHistorialBloque)) break;
    ++bloques_leidos_;
    bool legible = true;
    const bool entero = por_filas((*e)->value, [&](std::span<const std::uint8_t> clave,
                                                   std::span<const std::uint8_t> fila) {
      const std::optional<FilaHistorial> r = FilaHistorial::leer(clave, fila);
      if (!r) {
        // The callback answers false both for an unreadable row and for a stop asked by `f`; this
        // flag tells them apart.
        legible = false;
        return false;
      }
      seguir_leyendo = f(*r);
      return seguir_leyendo;
    });
    if (!entero || !legible) {
      bajar(db);
      return false;
    }
  }
  return true;
}

std::expected<bool, kovra::Error> HistorialBloques::recorrer(
    const kovra::Db& db, const kovra::Tree& ventas,
    const std::function<bool(const FilaColumna&)>& en_memoria,
    const std::function<bool(const FilaHistorial&)>& f) {
  // A summary callback that always asks for every row turns this into the full walk below.
  return recorrer(
      db, ventas, [](const ResumenBloque&, const ColumnasHistorial&) { return VisitaBloque::Todas; }, en_memoria, f);
}

std::expected<bool, kovra::Error> HistorialBloques::recorrer(
    const kovra::Db& db, const kovra::Tree& ventas,
    const std::function<VisitaBloque(const ResumenBloque&, const ColumnasHistorial&)>& por_bloque,
    const std::function<bool(const FilaColumna&)>& en_memoria,
    const std::function<bool(const FilaHistorial&)>& f) {
  seguir(db, ventas);
  if (estado_ != Estado::Completo) return false;
  // The kept blocks are the newest, so they go first. A stop asked by the callback is a finished
  // walk, hence true, and the engine is not touched.
  if (!columnas_.recorrer(por_bloque, en_memoria)) return true;
  auto t = db.open_tree(kArbolHistorial);
  if (!t) return std::unexpected(t.error());
  // The blocks not kept are below `desde`: the engine's, newest first, kept
  // in turn while they fit (so that what is kept stays every block from a
  // number on).
  const std::uint64_t desde = columnas_.desde();
  bool guardando = true;
  kovra::Iter it = t->iter();
  while (true) {
    auto e = it.next_back_view();
    if (!e) break;
    if (!e->has_value()) return std::unexpected(e->error());
    const auto clave = (*e)->key;
    if (!empieza(clave, kHistorialBloque)) break;
    std::uint64_t numero = 0;
    // The number is big-endian in the 8 bytes after the prefix, so key order is block order: a key
    // ending in 01 02 gives 258.
    for (std::size_t i = 1; i < clave.size() && i < 9; ++i) numero = (numero << 8) | clave[i];
    // These blocks were already walked from memory. `desde` is the value from before the loop, so
    // blocks kept during this walk do not change the test.
    if (clave.size() == 9 && numero >= desde) continue;
    ++bloques_leidos_;
    if (guardando && clave.size() == 9) {
      auto bloque = columnas_.compactar((*e)->value);
      if (!bloque) {
        // Rows of newer blocks may already have been handed out when this answers false, so a
        // caller that turns to another source has to discard what it gathered.
        bajar(db);
        return false;
      }
      if (columnas_.extender(numero, std::move(*bloque))) {
        // Once kept, the block is walked from its compact copy, so its rows go to `en_memoria`
        // after `por_bloque` has seen the summary, and not to `f`.
        if (!columnas_.recorrer_bloque(numero, por_bloque, en_memoria)) return true;
        continue;
      }
      // An older, smaller block might still fit, but keeping it would leave a gap above `desde()`.
      // From here on the blocks are read straight from the engine's value, this one included.
      guardando = false;
    }
    bool legible = true;
    bool seguir_leyendo = true;
    const bool entero = por_filas((*e)->value, [&](std::span<const std::uint8_t> k,
                                                   std::span<const std::uint8_t> fila) {
      const std::optional<FilaHistorial> r = FilaHistorial::leer(k, fila);
      if (!r) {
        legible = false;
        return false;
      }
      // `compactar` leaves damaged rows out too, so both paths show the same sales.
      if (r->danada()) return true;
      seguir_leyendo = f(*r);
      return seguir_leyendo;
    });
    if (!entero || !legible) {
      bajar(db);
      return false;
    }
    if (!seguir_leyendo) return true;
  }
  return true;
}

// --- the check ---------------------------------------------------------------

bool historial_igual_a_ventas(const kovra::Tree& historial, const kovra::Tree& ventas) {
  // The rows the history should hold, computed afresh from every sale and held in memory together
  // for the whole check.
  std::map<Bytes, Bytes, Tanda::OrdenBytes> esperadas;
  std::vector<PagoResumido> pagos;
  {
    kovra::Iter it = ventas.iter();
    while (auto e = it.next_view()) {
      if (!e->has_value()) return false;
      esperadas.emplace(Bytes((*e)->key.begin(), (*e)->key.end()),
                        fila_de_venta_resumen((*e)->key, (*e)->value, pagos));
    }
  }
  // `indice` is what the index entries claim, sale key to block number; `vistas` is where the
  // blocks really hold each sale. They are compared at the end because entries of both kinds
  // arrive separately.
  std::map<Bytes, std::uint64_t, Tanda::OrdenBytes> indice;
  std::map<Bytes, std::uint64_t, Tanda::OrdenBytes> vistas;
  kovra::Iter it = historial.iter();
  while (auto e = it.next_view()) {
    if (!e->has_value()) return false;
    const auto clave = (*e)->key;
    if (empieza(clave, kHistorialCompleto) && clave.size() == 1) {
      if (!es_completo_historial((*e)->value)) return false;
    } else if (empieza(clave, kHistorialIndice)) {
      auto n = numero_de_indice((*e)->value);
      if (!n) return false;
      indice.emplace(Bytes(clave.begin() + 1, clave.end()), *n);
    } else if (empieza(clave, kHistorialBloque) && clave.size() == 9) {
      std::uint64_t n = 0;
      for (std::size_t i = 1; i < 9; ++i) n = (n << 8) | clave[i];
      auto filas = decodificar_bloque_historial((*e)->value);
      // A block left without rows counts as a mismatch, as does one that does not decode.
      if (!filas || filas->empty()) return false;
      for (const FilaGuardada& f : *filas) {
        const auto esperada = esperadas.find(f.clave);
        if (esperada == esperadas.end() || esperada->second != f.fila) return false;
        // A sale found a second time, in this block or another, fails here.
        if (!vistas.emplace(f.clave, n).second) return false;
      }
    } else {
      // An entry of no known form fails the check, even when all sales match.
      return false;
    }
  }
  // Each key seen is expected and distinct, so equal sizes mean that no sale is missing: with 3
  // sales and 2 seen, this is false. The index must then name the same keys and the same blocks.
  return vistas.size() == esperadas.size() && indice == vistas;
}

}  // namespace velmora
