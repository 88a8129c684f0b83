#pragma once
// The history's blocks (historial_bloques.hpp) kept in memory as compact
// columns of the fields a search's filters read, within a fixed byte budget,
// so that a search after the first reads no block from the engine.
//
// Each kept block is a row of 40 bytes per sale (its times, where its id and
// key are, its label, its channel and its list of payment methods, these
// three as numbers into lists shared by every block, each text kept once)
// and the bytes of its id; a debt or an open account, whose whole row the
// search decodes at every walk (its totals, the debtor summary), keeps its
// row too. A damaged entry of `ventas` keeps nothing: no search shows it.
//
// Each kept block also keeps a summary of its rows (`ResumenBloque`), so
// that a walk whose filters refuse or take every row of a block alike can
// count it without looking at its rows; for that the rows whose whole row is
// kept come first in the block.
//
// What must hold: the kept blocks are exactly the blocks of the tree whose
// number is `desde()` or more, each as the tree holds it; the owner
// (`HistorialBloques`) puts a block here when it reads or writes it and
// drops everything whenever it no longer knows the tree (`vaciar`). What is
// kept never passes the budget: a block that would pass it is not kept, and
// a new block pushes out the oldest ones (their numbers are then below
// `desde()`, and a walk reads them from the engine).
//
// Thread safety: none of its own; used while the caller holds the store
// mutex. A walk's views stay valid until the next change of this object.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/codificacion.hpp"
#include "models/venta_resumida.hpp"

namespace velmora {

// What the history keeps in memory at most: about 1,000,000 sales.
inline constexpr std::size_t kPresupuestoHistorial = 96u << 20;

class ColumnasHistorial;

// What a kept block's rows are, taken together: the number of rows with
// their whole row kept (a debt or an open account: the block's first rows,
// which a walk always looks at one by one), and of the other rows the ranges
// of their times (all 0 when there are none) and their counts by kind
// (channel, account, list of payment methods, the two last as numbers into
// the lists shared by every block, `ColumnasHistorial::canal`, `paga_con`).
struct ResumenBloque {
  struct Clase {
    std::uint32_t filas = 0;
    std::uint32_t pagos = 0;
    std::uint16_t canal = 0;
    bool cuenta = false;
  };
  // The reference time: the settlement time when above 0, else the opening.
  std::int64_t t_min = 0;
  std::int64_t t_max = 0;
  std::int64_t fecha_min = 0;
  std::int64_t fecha_max = 0;
  std::int64_t apertura_min = 0;
  std::int64_t apertura_max = 0;
  std::uint32_t con_fila = 0;
  std::vector<Clase> clases;
};

// What a walk wants of a kept block, once it has seen its summary: none of
// its rows, only those with their whole row (the rest counted from the
// summary by the walk itself), or every row.
enum class VisitaBloque : std::uint8_t { Ninguna, ConFila, Todas };

// One kept row, as a walk sees it: the fields of `FilaHistorial` the search
// reads, and its whole row for a debt or an open account only.
class FilaColumna {
 public:
  [[nodiscard]] std::span<const std::uint8_t> clave() const;
  [[nodiscard]] std::string_view id() const;
  [[nodiscard]] std::string_view etiqueta() const;
  // The label's number in the lists shared by every block: equal numbers,
  // equal labels.
  [[nodiscard]] std::uint32_t numero_etiqueta() const { return f_->etiqueta; }
  [[nodiscard]] std::string_view canal() const;
  [[nodiscard]] std::int64_t fecha_unix() const { return f_->fecha; }
  [[nodiscard]] std::int64_t fecha_apertura_unix() const { return f_->apertura; }
  [[nodiscard]] bool es_cuenta() const { return (f_->banderas & kCuenta) != 0; }
  [[nodiscard]] bool es_cuenta_abierta() const { return (f_->banderas & kAbierta) != 0; }
  // The payment methods' list's number: equal numbers, equal lists.
  [[nodiscard]] std::uint32_t numero_pagos() const { return f_->pagos; }
  [[nodiscard]] bool paga_con(std::string_view metodo) const;
  // Whether the whole row is kept: a debt (channel "deuda") or an open account.
  [[nodiscard]] bool con_fila() const { return (f_->banderas & kConFila) != 0; }
  // The whole row, when kept; empty otherwise.
  [[nodiscard]] std::span<const std::uint8_t> fila() const;
  // The whole row decoded (views into the kept bytes and `pagos`); none when
  // it is not kept.
  [[nodiscard]] std::optional<VentaResumida> venta(std::vector<PagoResumido>& pagos) const;

 private:
  friend class ColumnasHistorial;
  static constexpr std::uint8_t kCuenta = 1u << 0;
  static constexpr std::uint8_t kAbierta = 1u << 1;
  static constexpr std::uint8_t kConFila = 1u << 2;
  static constexpr std::uint8_t kClavePropia = 1u << 3;  // the key is not the id

  // 40 bytes. In the block's texts at `texto`: the id; then, with
  // kClavePropia, a u16 length and the key; then, with kConFila, a u32
  // length and the row.
  struct Fila {
    std::int64_t fecha = 0;
    std::int64_t apertura = 0;
    std::uint32_t texto = 0;
    std::uint32_t etiqueta = 0;
    std::uint32_t pagos = 0;
    std::uint16_t canal = 0;
    std::uint16_t largo_id = 0;
    std::uint8_t banderas = 0;
  };

  FilaColumna(const ColumnasHistorial& c, const std::string& textos, const Fila& f)
      : c_(&c), textos_(&textos), f_(&f) {}

  [[nodiscard]] std::size_t tras_id() const { return f_->texto + f_->largo_id; }

  const ColumnasHistorial* c_;
  const std::string* textos_;
  const Fila* f_;
};

class ColumnasHistorial {
 public:
  explicit ColumnasHistorial(std::size_t presupuesto = kPresupuestoHistorial)
      : presupuesto_(presupuesto) {}

  // Nothing kept, the shared lists emptied.
  void vaciar();
  // The least block number kept with every block above it; the largest
  // number while nothing is kept.
  [[nodiscard]] std::uint64_t desde() const { return desde_; }
  [[nodiscard]] bool vacio() const { return bloques_.empty(); }
  [[nodiscard]] std::size_t bytes() const { return bytes_; }

  // A block made compact from its stored value, to be kept with `poner`.
  struct Bloque {
    std::vector<FilaColumna::Fila> filas;
    std::string textos;
    ResumenBloque resumen;
  };
  // None when the value is not a block of rows this program reads, or a row
  // is too long to keep (an id over 65,535 bytes).
  [[nodiscard]] std::optional<Bloque> compactar(std::span<const std::uint8_t> valor);

  // Keeps the block read from the engine below `desde()`, the next older
  // one: whether it fit the budget (then `desde()` is `numero`).
  bool extender(std::uint64_t numero, Bloque&& bloque);
  // A block written by the store layer: kept in place of what was kept
  // (none: it was removed), when its number is `desde()` or more; the oldest
  // kept blocks are let go while the budget is passed. A block that does not
  // fit alone empties everything.
  void poner(std::uint64_t numero, std::optional<Bloque>&& bloque);

  // Calls `f` with each kept row, newest block first, until a call answers
  // false; whether every call answered true.
  template <class F>
  bool recorrer(F&& f) const {
    for (auto it = bloques_.rbegin(); it != bloques_.rend(); ++it) {
      for (const FilaColumna::Fila& fila : it->second.filas) {
        if (!f(FilaColumna(*this, it->second.textos, fila))) return false;
      }
    }
    return true;
  }

  // The same, each block's summary first given to `por_bloque`, which says
  // which of its rows `f` gets.
  template <class B, class F>
  bool recorrer(B&& por_bloque, F&& f) const {
    for (auto it = bloques_.rbegin(); it != bloques_.rend(); ++it) {
      if (!recorrer_filas(it->second, por_bloque(it->second.resumen, *this), f)) return false;
    }
    return true;
  }

  // The same over the kept block `numero` alone (true when it is not kept).
  template <class F>
  bool recorrer_bloque(std::uint64_t numero, F&& f) const {
    const auto it = bloques_.find(numero);
    if (it == bloques_.end()) return true;
    for (const FilaColumna::Fila& fila : it->second.filas) {
      if (!f(FilaColumna(*this, it->second.textos, fila))) return false;
    }
    return true;
  }
  template <class B, class F>
  bool recorrer_bloque(std::uint64_t numero, B&& por_bloque, F&& f) const {
    const auto it = bloques_.find(numero);
    if (it == bloques_.end()) return true;
    return recorrer_filas(it->second, por_bloque(it->second.resumen, *this), f);
  }

  // A channel and a list of payment methods by their numbers (of a
  // summary's kinds): what `FilaColumna::canal` and `paga_con` answer.
  [[nodiscard]] std::string_view canal(std::uint16_t numero) const;
  [[nodiscard]] bool paga_con(std::uint32_t lista, std::string_view metodo) const;

  // Kept rows handed to walks since this was made (a measure of the work).
  [[nodiscard]] std::uint64_t filas_vistas() const { return filas_vistas_; }

  // The shared lists' sizes (a search keeps a result per number).
  [[nodiscard]] std::size_t etiquetas() const { return etiquetas_.por_numero.size(); }
  [[nodiscard]] std::size_t listas_pagos() const { return pagos_.por_numero.size(); }

 private:
  friend class FilaColumna;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };
  // A list of texts, each kept once, by number.
  struct Lista {
    std::vector<std::string_view> por_numero;  // views into the map's keys
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> numeros;
    std::size_t bytes = 0;
  };
  // The number of `texto` in `l`, added when new (its bytes counted in
  // `l.bytes`); none when it is new and `l` holds `limite` texts.
  static std::optional<std::uint32_t> numero_en(Lista& l, std::string_view texto,
                                                std::size_t limite);
  static std::size_t bytes_de(const Bloque& b);
  static void resumir(Bloque& b);
  template <class F>
  bool recorrer_filas(const Bloque& b, VisitaBloque visita, F&& f) const {
    std::size_t n = b.filas.size();
    if (visita == VisitaBloque::Ninguna) return true;
    if (visita == VisitaBloque::ConFila) n = b.resumen.con_fila;
    filas_vistas_ += n;
    for (std::size_t i = 0; i < n; ++i) {
      if (!f(FilaColumna(*this, b.textos, b.filas[i]))) return false;
    }
    return true;
  }

  std::size_t presupuesto_;
  std::size_t bytes_ = 0;
  mutable std::uint64_t filas_vistas_ = 0;
  std::uint64_t desde_ = std::numeric_limits<std::uint64_t>::max();
  std::map<std::uint64_t, Bloque> bloques_;
  Lista etiquetas_;
  Lista canales_;
  Lista pagos_;  // each list as its bytes in the row: u32 length and text, per method
};

}  // namespace velmora
