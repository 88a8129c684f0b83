/*
 * Keeps the summary rows of sales packed into numbered blocks in a tree of their own, with an
 * index entry per sale naming its block and one entry that marks the tree complete. `escribir`
 * adds the block changes to the caller's batch, and after a write of sales `anotar` must report
 * how that batch ended. `paso` builds the tree in steps through the same `escribir`;
 * `paso_memoria` then loads blocks into columns, highest number first. They share `estado_` and
 * `cuenta_`, the write count of the sales tree last accounted for: when it differs, `seguir` drops
 * the completion and a new fill is needed.
 */
#include "db/historial_bloques.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "db/historial_bytes.hpp"
#include "db/llenado_en_pasos.hpp"
#include "db/resumen_guardado.hpp"

namespace velmora {
namespace {

using namespace historial_bytes;

// The summary row's first bytes (resumen_guardado.md).
constexpr std::uint8_t kFilaVenta = 0;
constexpr std::uint8_t kFilaDanada = 1;
// Bits of the row's second byte. The `kCon...` bits and `kIdPropio` say which optional fields are
// present, so the position of everything after them depends on these bits.
constexpr std::uint8_t kEsCuenta = 1u << 0;
constexpr std::uint8_t kConCliente = 1u << 1;
constexpr std::uint8_t kConAbonos = 1u << 2;
constexpr std::uint8_t kIdPropio = 1u << 3;
constexpr std::uint8_t kConLineas = 1u << 4;
constexpr std::size_t kLargoDecimal = 14;

// Low byte first: 300 in two bytes is 2c 01. Bytes of `v` above the first `n` are dropped, so the
// value must fit.
void poner_le(Bytes& b, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string_view como_texto(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::span<const std::uint8_t> clave_completo() {
  static constexpr std::uint8_t k[] = {kHistorialCompleto};
  return k;
}

// The number of the last block, from the end of the tree; none when there is
// no block.
std::expected<std::optional<std::uint64_t>, kovra::Error> ultimo_bloque(const kovra::Tree& t) {
  // One step from the back is enough only if block keys sort after the tree's other keys; a last
  // key of another shape is taken as no block at all.
  kovra::Iter it = t.iter();
  auto e = it.next_back_view();
  if (!e) return std::nullopt;
  if (!e->has_value()) return std::unexpected(e->error());
  const auto clave = (*e)->key;
  if (clave.size() != 9 || clave[0] != kHistorialBloque) return std::nullopt;
  std::uint64_t n = 0;
  for (std::size_t i = 1; i < 9; ++i) n = (n << 8) | clave[i];
  return n;
}

// Must match what `codificar_bloque_historial` writes per row, because the block sizes are tracked
// with it: a 2-byte key with a 40-byte row takes 2 + 2 + 4 + 40 = 48 bytes.
std::size_t largo_codificado(const FilaGuardada& f) { return 2 + f.clave.size() + 4 + f.fila.size(); }

}  // namespace

// --- format ------------------------------------------------------------------

Bytes clave_indice_historial(std::span<const std::uint8_t> clave_venta) {
  Bytes k;
  k.reserve(1 + clave_venta.size());
  k.push_back(kHistorialIndice);
  k.insert(k.end(), clave_venta.begin(), clave_venta.end());
  return k;
}

// High byte first, unlike the numbers in values, so that byte order in the tree is numeric order;
// `ultimo_bloque` depends on it.
Bytes clave_bloque_historial(std::uint64_t numero) {
  Bytes k{kHistorialBloque};
  for (int i = 7; i >= 0; --i) k.push_back(static_cast<std::uint8_t>(numero >> (8 * i)));
  return k;
}

Bytes valor_completo_historial() {
  Bytes v;
  poner_le(v, kVersionHistorial, 4);
  v.push_back(1);
  return v;
}

// The whole value has to match, so an entry written under another version counts as incomplete and
// leads to a new fill.
bool es_completo_historial(std::span<const std::uint8_t> valor) {
  return std::ranges::equal(valor, valor_completo_historial());
}

// A 4-byte row count, then for each row its key after a 2-byte length and its summary after a
// 4-byte length. An empty block would be 4 bytes, the starting size used in `Reescritura`.
Bytes codificar_bloque_historial(std::span<const FilaGuardada> filas) {
  std::size_t n = 4;
  for (const FilaGuardada& f : filas) n += largo_codificado(f);
  Bytes b;
  b.reserve(n);
  poner_le(b, filas.size(), 4);
  for (const FilaGuardada& f : filas) {
    poner_le(b, f.clave.size(), 2);
    b.insert(b.end(), f.clave.begin(), f.clave.end());
    poner_le(b, f.fila.size(), 4);
    b.insert(b.end(), f.fila.begin(), f.fila.end());
  }
  return b;
}

std::optional<std::vector<FilaGuardada>> decodificar_bloque_historial(
    std::span<const std::uint8_t> valor) {
  std::vector<FilaGuardada> filas;
  const bool ok = por_filas(valor, [&](std::span<const std::uint8_t> k,
                                       std::span<const std::uint8_t> f) {
    filas.push_back(FilaGuardada{Bytes(k.begin(), k.end()), Bytes(f.begin(), f.end())});
    return true;
  });
  if (!ok) return std::nullopt;
  return filas;
}

// Like the decoder above but without copying the rows, so the result must not outlive the bytes of
// `valor`.
std::optional<std::vector<std::pair<std::span<const std::uint8_t>, std::span<const std::uint8_t>>>>
decodificar_vistas_bloque(std::span<const std::uint8_t> valor) {
  std::vector<std::pair<std::span<const std::uint8_t>, std::span<const std::uint8_t>>> filas;
  const bool ok = por_filas(valor, [&](std::span<const std::uint8_t> k,
                                       std::span<const std::uint8_t> f) {
    filas.emplace_back(k, f);
    return true;
  });
  if (!ok) return std::nullopt;
  return filas;
}

// An empty result covers both a block that cannot be read and a key that is not in it.
std::optional<std::span<const std::uint8_t>> fila_de_bloque(std::span<const std::uint8_t> valor,
                                                            std::span<const std::uint8_t> clave) {
  std::optional<std::span<const std::uint8_t>> hallada;
  const bool ok = por_filas(valor, [&](std::span<const std::uint8_t> k,
                                       std::span<const std::uint8_t> f) {
    if (!std::ranges::equal(k, clave)) return true;
    hallada = f;
    return false;
  });
  if (!ok) return std::nullopt;
  return hallada;
}

std::optional<std::uint64_t> numero_de_indice(std::span<const std::uint8_t> valor) {
  if (valor.size() != 8) return std::nullopt;
  return leer_le(valor.data(), 8);
}

// --- a row read in place -----------------------------------------------------

std::optional<FilaHistorial> FilaHistorial::leer(std::span<const std::uint8_t> clave,
                                                 std::span<const std::uint8_t> fila) {
  // Reads the fields in their stored order, since each one's position depends on those before it.
  // The texts and payments are kept as views, so `clave` and `fila` must outlive the result.
  FilaHistorial r;
  r.clave_ = clave;
  r.fila_ = fila;
  Cursor c(fila);
  auto tipo = c.entero(1);
  if (!tipo) return std::nullopt;
  // A damaged row has nothing more to read: it is returned with its key and the mark, and the
  // other fields keep their defaults.
  if (*tipo == kFilaDanada) {
    r.danada_ = true;
    return r;
  }
  if (*tipo != kFilaVenta) return std::nullopt;
  auto banderas = c.entero(1);
  auto estado = c.entero(1);
  auto apertura = c.entero(8);
  auto fecha = c.entero(8);
  if (!banderas || !estado || !apertura || !fecha) return std::nullopt;
  r.es_cuenta_ = (*banderas & kEsCuenta) != 0;
  r.abierta_ = *estado == 0;
  r.apertura_ = static_cast<std::int64_t>(*apertura);
  r.fecha_ = static_cast<std::int64_t>(*fecha);
  if (!c.saltar(2 * kLargoDecimal)) return std::nullopt;
  if ((*banderas & kConAbonos) != 0 && !c.saltar(kLargoDecimal)) return std::nullopt;
  if ((*banderas & kConLineas) != 0) {
    // Each of these two fields starts with a selector byte: 0 is followed by a 14-byte decimal,
    // anything else by a single byte. Selectors 0 and 1 therefore take 15 + 2 = 17 bytes.
    for (int i = 0; i < 2; ++i) {
      auto cual = c.entero(1);
      if (!cual || !c.saltar(*cual == 0 ? kLargoDecimal : 1)) return std::nullopt;
    }
  }
  // The sale's key doubles as its id unless the row brings its own.
  r.id_ = como_texto(clave);
  if ((*banderas & kIdPropio) != 0) {
    auto id = c.texto();
    if (!id) return std::nullopt;
    r.id_ = como_texto(*id);
  }
  auto etiqueta = c.texto();
  // A failed label makes the channel empty too, so the one check below covers both.
  auto canal = etiqueta ? c.texto() : std::nullopt;
  if (!canal) return std::nullopt;
  r.etiqueta_ = como_texto(*etiqueta);
  r.canal_ = como_texto(*canal);
  if ((*banderas & kConCliente) != 0 && !c.texto()) return std::nullopt;
  auto pagos = c.entero(4);
  if (!pagos) return std::nullopt;
  r.cantidad_pagos_ = static_cast<std::uint32_t>(*pagos);
  // Payments stay encoded and are walked only when `paga_con` asks.
  r.pagos_ = c.resto();
  return r;
}

bool FilaHistorial::paga_con(std::string_view metodo) const {
  Cursor c(pagos_);
  for (std::uint32_t i = 0; i < cantidad_pagos_; ++i) {
    auto m = c.texto();
    if (!m) return false;
    if (como_texto(*m) == metodo) return true;
  }
  return false;
}

// Decodes the full row again, including the amounts that `leer` skips; none when it cannot be read
// or holds no sale.
std::optional<VentaResumida> FilaHistorial::venta(std::vector<PagoResumido>& pagos) const {
  auto leida = leer_fila_resumen(clave_, fila_, pagos);
  if (!leida || !leida->venta) return std::nullopt;
  return leida->venta;
}

// --- state -------------------------------------------------------------------

void HistorialBloques::iniciar(std::uint64_t cuenta) {
  estado_ = Estado::Desconocido;
  cuenta_ = cuenta;
  llenado_.reset();
  columnas_.vaciar();
}

// Keeps `cuenta_`, unlike `iniciar`: if sales were written meanwhile without being noted, the next
// `seguir` still sees the difference and drops the completion.
void HistorialBloques::leer_otra_vez() {
  estado_ = Estado::Desconocido;
  llenado_.reset();
  columnas_.vaciar();
}

void HistorialBloques::presupuesto(std::size_t bytes) { columnas_ = ColumnasHistorial(bytes); }

HistorialBloques::Paso HistorialBloques::paso_memoria(const kovra::Db& db, const kovra::Tree& ventas,
                                                      std::size_t bloques) {
  seguir(db, ventas);
  if (estado_ != Estado::Completo) return Paso::Imposible;
  auto t = db.open_tree(kArbolHistorial);
  if (!t) return Paso::Imposible;
  // The next block to keep is the one below the kept ones, or the last.
  std::uint64_t siguiente = columnas_.desde();
  if (columnas_.vacio()) {
    auto ultimo = ultimo_bloque(*t);
    if (!ultimo) return Paso::Imposible;
    if (!*ultimo) return Paso::Completo;
    // One past the last block, because the loop steps down before it reads: with 5 as the last
    // block it starts at 6 and loads 5, then 4.
    siguiente = **ultimo + 1;
  }
  // Block numbers start at 1; a block left without rows is a gap.
  for (std::size_t i = 0; i < std::max<std::size_t>(bloques, 1) && siguiente > 1; ++i) {
    --siguiente;
    auto valor = t->get(std::span<const std::uint8_t>(clave_bloque_historial(siguiente)));
    if (!valor) return Paso::Imposible;
    // A gap still uses up one of the call's steps.
    if (!*valor) continue;
    ++bloques_leidos_;
    auto bloque = columnas_.compactar((**valor).as_bytes());
    if (!bloque) {
      bajar(db);
      return Paso::Imposible;
    }
    // A refused block ends the loading as finished; that block and the lower ones are then not
    // held in memory.
    if (!columnas_.extender(siguiente, std::move(*bloque))) return Paso::Completo;
  }
  return siguiente > 1 ? Paso::Sigue : Paso::Completo;
}

void HistorialBloques::bajar(const kovra::Db& db) {
  if (estado_ == Estado::Completo) {
    // A removal that fails leaves the store refusing writes, and the next
    // open reads the entry again: then the blocks are what the disk holds.
    if (auto t = db.open_tree(kArbolHistorial)) (void)t->remove(clave_completo());
  }
  // Not Desconocido, so `seguir` does not read the entry again and take the blocks for complete,
  // even if the removal failed.
  estado_ = Estado::Incompleto;
  llenado_.reset();
  columnas_.vaciar();
}

void HistorialBloques::seguir(const kovra::Db& db, const kovra::Tree& ventas) {
  if (estado_ == Estado::Desconocido) {
    // Set before reading, so that a tree or entry that cannot be read leaves the blocks unused.
    estado_ = Estado::Incompleto;
    if (auto t = db.open_tree(kArbolHistorial)) {
      auto valor = t->get(clave_completo());
      if (valor && *valor && es_completo_historial((**valor).as_bytes())) {
        estado_ = Estado::Completo;
      }
    }
  }
  // Also runs right after the entry was read: a stored completion is worth nothing if the sales
  // tree has moved past `cuenta_`.
  if ((estado_ == Estado::Completo || estado_ == Estado::Escribiendo) &&
      cuenta_ != ventas.write_count()) {
    bajar(db);
  }
}

// --- writes ------------------------------------------------------------------

namespace {

// The blocks a batch touches, read once each, and what it writes back.
class Reescritura {
 public:
  Reescritura(const kovra::Tree& t, kovra::Batch& lote) : t_(t), lote_(lote) {}

  // The sale under `clave` now has the summary row `fila` (none: removed).
  std::expected<bool, kovra::Error> poner(std::span<const std::uint8_t> clave,
                                          std::optional<Bytes> fila) {
    auto donde = bloque_de(clave);
    if (!donde) return std::unexpected(donde.error());
    // Has to come before the test of `*donde`: an unreadable index value also yields no block
    // number, and the sale would be appended a second time as if it were new.
    if (ilegible_) return false;
    if (*donde) {
      auto bloque = cargar(**donde);
      if (!bloque) return std::unexpected(bloque.error());
      if (!**bloque) return false;
      std::vector<FilaGuardada>& filas = ***bloque;
      const auto it = std::ranges::find_if(
          filas, [&](const FilaGuardada& f) { return std::ranges::equal(f.clave, clave); });
      if (it == filas.end()) return false;  // an index entry without its row
      std::size_t& tam = tamanos_[**donde];
      // The old length comes off before the row changes. A replaced row stays in its block even if
      // that grows past the maximum; only appending checks the limit.
      tam -= largo_codificado(*it);
      if (fila) {
        it->fila = std::move(*fila);
        tam += largo_codificado(*it);
      } else {
        filas.erase(it);
        lote_.remove(t_, std::span<const std::uint8_t>(clave_indice_historial(clave)));
        // Remembers the removal, since the tree still shows the old index entry until the batch is
        // applied.
        indice_[Bytes(clave.begin(), clave.end())] = std::nullopt;
      }
      return true;
    }
    if (!fila) return true;
    // A new row goes at the end of the last block, or begins the next one.
    if (!cola_) {
      auto ultimo = ultimo_bloque(t_);
      if (!ultimo) return std::unexpected(ultimo.error());
      cola_ = ultimo->value_or(0);
      if (*ultimo) {
        auto b = cargar(**ultimo);
        if (!b) return std::unexpected(b.error());
        if (!**b) return false;
      } else {
        // In a tree without blocks `cola_` goes from 0 to 1, the first block number.
        bloques_[++*cola_] = std::vector<FilaGuardada>{};
        tamanos_[*cola_] = 4;
      }
    }
    FilaGuardada nueva{Bytes(clave.begin(), clave.end()), std::move(*fila)};
    const std::size_t largo = largo_codificado(nueva);
    // The test for an empty block lets a row larger than the maximum have a block to itself
    // instead of opening new ones in vain. A first row of 48 bytes takes a new block from 4 to 52.
    if (!bloques_[*cola_]->empty() && tamanos_[*cola_] + largo > kHistorialBloqueMaximo) {
      bloques_[++*cola_] = std::vector<FilaGuardada>{};
      tamanos_[*cola_] = 4;
    }
    tamanos_[*cola_] += largo;
    bloques_[*cola_]->push_back(std::move(nueva));
    Bytes numero;
    poner_le(numero, *cola_, 8);
    lote_.insert(t_, std::span<const std::uint8_t>(clave_indice_historial(clave)),
                 std::move(numero));
    indice_[Bytes(clave.begin(), clave.end())] = *cola_;
    return true;
  }

  // Every block touched, written back (an empty one removed), each also
  // handed to `escrito` (its number and value; none: removed).
  template <class F>
  void terminar(F&& escrito) {
    // Goes in ascending block number. A last block that was loaded but had no room for the new row
    // is written back unchanged.
    for (auto& [numero, filas] : bloques_) {
      const Bytes k = clave_bloque_historial(numero);
      if (filas->empty()) {
        escrito(numero, std::optional<std::span<const std::uint8_t>>());
        lote_.remove(t_, std::span<const std::uint8_t>(k));
      } else {
        Bytes valor = codificar_bloque_historial(*filas);
        // Must run before the insert, which moves the bytes that this view points to.
        escrito(numero, std::optional<std::span<const std::uint8_t>>(valor));
        lote_.insert(t_, k, std::move(valor));
      }
    }
  }

 private:
  // The block the sale's row is in, by the index (and this batch's writes).
  std::expected<std::optional<std::uint64_t>, kovra::Error> bloque_de(
      std::span<const std::uint8_t> clave) {
    // The batch's own changes win over the tree, which does not show them yet; an empty value here
    // means removed.
    if (const auto it = indice_.find(clave); it != indice_.end()) return it->second;
    auto v = t_.get(std::span<const std::uint8_t>(clave_indice_historial(clave)));
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::nullopt;
    auto n = numero_de_indice((**v).as_bytes());
    if (!n) {
      ilegible_ = true;
      return std::nullopt;
    }
    return *n;
  }

  // The block's rows, read once; none when it is absent or not a block.
  std::expected<std::optional<std::vector<FilaGuardada>>*, kovra::Error> cargar(std::uint64_t n) {
    if (const auto it = bloques_.find(n); it != bloques_.end()) return &it->second;
    auto v = t_.get(std::span<const std::uint8_t>(clave_bloque_historial(n)));
    if (!v) return std::unexpected(v.error());
    std::optional<std::vector<FilaGuardada>> filas;
    if (*v) filas = decodificar_bloque_historial((**v).as_bytes());
    if (filas) {
      std::size_t tam = 4;
      for (const FilaGuardada& f : *filas) tam += largo_codificado(f);
      tamanos_[n] = tam;
    }
    auto& puesto = bloques_[n];
    puesto = std::move(filas);
    // Absent blocks are not left in the map, because `terminar` dereferences each entry and would
    // otherwise write them. The caller gets a pointer to an optional that stays empty.
    if (!puesto) {
      bloques_.erase(n);
      return &ausente_;
    }
    return &puesto;
  }

  const kovra::Tree& t_;
  kovra::Batch& lote_;
  std::map<std::uint64_t, std::optional<std::vector<FilaGuardada>>> bloques_;
  // Encoded size of each block in `bloques_`, count included, kept in step so that an append need
  // not measure the rows again.
  std::map<std::uint64_t, std::size_t> tamanos_;
  std::map<Bytes, std::optional<std::uint64_t>, Tanda::OrdenBytes> indice_;
  std::optional<std::uint64_t> cola_;
  std::optional<std::vector<FilaGuardada>> ausente_;
  bool ilegible_ = false;
};

}  // namespace

bool HistorialBloques::escribir(const kovra::Db& db, const kovra::Tree& ventas,
                                const Tanda::Cambios& cambios, kovra::Batch& lote) {
  // Drops what an earlier call prepared, such as a fill step, which never reaches `anotar`.
  pendientes_.clear();
  pendientes_ilegibles_ = false;
  seguir(db, ventas);
  if (estado_ != Estado::Completo && estado_ != Estado::Escribiendo) return false;
  auto t = db.open_tree(kArbolHistorial);
  if (!t) {
    bajar(db);
    return false;
  }
  // A block that cannot be followed drops the completion entry at once; what
  // the batch already holds of this tree is then left for the next fill to
  // empty.
  Reescritura r(*t, lote);
  std::vector<PagoResumido> pagos;
  for (const auto& [clave, valor] : cambios) {
    std::optional<Bytes> fila;
    // A change without a value is a removed sale; its empty `fila` makes `poner` delete the row.
    if (valor) fila = fila_de_venta_resumen(clave, *valor, pagos);
    auto puesto = r.poner(clave, std::move(fila));
    if (!puesto || !*puesto) {
      bajar(db);
      return false;
    }
  }
  // The blocks kept in memory follow what the batch writes once the engine
  // takes it (`anotar`).
  const std::uint64_t desde = columnas_.desde();
  r.terminar([&](std::uint64_t numero, std::optional<std::span<const std::uint8_t>> valor) {
    // Blocks below the first one in memory need no update there: with 5 and up kept, a change to
    // block 3 goes only to the batch.
    if (numero < desde || pendientes_ilegibles_) return;
    if (!valor) {
      pendientes_.emplace_back(numero, std::nullopt);
      return;
    }
    auto bloque = columnas_.compactar(*valor);
    if (!bloque) {
      pendientes_ilegibles_ = true;
      return;
    }
    pendientes_.emplace_back(numero, std::move(bloque));
  });
  return true;
}

void HistorialBloques::anotar(const kovra::Db& db, const kovra::Tree& ventas, std::uint64_t antes,
                              std::size_t escritas, bool hecho) {
  if (estado_ != Estado::Completo && estado_ != Estado::Escribiendo) return;
  // The count may have moved by no more than the batch's own writes. With `antes` 100 and 3
  // written, 103 is accepted, while 104 means another write got in and the blocks can no longer be
  // trusted to match.
  if (hecho && ventas.write_count() - antes <= escritas) {
    cuenta_ = ventas.write_count();
    if (pendientes_ilegibles_) columnas_.vaciar();
    for (auto& [numero, bloque] : pendientes_) columnas_.poner(numero, std::move(bloque));
    pendientes_.clear();
  } else {
    // A failed batch left both trees as they were, and the store stops
    // writing; anything else is not known here.
    bajar(db);
  }
}

// --- the fill ----------------------------------------------------------------

HistorialBloques::Paso HistorialBloques::paso(const kovra::Db& db, const kovra::Tree& ventas,
                                              std::size_t filas) {
  if (db.read_only() || filas == 0) return Paso::Imposible;
  seguir(db, ventas);
  if (estado_ == Estado::Completo) return Paso::Completo;
  auto t = db.open_tree(kArbolHistorial);
  if (!t) return Paso::Imposible;
  const kovra::Tree* const arboles[] = {&*t};
  const std::optional<Paso> vaciado = paso_de_vaciado<Paso>(db, arboles, filas, estado_, [&] {
    // The count is taken before the walk opens, so a write between the two shows up as a
    // difference in `seguir` instead of going unnoticed.
    cuenta_ = ventas.write_count();
    llenado_.emplace(ventas.iter());
  });
  if (vaciado) return *vaciado;
  // Escribiendo: the next entries of `ventas`. The walk is no snapshot, so
  // each entry is read again: a sale written since the walk passed it has
  // its row from the store layer, which `poner` replaces with the same.
  if (!llenado_) llenado_.emplace(ventas.iter());
  Tanda::Cambios cambios;
  std::size_t n = 0;
  bool fin = false;
  while (n < filas) {
    auto e = llenado_->next_view();
    if (!e) {
      fin = true;
      break;
    }
    if (!e->has_value()) {
      bajar(db);
      return Paso::Imposible;
    }
    // Counts entries walked, including those found deleted below, so a step stays bounded by
    // `filas`.
    ++n;
    Bytes clave((*e)->key.begin(), (*e)->key.end());
    auto actual = ventas.get(std::span<const std::uint8_t>(clave));
    if (!actual) {
      bajar(db);
      return Paso::Imposible;
    }
    // Removed since the walk reached it, so it gets no row.
    if (!*actual) continue;
    const auto bytes = (**actual).as_bytes();
    cambios.emplace(std::move(clave), Bytes(bytes.begin(), bytes.end()));
  }
  kovra::Batch lote;
  if (!escribir(db, ventas, cambios, lote)) return Paso::Imposible;
  // In the same batch as the last rows, so the mark cannot be stored without them. With 2000 sales
  // and steps of 1000, the third writing step finds the end at once and writes only this entry.
  if (fin) lote.insert(*t, clave_completo(), valor_completo_historial());
  if (!lote.empty() && !db.apply_batch(std::move(lote))) {
    bajar(db);
    return Paso::Imposible;
  }
  if (!fin) return Paso::Sigue;
  // Only after the batch was taken. The fill writes nothing to the sales tree, so `cuenta_` still
  // holds and `anotar` is not needed.
  estado_ = Estado::Completo;
  llenado_.reset();
  // Durable now rather than at the engine's next flush: the next start reads it.
  (void)db.flush();
  return Paso::Completo;
}

}  // namespace velmora
