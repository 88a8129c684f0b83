#pragma once
// `ResumenVentas`: the tree `ventas` kept in memory as one short row per
// entry (its `VentaResumida`, models/venta_resumida.hpp) in the order of the
// sales lists, newest first, so that a list or a search over every sale
// reads from the tree only the records it answers with, and a search that
// answers with rows reads none.
//
// What must hold: whenever it is used, its rows are exactly what reading every
// entry of the tree would give — one row per entry whose value decodes, and
// the error of each that does not. It follows the tree by the engine's write
// count (`kovra::Tree::write_count`):
// - `al_dia` reads the whole tree again whenever the count is not the one the
//   rows were last brought up to (the first use after an open, a restore, a
//   write the store layer did not hand over);
// - the store layer's writes of sale records hand over what they wrote
//   (`anotar`), which moves the rows along with the count at the cost of the
//   rows written, as long as the count moved by no more than those writes and
//   the engine accepted them; anything else leaves the count ahead of the
//   rows, so the next use reads the tree again.
// Every row carries a stamp (`VentaResumida::sello`) given when the row is
// made, whether by reading the tree whole or by a write handed over, and never
// given twice in the process: what is built from a record can be kept beside
// its stamp and known to still be that record's.
// The store keeps a copy of the rows in a tree of its own
// (resumen_guardado.hpp): after a restart they are loaded from it (`cargar`),
// no sale decoded, when that tree is complete; otherwise the tree `ventas` is
// read again at the first use, or whole on another thread and handed over
// (`adoptar`, resumen_aparte.hpp), and the store's copy is filled from the
// rows here (`recorrer_guardadas_desde`).
//
// Memory: about 100 bytes a row plus the ids; labels, customers, channels and
// payment methods are kept once each, however many rows share them.
//
// Thread safety: none of its own. It lives in the `Ledger` and is used, like
// every store operation, while the caller holds the store mutex; the views it
// hands out are valid until its next change.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kovra/kovra.hpp>

#include "models/codificacion.hpp"
#include "models/errores.hpp"
#include "models/venta_resumida.hpp"

namespace velmora {

class ResumenVentas {
  struct Fila;

 public:
  // One record write of the store layer: `valor` none for a removal.
  struct Cambio {
    std::span<const std::uint8_t> clave;
    std::optional<std::span<const std::uint8_t>> valor;
  };

  // Brings the rows up to `ventas` as it is now; nothing while its write
  // count is the one they follow. An engine error while the tree is read
  // again is the result, and the rows are then left empty and not current.
  [[nodiscard]] std::expected<void, DbError> al_dia(const kovra::Tree& ventas);

  // The rows loaded from the store's copy (resumen_guardado.hpp) instead of
  // reading `ventas`: the caller knows that copy to follow the tree at its
  // write count `cuenta`. False when an entry there is not a row of this
  // program's version (the rows are then left empty and not current); an
  // engine error is the result, the rows left the same way.
  [[nodiscard]] std::expected<bool, DbError> cargar(const kovra::Tree& guardado,
                                                    std::uint64_t cuenta);

  // The store layer's writes into `ventas`, made after its count read
  // `antes`; `hechos` is whether the engine accepted every one of them.
  void anotar(const kovra::Tree& ventas, std::uint64_t antes, std::span<const Cambio> cambios,
              bool hechos);

  // Leaves the rows not current, so that the next use reads the tree again.
  void olvidar() { al_dia_ = false; }

  // Whether the rows are current with the tree's write count `cuenta`.
  [[nodiscard]] bool sigue(std::uint64_t cuenta) const { return al_dia_ && cuenta_ == cuenta; }

  // Takes the rows of `leido`, a summary read whole apart from the store
  // mutex, when it is current with `cuenta` and this one is not: the caller
  // holds the store mutex and read `cuenta` from the tree under it, so no
  // write came between the reading and now. Whether they were taken.
  [[nodiscard]] bool adoptar(ResumenVentas&& leido, std::uint64_t cuenta);

  [[nodiscard]] std::size_t filas() const { return por_clave_.size(); }
  // How many times the whole tree was read since the Ledger was made.
  [[nodiscard]] std::uint64_t lecturas_completas() const { return lecturas_completas_; }
  // How many times the rows were loaded from the store's copy instead.
  [[nodiscard]] std::uint64_t cargas_guardadas() const { return cargas_guardadas_; }
  // The decoding error of the first entry, in key order, whose value does
  // not decode; none when every one does.
  [[nodiscard]] const ErrorCodificacion* primer_danado() const {
    return danados_.empty() ? nullptr : &danados_.begin()->second;
  }

  // Calls `f(clave, venta)` for each row in the order of the sales lists:
  // `fecha_unix` descending, then the id's bytes descending, then the key's
  // ascending. Stops at the first call that answers false.
  template <class F>
  void recorrer_recientes(F&& f) const {
    for (auto it = por_fecha_.rbegin(); it != por_fecha_.rend(); ++it) {
      if (!f(clave(filas_[*it]), vista(*it))) return;
    }
  }
  // The same for the open customer accounts alone (`es_cuenta_abierta`), in
  // the same order, at the cost of those rows: they are few beside every
  // sale.
  template <class F>
  void recorrer_cuentas_abiertas(F&& f) const {
    std::vector<std::uint32_t> abiertas;
    abiertas.reserve(lineas_.size());
    for (const auto& [fila, lineas] : lineas_) abiertas.push_back(fila);
    std::sort(abiertas.begin(), abiertas.end(),
              [this](std::uint32_t a, std::uint32_t b) { return mas_vieja(b, a); });
    for (std::uint32_t fila : abiertas) {
      if (!f(clave(filas_[fila]), vista(fila))) return;
    }
  }

  // The row of the entry under `clave`; none when it has none (absent or
  // damaged).
  [[nodiscard]] std::optional<VentaResumida> buscar(std::span<const std::uint8_t> clave) const;

  // The same in key order.
  template <class F>
  void recorrer_por_clave(F&& f) const {
    for (std::uint32_t fila : por_clave_) {
      if (!f(clave(filas_[fila]), vista(fila))) return;
    }
  }

  // Calls `f(clave, fila)` with each entry's row as the store's copy holds
  // it (a sale's or a damaged entry's, resumen_guardado.hpp), in key order,
  // from the first key after `despues` (from the first key when none), until
  // a call answers false.
  void recorrer_guardadas_desde(
      std::optional<std::span<const std::uint8_t>> despues,
      const std::function<bool(std::span<const std::uint8_t>, Bytes)>& f) const;

  // A row read where it is kept, field by field, for the walks that look at
  // a few fields of every row and copy out only the rows they answer with.
  // Valid until the summary's next change.
  class Lectura {
   public:
    [[nodiscard]] std::span<const std::uint8_t> clave() const { return r_->clave(f()); }
    [[nodiscard]] std::string_view id() const { return r_->id(f()); }
    [[nodiscard]] std::string_view etiqueta() const { return r_->propios_[f().etiqueta]; }
    [[nodiscard]] std::string_view canal() const { return r_->propios_[f().canal]; }
    [[nodiscard]] std::int64_t fecha_unix() const { return f().fecha_unix; }
    [[nodiscard]] std::int64_t fecha_apertura_unix() const { return f().fecha_apertura_unix; }
    [[nodiscard]] bool es_cuenta() const { return f().es_cuenta; }
    [[nodiscard]] bool es_cuenta_abierta() const {
      return f().es_cuenta && f().estado == EstadoVenta::Abierta;
    }
    [[nodiscard]] std::uint64_t sello() const { return f().sello; }
    [[nodiscard]] std::span<const PagoResumido> pagos() const {
      return std::span<const PagoResumido>(r_->pagos_).subspan(f().pagos, f().cantidad_pagos);
    }
    // The whole view (`recorrer_por_clave`'s).
    [[nodiscard]] VentaResumida venta() const { return r_->vista(fila_); }

   private:
    friend class ResumenVentas;
    Lectura(const ResumenVentas* r, std::uint32_t fila) : r_(r), fila_(fila) {}
    [[nodiscard]] const Fila& f() const { return r_->filas_[fila_]; }
    const ResumenVentas* r_;
    std::uint32_t fila_;
  };

  // Calls `f(lectura)` for each row in key order; stops at the first call
  // that answers false.
  template <class F>
  void leer_por_clave(F&& f) const {
    for (std::uint32_t fila : por_clave_) {
      if (!f(Lectura(this, fila))) return;
    }
  }

  // Calls `f(lectura)` for each row newest first by its reference time (the
  // settlement time `fecha_unix` when above 0, else the opening time), equal
  // times by the id's bytes descending, then the key's ascending: the order
  // of the history search. The rows of a time of 0 or less (open accounts)
  // are put in their place at each call, from a heap of their opening times
  // made at the cost of reading each once (a sort of them, their rows read
  // at every comparison, was most of a first page's time on a large store);
  // the others are walked as the lists' order keeps them. Stops at the first
  // call that answers false.
  template <class F>
  void leer_por_tiempo(F&& f) const {
    const auto con_fecha = std::partition_point(
        por_fecha_.begin(), por_fecha_.end(),
        [this](std::uint32_t fila) { return filas_[fila].fecha_unix <= 0; });
    struct Pendiente {
      std::int64_t t;
      std::uint32_t fila;
    };
    std::vector<Pendiente> sin_fecha;
    sin_fecha.reserve(static_cast<std::size_t>(con_fecha - por_fecha_.begin()));
    for (auto it = por_fecha_.begin(); it != con_fecha; ++it) {
      sin_fecha.push_back(Pendiente{filas_[*it].fecha_apertura_unix, *it});
    }
    // The heap's top is the row that comes first.
    const auto despues = [this](const Pendiente& a, const Pendiente& b) {
      if (a.t != b.t) return a.t < b.t;
      return antes_por_tiempo(b.fila, a.fila);
    };
    std::make_heap(sin_fecha.begin(), sin_fecha.end(), despues);
    auto a = por_fecha_.rbegin();
    const auto fin_a = std::make_reverse_iterator(con_fecha);
    auto fin_b = sin_fecha.end();
    while (a != fin_a || fin_b != sin_fecha.begin()) {
      const bool de_a = fin_b == sin_fecha.begin() ||
                        (a != fin_a && antes_por_tiempo(*a, sin_fecha.front().fila));
      std::uint32_t fila = 0;
      if (de_a) {
        fila = *a++;
      } else {
        std::pop_heap(sin_fecha.begin(), fin_b, despues);
        --fin_b;
        fila = fin_b->fila;
      }
      if (!f(Lectura(this, fila))) return;
    }
  }

  // Calls `f(lectura)` for each row whose `fecha_unix` is within [desde,
  // hasta], `desde` at least 1, in the order of `leer_por_tiempo`, at the cost
  // of those rows. Stops at the first call that answers false.
  template <class F>
  void leer_liquidadas(std::int64_t desde, std::int64_t hasta, F&& f) const {
    const auto [primera, fin] = liquidadas(desde, hasta);
    for (auto it = std::make_reverse_iterator(fin); it != std::make_reverse_iterator(primera);
         ++it) {
      if (!f(Lectura(this, *it))) return;
    }
  }


 private:
  static constexpr std::uint32_t kSinTexto = UINT32_MAX;

  struct Fila {
    std::int64_t fecha_apertura_unix = 0;
    std::int64_t fecha_unix = 0;
    Decimal total_usd;
    Decimal total_bs;
    Decimal abonos_usd;
    std::uint64_t sello = 0;  // `VentaResumida::sello`
    std::uint32_t clave = 0;  // in texto_
    std::uint32_t largo_clave = 0;
    std::uint32_t id = 0;  // in texto_
    std::uint32_t largo_id = 0;
    std::uint32_t etiqueta = 0;  // kept once (`propios_`)
    std::uint32_t cliente = kSinTexto;
    std::uint32_t canal = 0;
    std::uint32_t pagos = 0;  // in pagos_
    std::uint32_t cantidad_pagos = 0;
    EstadoVenta estado = EstadoVenta::Abierta;
    bool es_cuenta = false;
    bool con_abonos = false;
  };

  [[nodiscard]] std::span<const std::uint8_t> clave(const Fila& f) const;
  [[nodiscard]] std::string_view id(const Fila& f) const;
  [[nodiscard]] VentaResumida vista(std::uint32_t fila) const;

  void vaciar();
  // The row of `clave` out of both orders (and its error, when damaged).
  void quitar(std::span<const std::uint8_t> clave);
  // `valor` read under `clave` as a new row, or as a damaged entry.
  void poner(std::span<const std::uint8_t> clave, std::span<const std::uint8_t> valor,
             bool en_orden);
  // The short reading `v` of the entry under `clave` as a new row.
  void poner_vista(std::span<const std::uint8_t> clave, const VentaResumida& v, bool en_orden);
  [[nodiscard]] std::uint32_t propio(std::string_view texto);
  [[nodiscard]] bool mas_vieja(std::uint32_t a, std::uint32_t b) const;
  // Whether row `a` comes before row `b` in the order of `leer_por_tiempo`.
  [[nodiscard]] bool antes_por_tiempo(std::uint32_t a, std::uint32_t b) const;
  // The part of `por_fecha_` whose `fecha_unix` is within [desde, hasta].
  [[nodiscard]] std::pair<std::vector<std::uint32_t>::const_iterator,
                          std::vector<std::uint32_t>::const_iterator>
  liquidadas(std::int64_t desde, std::int64_t hasta) const;
  void compactar_si_hace_falta();

  bool al_dia_ = false;
  std::uint64_t cuenta_ = 0;  // the tree's write count the rows follow
  std::uint64_t lecturas_completas_ = 0;
  std::uint64_t cargas_guardadas_ = 0;

  std::vector<Fila> filas_;
  std::vector<std::uint32_t> libres_;     // rows of filas_ no longer used
  std::vector<std::uint32_t> por_clave_;  // rows in key order
  std::vector<std::uint32_t> por_fecha_;  // rows oldest first (the lists walk it backwards)
  // Of the open accounts, and of nothing else.
  std::unordered_map<std::uint32_t, LineasResumidas> lineas_;
  std::map<std::string, ErrorCodificacion, std::less<>> danados_;

  std::string texto_;                 // keys and ids
  std::vector<PagoResumido> pagos_;   // methods, views into propios_
  std::size_t texto_muerto_ = 0;      // bytes of texto_ no row uses
  std::size_t pagos_muertos_ = 0;

  std::deque<std::string> propios_;   // each text kept once; never moved
  std::unordered_map<std::string_view, std::uint32_t> indice_propios_;
  std::vector<PagoResumido> lectura_;  // the payments of the value being read
};

}  // namespace velmora
