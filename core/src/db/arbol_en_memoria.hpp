#pragma once
// `ArbolEnMemoria<T>`: a small tree of the store (the products, the batches,
// the shifts) kept decoded in memory, each entry with the bytes it was
// decoded from, so that the commands that read the whole tree on every call
// decode nothing while it has not changed and only what changed once it has.
//
// What must hold: whenever it is used, its entries are exactly what reading
// every entry of the tree in key order and decoding each would give (the
// record, or the decoder's error). It follows the tree by the engine's write
// count (`kovra::Tree::write_count`): while the count is the one it was last
// brought up to, nothing is read; once the count has moved (a write through
// any path, a restore), the tree is read again without decoding, and an entry
// whose key and bytes are those it holds keeps its decoded record; any other
// is decoded. Nothing of it is stored: after a restart it is read at its first
// use.
//
// `generacion()` moves whenever an entry was added, removed or changed, so
// that what is built over the entries (a catalogue, a batch table) can be
// kept while it stands.
//
// Thread safety: none of its own; it lives in the `Ledger` and is used, like
// every store operation, while the caller holds the store mutex.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <kovra/kovra.hpp>

#include "models/codificacion.hpp"
#include "models/errores.hpp"

namespace velmora {

template <class T>
class ArbolEnMemoria {
 public:
  using Decodificar = Decodificado<T> (*)(std::span<const std::uint8_t>);

  struct Entrada {
    Bytes clave;
    Bytes valor;
    Decodificado<T> registro;
  };

  explicit ArbolEnMemoria(Decodificar decodificar) : decodificar_(decodificar) {}

  // Brings the entries up to `arbol` as it is now. An engine error while the
  // tree is read again is the result, and the entries are then left empty
  // and not current.
  [[nodiscard]] std::expected<void, DbError> al_dia(const kovra::Tree& arbol) {
    const std::uint64_t cuenta = arbol.write_count();
    if (al_dia_ && cuenta == cuenta_) return {};
    std::vector<Entrada> nuevas;
    nuevas.reserve(entradas_.size());
    bool cambio = !al_dia_;
    std::size_t j = 0;  // the first kept entry not yet passed
    kovra::Iter it = arbol.iter();
    while (auto e = it.next_view()) {
      if (!e->has_value()) {
        entradas_.clear();
        al_dia_ = false;
        ++generacion_;
        return std::unexpected(DbError(e->error()));
      }
      const std::span<const std::uint8_t> clave = (*e)->key;
      const std::span<const std::uint8_t> valor = (*e)->value;
      // Keys come in the same order as the kept ones: those passed over are gone.
      while (j < entradas_.size() && menor(entradas_[j].clave, clave)) {
        ++j;
        cambio = true;
      }
      if (j < entradas_.size() && igual(entradas_[j].clave, clave) &&
          igual(entradas_[j].valor, valor)) {
        nuevas.push_back(std::move(entradas_[j++]));
        continue;
      }
      if (j < entradas_.size() && igual(entradas_[j].clave, clave)) ++j;
      cambio = true;
      nuevas.push_back(Entrada{Bytes(clave.begin(), clave.end()), Bytes(valor.begin(), valor.end()),
                               decodificar_(valor)});
    }
    if (j < entradas_.size()) cambio = true;
    entradas_ = std::move(nuevas);
    cuenta_ = cuenta;
    al_dia_ = true;
    if (cambio) ++generacion_;
    return {};
  }

  // Whether the entries are `arbol` as it is now, with nothing to read.
  [[nodiscard]] bool al_dia_con(const kovra::Tree& arbol) const {
    return al_dia_ && arbol.write_count() == cuenta_;
  }

  // In key order.
  [[nodiscard]] std::span<const Entrada> entradas() const { return entradas_; }
  // The entry of `clave`, or null.
  [[nodiscard]] const Entrada* buscar(std::span<const std::uint8_t> clave) const {
    const auto it = std::lower_bound(
        entradas_.begin(), entradas_.end(), clave,
        [](const Entrada& e, std::span<const std::uint8_t> k) { return menor(e.clave, k); });
    return it != entradas_.end() && igual(it->clave, clave) ? &*it : nullptr;
  }
  // The error of the first entry, in key order, that does not decode.
  [[nodiscard]] const ErrorCodificacion* primer_error() const {
    for (const Entrada& e : entradas_) {
      if (!e.registro) return &e.registro.error();
    }
    return nullptr;
  }
  [[nodiscard]] std::uint64_t generacion() const { return generacion_; }

 private:
  static bool menor(const Bytes& a, std::span<const std::uint8_t> b) {
    return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) <
           std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  }
  static bool igual(const Bytes& a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  Decodificar decodificar_;
  std::vector<Entrada> entradas_;
  bool al_dia_ = false;
  std::uint64_t cuenta_ = 0;
  std::uint64_t generacion_ = 0;
};

}  // namespace velmora
