#pragma once
// `Ledger::Memoria`: what a Ledger and its copies keep in memory between
// calls (ledger.hpp says why): the sales summary and where its copy in the
// store stands, the history's blocks and the kept sales lists, the products,
// the batches and the shifts decoded, and what is built over those three
// (the catalogue, the batch table, the open shift's key).
//
// Who moves it: the batch (ledger_asentar.cpp) hands every part the records
// a tanda wrote or removed once the engine batch is tried; the summary's
// life (ledger_resumen.cpp) loads, follows and drops the summary and its
// copy; the record reads (ledger_*.cpp by tree) bring a kept tree up to the
// engine before they read it; a reopen of the store (ledger.cpp) replaces
// all of it by a fresh one.
//
// What must hold: each kept part is either what reading its tree now would
// give, or known to be behind (by the engine's write count or the generation
// it was built for) and read again at its next use; nothing kept is ever
// answered from while it is behind.
//
// Thread safety: none of its own; it lives in the Ledger and is used, like
// every store operation, while the caller holds the store mutex.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/arbol_en_memoria.hpp"
#include "db/historial_bloques.hpp"
#include "db/indices_ventas.hpp"
#include "db/ledger.hpp"
#include "db/resumen_ventas.hpp"
#include "db/tabla_lotes.hpp"
#include "db/tanda.hpp"
#include "models/catalogo.hpp"
#include "models/fallo_interno.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"
#include "models/producto.hpp"

namespace velmora {

// The shifts' order of `cargar_jornadas` and of the open shift: the later
// start first.
inline bool jornada_antes(const Jornada& a, const Jornada& b) {
  return a.inicioUnix > b.inicioUnix;
}

// What a Ledger and its copies keep in memory (see ledger.hpp).
struct Ledger::Memoria {
  ResumenVentas resumen;
  // Where the summary's copy in the store stands (resumen_guardado.hpp).
  struct Guardado {
    enum class Estado : std::uint8_t {
      Desconocido,  // its completion entry not read yet
      Completo,     // complete, and following the sales at `cuenta`
      Incompleto,   // not to be loaded; the store layer writes no row
      Vaciando,     // being emptied by the fill; the store layer writes no row
      Escribiendo,  // being filled, up to `hasta`; the store layer writes rows
    };
    Estado estado = Estado::Desconocido;
    // The sales tree's write count the copy follows, moved along by each
    // batch that writes the rows of its sales (Completo, Escribiendo, and
    // while unknown: the count at the open).
    std::uint64_t cuenta = 0;
    std::optional<std::string> hasta;  // the last key whose row the fill wrote
  };
  Guardado guardado;
  // The history's blocks in a tree of the store (historial_bloques.hpp).
  HistorialBloques historial;
  // The sales lists kept in trees of their own (indices_ventas.hpp).
  IndicesVentas indices;
  // Sales read and decoded for the lists (`Ledger::ventas_leidas_listas`).
  std::uint64_t ventas_leidas_listas = 0;
  ArbolEnMemoria<Producto> productos{decodificar_producto};
  ArbolEnMemoria<Lote> lotes{decodificar_lote};
  ArbolEnMemoria<Jornada> jornadas{decodificar_jornada};
  // Built over the entries of `productos` and `lotes`, for the generation
  // given; none before the first build. Row i of each is entry i of its tree
  // when it was built with no entry left out (the catalogue leaves out a
  // repeated code), which is what lets a batch move it along row by row.
  std::optional<std::pair<std::uint64_t, Catalogo>> catalogo;
  struct Lotes {
    std::uint64_t generacion = 0;
    TablaLotes tabla;
    // The rows of each code, ascending.
    std::map<std::string, std::vector<std::size_t>, std::less<>> por_sku;
  };
  std::optional<Lotes> tabla_lotes;

  // The catalogue moved along by the products a batch replaced in place, when
  // it was current before the batch and holds a row for every entry; else it
  // is dropped, to be built again at its next read.
  void mover_catalogo(const ArbolEnMemoria<Producto>::EnSuSitio& reemplazadas) {
    if (!catalogo) return;
    const auto entradas = productos.entradas();
    bool movido = reemplazadas && catalogo->second.filas() == entradas.size() &&
                  catalogo->first + (reemplazadas->empty() ? 0 : 1) == productos.generacion();
    for (std::size_t i : movido ? *reemplazadas : std::vector<std::size_t>{}) {
      movido = entradas[i].registro && catalogo->second.reponer_fila(i, *entradas[i].registro);
      if (!movido) break;
    }
    if (movido) {
      catalogo->first = productos.generacion();
    } else {
      catalogo.reset();
    }
  }

  // The same for the batch table over the batches (a batch given another
  // code drops it: its rows by code would move).
  void mover_tabla_lotes(const ArbolEnMemoria<Lote>::EnSuSitio& reemplazadas) {
    if (!tabla_lotes) return;
    const auto entradas = lotes.entradas();
    TablaLotes& tabla = tabla_lotes->tabla;
    bool movido = reemplazadas && tabla.size() == entradas.size() &&
                  tabla_lotes->generacion + (reemplazadas->empty() ? 0 : 1) == lotes.generacion();
    for (std::size_t i : movido ? *reemplazadas : std::vector<std::size_t>{}) {
      movido = entradas[i].registro && entradas[i].registro->sku == tabla.skus[i];
      if (!movido) break;
      tabla.reponer(i, *entradas[i].registro);
    }
    if (movido) {
      tabla_lotes->generacion = lotes.generacion();
    } else {
      tabla_lotes.reset();
    }
  }

  // The open shift among the kept shifts (`cargar_jornada_abierta`'s rule:
  // "abierta" with the latest start, of equal starts the first in key order)
  // for the generation of `jornadas` given, so that a charge, which reads it
  // twice and rewrites it once, walks no shift. What must hold: while
  // `generacion == jornadas.generacion()`, `clave` is the key of that shift
  // (none when no shift is open) and `inicio` its start. Moved along by the
  // shifts a batch replaced in place; a batch that closes the open shift,
  // moves its start, adds or removes a shift or leaves one that does not
  // decode drops it, to be found by one walk at its next read.
  struct JornadaAbierta {
    std::uint64_t generacion = 0;
    std::optional<Bytes> clave;
    std::int64_t inicio = 0;
  };
  std::optional<JornadaAbierta> jornada_abierta;
  std::uint64_t recorridos_jornadas = 0;

  void mover_jornada_abierta(const ArbolEnMemoria<Jornada>::EnSuSitio& reemplazadas) {
    if (!jornada_abierta) return;
    JornadaAbierta& a = *jornada_abierta;
    bool movida = reemplazadas &&
                  a.generacion + (reemplazadas->empty() ? 0 : 1) == jornadas.generacion();
    const auto entradas = jornadas.entradas();
    for (std::size_t i : movida ? *reemplazadas : std::vector<std::size_t>{}) {
      const auto& e = entradas[i];
      if (!e.registro) {
        movida = false;
        break;
      }
      const bool abierta = e.registro->estado == "abierta";
      if (a.clave && *a.clave == e.clave) {
        // The open shift itself: it stays so while it stays open from the
        // same start; else another may be the latest, found by a walk.
        movida = abierta && e.registro->inicioUnix == a.inicio;
        if (!movida) break;
        continue;
      }
      if (abierta && (!a.clave || e.registro->inicioUnix > a.inicio ||
                      (e.registro->inicioUnix == a.inicio && Tanda::OrdenBytes{}(e.clave, *a.clave)))) {
        a.clave = e.clave;
        a.inicio = e.registro->inicioUnix;
      }
    }
    if (movida) {
      a.generacion = jornadas.generacion();
    } else {
      jornada_abierta.reset();
    }
  }

  // The open shift of the current entries of `jornadas`, which every decode.
  std::optional<Jornada> abierta_guardada() {
    if (!jornada_abierta || jornada_abierta->generacion != jornadas.generacion()) {
      ++recorridos_jornadas;
      JornadaAbierta nueva{jornadas.generacion(), std::nullopt, 0};
      const Jornada* mejor = nullptr;
      for (const auto& e : jornadas.entradas()) {
        if (!e.registro) fallo_interno("Ledger: jornada sin decodificar fuera de la cuenta de errores");
        if (e.registro->estado != "abierta") continue;
        if (mejor == nullptr || jornada_antes(*e.registro, *mejor)) {
          mejor = &*e.registro;
          nueva.clave = e.clave;
          nueva.inicio = mejor->inicioUnix;
        }
      }
      jornada_abierta = std::move(nueva);
    }
    if (!jornada_abierta->clave) return std::nullopt;
    const auto* e = jornadas.buscar(*jornada_abierta->clave);
    if (e == nullptr || !e->registro) fallo_interno("Ledger: jornada abierta ausente de las guardadas");
    return *e->registro;
  }

  // The batch table built over the current entries of `lotes`, which every
  // decode.
  const Lotes& lotes_construidos() {
    if (!tabla_lotes || tabla_lotes->generacion != lotes.generacion()) {
      Lotes nuevos;
      nuevos.generacion = lotes.generacion();
      for (const auto& e : lotes.entradas()) {
        if (!e.registro) fallo_interno("Ledger: lote sin decodificar fuera de la cuenta de errores");
        nuevos.por_sku[e.registro->sku].push_back(nuevos.tabla.size());
        nuevos.tabla.agregar(*e.registro);
      }
      tabla_lotes = std::move(nuevos);
    }
    return *tabla_lotes;
  }
};

}  // namespace velmora
