#pragma once
// The reads and writes of one tree's records that the parts of the store
// handle share (the ledger_*.cpp files, and nothing else): one record, as a
// tanda leaves it when one is given; a whole tree in key order; its newest N;
// one write straight into the engine; and the walks over a tree kept decoded
// (arbol_en_memoria.hpp), with a tanda's writes and removals laid over it.
//
// What must hold: each read answers what reading the tree (after the tanda,
// when one is given) and decoding every value it reaches would answer; an
// engine error or a value that does not decode is the read's error, the
// first in key order for the reads of several records, and no partial
// result is answered with it.
//
// Thread safety: none of its own; used, like every store operation, while
// the caller holds the store mutex.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <kovra/kovra.hpp>

#include "db/arbol_en_memoria.hpp"
#include "db/arboles.hpp"
#include "db/errores_almacen.hpp"
#include "db/ledger.hpp"
#include "db/tanda.hpp"
#include "models/errores.hpp"
#include "models/propagar.hpp"

namespace velmora::ledger_lecturas {

inline std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

inline std::string_view como_texto(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <class T>
using Resultado = std::expected<T, DbError>;

// The record type a decoder answers.
template <class Decodificar>
using Decodificado =
    typename std::invoke_result_t<Decodificar, std::span<const std::uint8_t>>::value_type;

// Decodes the value of one entry of an engine iteration onto the end of
// `registros`; an engine error or an undecodable value is the read's error.
template <class Entrada, class Decodificar, class T>
Resultado<void> agregar_decodificado(const Entrada& entrada, Decodificar& decodificar,
                                     std::vector<T>& registros) {
  if (!entrada.has_value()) return std::unexpected(error_almacenamiento(entrada.error()));
  auto r = decodificar(entrada->second.as_bytes());
  if (!r) return std::unexpected(DbError(std::move(r).error()));
  registros.push_back(std::move(*r));
  return {};
}

// Decodes every value of `arbol` in key order; the first engine error or
// undecodable value ends the read with no partial result.
template <class Decodificar>
auto leer_todos(const Ledger& ledger, Arbol arbol, Decodificar&& decodificar)
    -> Resultado<std::vector<Decodificado<Decodificar>>> {
  using T = Decodificado<Decodificar>;
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  std::vector<T> registros;
  kovra::Iter it = t->iter();
  while (auto item = it.next()) {
    VELMORA_PROBAR(agregar_decodificado(*item, decodificar, registros));
  }
  return registros;
}

// Decodes at most `limite` values from the end of `arbol`, greatest key first.
template <class Decodificar>
auto leer_ultimos(const Ledger& ledger, Arbol arbol, std::uint64_t limite,
                  Decodificar&& decodificar)
    -> Resultado<std::vector<Decodificado<Decodificar>>> {
  using T = Decodificado<Decodificar>;
  std::vector<T> registros;
  if (limite == 0) return registros;
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  kovra::Iter it = t->iter();
  std::uint64_t restantes = limite;
  while (auto item = it.next_back_counted(restantes)) {
    VELMORA_PROBAR(agregar_decodificado(*item, decodificar, registros));
  }
  return registros;
}

// `bytes` decoded as the record a single read answers.
template <class Decodificar>
auto decodificado_uno(Decodificar&& decodificar, std::span<const std::uint8_t> bytes)
    -> Resultado<std::optional<Decodificado<Decodificar>>> {
  auto r = decodificar(bytes);
  if (!r) return std::unexpected(DbError(std::move(r).error()));
  return std::optional<Decodificado<Decodificar>>(std::move(*r));
}

// Reads the value under `clave` of `t` and decodes it; none when absent.
template <class Decodificar>
auto leer_de_arbol(const kovra::Tree& t, std::span<const std::uint8_t> clave,
                   Decodificar&& decodificar) -> Resultado<std::optional<Decodificado<Decodificar>>> {
  auto valor = t.get(clave);
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  if (!*valor) return std::optional<Decodificado<Decodificar>>();
  return decodificado_uno(decodificar, (*valor)->as_bytes());
}

// Reads the value under `clave` (as `tanda` leaves it, when given) and
// decodes it; none when absent.
template <class Decodificar>
auto leer_uno(const Ledger& ledger, Arbol arbol, std::span<const std::uint8_t> clave,
              Decodificar&& decodificar, const Tanda* tanda = nullptr)
    -> Resultado<std::optional<Decodificado<Decodificar>>> {
  if (const std::optional<Bytes>* p = tanda != nullptr ? tanda->pendiente(arbol, clave) : nullptr) {
    if (!*p) return std::optional<Decodificado<Decodificar>>();
    return decodificado_uno(decodificar, **p);
  }
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  return leer_de_arbol(*t, clave, decodificar);
}

inline Resultado<void> escribir(const Ledger& ledger, Arbol arbol,
                                std::span<const std::uint8_t> clave, Bytes valor) {
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  auto r = t->insert(clave, std::move(valor));
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

// `memoria` brought up to `arbol`; a value that does not decode fails the
// read with its error, as a read of the whole tree would (the first in key
// order).
template <class T>
Resultado<const ArbolEnMemoria<T>*> en_memoria(const Ledger& ledger, Arbol arbol,
                                               ArbolEnMemoria<T>& memoria) {
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria.al_dia(*t));
  if (const ErrorCodificacion* e = memoria.primer_error()) return std::unexpected(DbError(*e));
  return &memoria;
}

// Calls `f` with each record of `arbol` as `tanda` leaves it, in key order:
// the entries kept in `memoria`, brought up to the tree, with the tanda's
// writes and removals laid over them. A value that does not decode (kept or
// in the tanda) ends the walk with its error, the first in key order, as a
// read of the whole tree after the tanda would.
template <class T, class F>
Resultado<void> recorrer_con_tanda(const Ledger& ledger, Arbol arbol, ArbolEnMemoria<T>& memoria,
                                   const Tanda& tanda,
                                   typename ArbolEnMemoria<T>::Decodificar decodificar, F&& f) {
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria.al_dia(*t));
  const Tanda::Cambios& cambios = tanda.cambios(arbol);
  const Tanda::OrdenBytes antes;
  auto pendiente = cambios.begin();
  auto dar = [&](const auto& registro) -> Resultado<void> {
    if (!registro) return std::unexpected(DbError(registro.error()));
    f(*registro);
    return {};
  };
  auto dar_pendiente = [&]() -> Resultado<void> {
    const std::optional<Bytes>& valor = (pendiente++)->second;
    if (!valor) return {};
    return dar(decodificar(*valor));
  };
  for (const auto& e : memoria.entradas()) {
    while (pendiente != cambios.end() && antes(pendiente->first, e.clave)) {
      VELMORA_PROBAR(dar_pendiente());
    }
    if (pendiente != cambios.end() && !antes(e.clave, pendiente->first)) {
      VELMORA_PROBAR(dar_pendiente());  // the tanda's write of this very key
      continue;
    }
    VELMORA_PROBAR(dar(e.registro));
  }
  while (pendiente != cambios.end()) VELMORA_PROBAR(dar_pendiente());
  return {};
}

// The record under `clave` as `tanda` leaves it; none when absent. A key the
// tanda does not hold is answered from `memoria` while it is current, else
// read from the tree (bringing the whole of `memoria` up for one record
// would cost more than the read).
template <class T>
Resultado<std::optional<T>> leer_uno_con_tanda(const Ledger& ledger, Arbol arbol,
                                               const ArbolEnMemoria<T>& memoria,
                                               std::span<const std::uint8_t> clave,
                                               const Tanda& tanda,
                                               typename ArbolEnMemoria<T>::Decodificar decodificar) {
  if (const std::optional<Bytes>* p = tanda.pendiente(arbol, clave)) {
    if (!*p) return std::optional<T>();
    return decodificado_uno(decodificar, **p);
  }
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  if (memoria.al_dia_con(*t)) {
    const auto* e = memoria.buscar(clave);
    if (e == nullptr) return std::optional<T>();
    if (!e->registro) return std::unexpected(DbError(e->registro.error()));
    return std::optional<T>(*e->registro);
  }
  return leer_de_arbol(*t, clave, decodificar);
}

}  // namespace velmora::ledger_lecturas
