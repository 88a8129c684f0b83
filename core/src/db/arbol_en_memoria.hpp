#pragma once
// `ArbolEnMemoria<T>`: a small tree of the store (the products, the batches,
// the shifts) kept decoded in memory, each entry with the bytes it was
// decoded from, so that the commands that read the whole tree on every call
// decode nothing while it has not changed, and the operations that write a
// few of its records move it along by those records alone.
//
// What must hold: whenever it is used, its entries are exactly what reading
// every entry of the tree in key order and decoding each would give (the
// record, or the decoder's error), and `errores_` is the number of entries
// whose record is an error. It follows the tree by the engine's write count
// (`kovra::Tree::write_count`):
// - `al_dia` reads the whole tree again whenever the count is not the one the
//   entries were last brought up to (the first use after an open, a restore,
//   a write the store layer did not hand over), without decoding an entry
//   whose key and bytes are those it holds;
// - the store layer's batches hand over what they wrote into the tree
//   (`anotar`), which moves the entries along with the count at the cost of
//   the records written, as long as the count moved by no more than those
//   writes and the engine accepted them; anything else leaves the count
//   ahead of the entries, so the next use reads the tree again.
// Nothing of it is stored: after a restart it is read at its first use.
//
// `generacion()` moves whenever an entry was added, removed or changed, so
// that what is built over the entries (a catalogue, a batch table) can be
// kept while it stands, or moved along by the positions `anotar` names.
//
// One record is found by its key through an index of positions by key, built
// at the first lookup after entries were added, removed or read again: a
// binary search over thousands of entries of a few hundred bytes each misses
// the processor's cache at nearly every step, and a charge looks up each of
// its lines three times. What must hold of it: while `indice_valido_`, it
// maps the key of every entry, and nothing else, to that entry's position.
//
// Thread safety: none of its own; it lives in the `Ledger` and is used, like
// every store operation, while the caller holds the store mutex.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kovra/kovra.hpp>

#include "db/tanda.hpp"
#include "models/codificacion.hpp"
#include "models/errores.hpp"
#include "models/fallo_interno.hpp"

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

  // What `anotar` did: when every write replaced the value of an entry held
  // already (none added or removed), the positions of the entries whose
  // record changed, in key order; none when entries were added or removed or
  // the entries were left not current.
  using EnSuSitio = std::optional<std::vector<std::size_t>>;

  explicit ArbolEnMemoria(Decodificar decodificar) : decodificar_(decodificar) {}
  // Moved, never copied: a copy's index would view the keys of the entries
  // it was copied from.
  ArbolEnMemoria(ArbolEnMemoria&&) noexcept = default;
  ArbolEnMemoria& operator=(ArbolEnMemoria&&) noexcept = default;
  ArbolEnMemoria(const ArbolEnMemoria&) = delete;
  ArbolEnMemoria& operator=(const ArbolEnMemoria&) = delete;

  // Brings the entries up to `arbol` as it is now. An engine error while the
  // tree is read again is the result, and the entries are then left empty
  // and not current.
  [[nodiscard]] std::expected<void, DbError> al_dia(const kovra::Tree& arbol) {
    const std::uint64_t cuenta = arbol.write_count();
    if (al_dia_ && cuenta == cuenta_) return {};
    ++lecturas_completas_;
    std::vector<Entrada> nuevas;
    nuevas.reserve(entradas_.size());
    bool cambio = !al_dia_;
    std::size_t errores = 0;
    std::size_t j = 0;  // the first kept entry not yet passed
    // The entries are kept here: the tree's pages need not be kept in the
    // engine's cache as well.
    kovra::Iter it = arbol.iter(kovra::ReadOptions{.fill_cache = false});
    while (auto e = it.next_view()) {
      if (!e->has_value()) {
        entradas_.clear();
        indice_valido_ = false;
        errores_ = 0;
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
      } else {
        if (j < entradas_.size() && igual(entradas_[j].clave, clave)) ++j;
        cambio = true;
        nuevas.push_back(Entrada{Bytes(clave.begin(), clave.end()),
                                 Bytes(valor.begin(), valor.end()), decodificar_(valor)});
      }
      if (!nuevas.back().registro) ++errores;
    }
    if (j < entradas_.size()) cambio = true;
    entradas_ = std::move(nuevas);
    indice_valido_ = false;
    errores_ = errores;
    cuenta_ = cuenta;
    al_dia_ = true;
    if (cambio) ++generacion_;
    return {};
  }

  // The store layer's batch into `arbol`: `cambios` are its writes of this
  // tree (a value, or none for a removal), made after the tree's count read
  // `antes`; `hechos` is whether the engine accepted every one of them. The
  // entries take a copy of the values that change them, and of the keys they
  // add (the batch's own stay with it).
  EnSuSitio anotar(const kovra::Tree& arbol, std::uint64_t antes, const Tanda::Cambios& cambios,
                   bool hechos) {
    if (!al_dia_) return std::nullopt;
    const std::uint64_t despues = arbol.write_count();
    // Another write came between, or one of these failed or was tried twice:
    // what the tree holds is not known here.
    if (!hechos || antes != cuenta_ || despues - antes > cambios.size()) {
      al_dia_ = false;
      return std::nullopt;
    }
    std::vector<std::size_t> reemplazadas;
    bool en_su_sitio = true;
    for (const auto& [clave, valor] : cambios) {
      const auto it = posicion(clave);
      const bool esta = it != entradas_.end() && igual(it->clave, clave);
      if (!valor) {
        if (!esta) continue;
        if (!it->registro) --errores_;
        entradas_.erase(it);
        indice_valido_ = false;
        en_su_sitio = false;
        continue;
      }
      if (esta && igual(it->valor, *valor)) continue;
      Decodificado<T> registro = decodificar_(*valor);
      if (!registro) ++errores_;
      if (esta) {
        if (!it->registro) --errores_;
        it->valor = *valor;
        it->registro = std::move(registro);
        reemplazadas.push_back(static_cast<std::size_t>(it - entradas_.begin()));
        continue;
      }
      entradas_.insert(it, Entrada{clave, *valor, std::move(registro)});
      indice_valido_ = false;
      en_su_sitio = false;
    }
    cuenta_ = despues;
    if (!en_su_sitio || !reemplazadas.empty()) ++generacion_;
    if (!en_su_sitio) return std::nullopt;
    return reemplazadas;
  }

  // Whether the entries are `arbol` as it is now, with nothing to read.
  [[nodiscard]] bool al_dia_con(const kovra::Tree& arbol) const {
    return al_dia_ && arbol.write_count() == cuenta_;
  }

  // In key order.
  [[nodiscard]] std::span<const Entrada> entradas() const { return entradas_; }
  // The entry of `clave`, or null.
  [[nodiscard]] const Entrada* buscar(std::span<const std::uint8_t> clave) const {
    if (!indice_valido_) {
      indice_.clear();
      indice_.reserve(entradas_.size());
      for (std::size_t i = 0; i < entradas_.size(); ++i) indice_.emplace(vista(entradas_[i].clave), i);
      indice_valido_ = true;
    }
    const auto it = indice_.find(vista(clave));
    return it == indice_.end() ? nullptr : &entradas_[it->second];
  }
  // The error of the first entry, in key order, that does not decode; the
  // entries are looked at only when one does not.
  [[nodiscard]] const ErrorCodificacion* primer_error() const {
    if (errores_ == 0) return nullptr;
    for (const Entrada& e : entradas_) {
      if (!e.registro) return &e.registro.error();
    }
    fallo_interno("ArbolEnMemoria: la cuenta de errores no coincide con las entradas");
  }
  [[nodiscard]] std::uint64_t generacion() const { return generacion_; }
  // How many times the whole tree was read since this was made.
  [[nodiscard]] std::uint64_t lecturas_completas() const { return lecturas_completas_; }

 private:
  static bool menor(const Bytes& a, std::span<const std::uint8_t> b) {
    return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) <
           std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  }
  static bool igual(const Bytes& a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  static std::string_view vista(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  // The entry of `clave`, else where it would go. The index answers while it
  // is valid (it is not built here: a batch that adds many entries would
  // build it again for each).
  typename std::vector<Entrada>::iterator posicion(std::span<const std::uint8_t> clave) {
    if (indice_valido_) {
      if (const auto it = indice_.find(vista(clave)); it != indice_.end()) {
        return entradas_.begin() + static_cast<std::ptrdiff_t>(it->second);
      }
    }
    return std::lower_bound(
        entradas_.begin(), entradas_.end(), clave,
        [](const Entrada& e, std::span<const std::uint8_t> k) { return menor(e.clave, k); });
  }

  Decodificar decodificar_;
  std::vector<Entrada> entradas_;
  // Views into the entries' own keys: they stay valid while no entry is added
  // or removed and the entries are not read again (each of which drops the
  // index), and when the whole is moved (the vector keeps its elements).
  mutable std::unordered_map<std::string_view, std::size_t> indice_;
  mutable bool indice_valido_ = false;
  std::size_t errores_ = 0;
  bool al_dia_ = false;
  std::uint64_t cuenta_ = 0;
  std::uint64_t generacion_ = 0;
  std::uint64_t lecturas_completas_ = 0;
};

}  // namespace velmora
