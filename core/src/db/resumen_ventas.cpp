/*
 * Holds sales as rows that point by offset into shared storage: keys and ids lie end to end in one
 * string, payments in one vector, and repeated texts once each in a deque. Two vectors of row
 * numbers give the key order and the date order, and lookups are binary searches over them. A full
 * reading of the tree, a load of the saved copy and a single change all end in `poner_vista`. The
 * first two append rows and sort the date order once at the end, while a change removes the old
 * row and inserts the new one in place. The rows count as current only once that work is finished.
 */
#include "db/resumen_ventas.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "db/resumen_guardado.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {
namespace {

// `std::string_view` compares chars as unsigned bytes, a prefix before the longer text, so the key
// comparisons below all follow plain byte order.
std::string_view como_texto(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Kept texts are compacted once the dead part is at least this large and
// more than half of the whole.
constexpr std::size_t kMuertoMinimo = std::size_t{1} << 16;

// Shared by every summary of the process, so that a stamp names one reading
// of one record even across a summary made again (a store opened again).
std::atomic<std::uint64_t> ultimo_sello{0};

}  // namespace

// Rows hold offsets because `texto_` may reallocate as it grows; the span returned here is good
// only until the next append or compaction.
std::span<const std::uint8_t> ResumenVentas::clave(const Fila& f) const {
  return {reinterpret_cast<const std::uint8_t*>(texto_.data()) + f.clave, f.largo_clave};
}

std::string_view ResumenVentas::id(const Fila& f) const {
  return std::string_view(texto_).substr(f.id, f.largo_id);
}

VentaResumida ResumenVentas::vista(std::uint32_t fila) const {
  const Fila& f = filas_[fila];
  VentaResumida v;
  v.id = id(f);
  v.etiqueta = propios_[f.etiqueta];
  v.es_cuenta = f.es_cuenta;
  v.estado = f.estado;
  // Needs `es_cuenta` and `estado` set above. `poner_vista` stores lines under this same
  // condition, so `at` finds them for every open account.
  if (v.es_cuenta_abierta()) v.lineas = lineas_.at(fila);
  v.total_usd = f.total_usd;
  v.total_bs = f.total_bs;
  v.pagos = std::span<const PagoResumido>(pagos_).subspan(f.pagos, f.cantidad_pagos);
  v.fecha_apertura_unix = f.fecha_apertura_unix;
  v.fecha_unix = f.fecha_unix;
  v.canal = propios_[f.canal];
  if (f.cliente != kSinTexto) v.cliente = std::string_view(propios_[f.cliente]);
  if (f.con_abonos) v.abonos_usd = f.abonos_usd;
  v.sello = f.sello;
  return v;
}

std::optional<VentaResumida> ResumenVentas::buscar(std::span<const std::uint8_t> k) const {
  const std::string_view texto = como_texto(k);
  const auto en_clave = std::lower_bound(
      por_clave_.begin(), por_clave_.end(), texto,
      [this](std::uint32_t a, std::string_view b) { return como_texto(clave(filas_[a])) < b; });
  // `lower_bound` stops at the first key not below the one sought, which may be a longer or later
  // key, so equality still has to be checked.
  if (en_clave == por_clave_.end() || como_texto(clave(filas_[*en_clave])) != texto) {
    return std::nullopt;
  }
  return vista(*en_clave);
}

// The lists' order is fecha_unix descending, id descending, key ascending;
// `por_fecha_` holds its reverse, so that a new sale goes at its end.
bool ResumenVentas::mas_vieja(std::uint32_t a, std::uint32_t b) const {
  const Fila& x = filas_[a];
  const Fila& y = filas_[b];
  if (x.fecha_unix != y.fecha_unix) return x.fecha_unix < y.fecha_unix;
  if (const int c = id(x).compare(id(y)); c != 0) return c < 0;
  // Reversed because the lists walk `por_fecha_` backwards: with equal date and id, key "b" is
  // stored before "a" and so comes out after it. Keys are unique, so two different rows never tie.
  return como_texto(clave(x)) > como_texto(clave(y));
}

bool ResumenVentas::antes_por_tiempo(std::uint32_t a, std::uint32_t b) const {
  const Fila& x = filas_[a];
  const Fila& y = filas_[b];
  // A row without a settlement time is placed by its opening time: `fecha_unix` 0 with opening
  // time 500 sorts as 500.
  const std::int64_t tx = x.fecha_unix > 0 ? x.fecha_unix : x.fecha_apertura_unix;
  const std::int64_t ty = y.fecha_unix > 0 ? y.fecha_unix : y.fecha_apertura_unix;
  if (tx != ty) return tx > ty;
  if (const int c = id(x).compare(id(y)); c != 0) return c > 0;
  return como_texto(clave(x)) < como_texto(clave(y));
}

std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
ResumenVentas::liquidadas(std::int64_t desde, std::int64_t hasta) const {
  // Relies on `por_fecha_` ascending by `fecha_unix`. With dates 0, 0, 5, 7, 7, 9 and the range 5
  // to 7, `primera` is at index 2 and `fin` at index 5. The second search starts at `primera`, so
  // a range with `hasta` below `desde` comes out empty, not inverted.
  const auto primera = std::partition_point(
      por_fecha_.begin(), por_fecha_.end(),
      [&](std::uint32_t fila) { return filas_[fila].fecha_unix < desde; });
  const auto fin = std::partition_point(
      primera, por_fecha_.end(),
      [&](std::uint32_t fila) { return filas_[fila].fecha_unix <= hasta; });
  return {primera, fin};
}

std::uint32_t ResumenVentas::propio(std::string_view texto) {
  if (const auto it = indice_propios_.find(texto); it != indice_propios_.end()) return it->second;
  const auto n = static_cast<std::uint32_t>(propios_.size());
  propios_.emplace_back(texto);
  // The index key must view the stored copy, not the argument, whose bytes may not outlive the
  // call. A deque does not move its elements when it grows at the end, so even short strings held
  // inside the object keep their address.
  indice_propios_.emplace(std::string_view(propios_.back()), n);
  return n;
}

// The index and the texts have to go together, since its keys are views into them. The two reading
// counters are kept, as they count over the life of the object.
void ResumenVentas::vaciar() {
  al_dia_ = false;
  filas_.clear();
  libres_.clear();
  por_clave_.clear();
  por_fecha_.clear();
  lineas_.clear();
  danados_.clear();
  texto_.clear();
  pagos_.clear();
  texto_muerto_ = 0;
  pagos_muertos_ = 0;
  indice_propios_.clear();
  propios_.clear();
}

void ResumenVentas::poner(std::span<const std::uint8_t> clave_nueva,
                          std::span<const std::uint8_t> valor, bool en_orden) {
  // The payments of the result sit in `lectura_`, which is reused for the next value, so
  // `poner_vista` copies them before this returns.
  auto leida = resumir_venta(valor, lectura_);
  if (!leida) {
    danados_.insert_or_assign(std::string(como_texto(clave_nueva)), std::move(leida).error());
    return;
  }
  poner_vista(clave_nueva, *leida, en_orden);
}

// The key must have no row yet: a replacement goes through `quitar` first. Neither the key nor `v`
// may view this summary's own storage, because the appends below can move it.
void ResumenVentas::poner_vista(std::span<const std::uint8_t> clave_nueva, const VentaResumida& v,
                                bool en_orden) {
  std::uint32_t n = 0;
  if (libres_.empty()) {
    n = static_cast<std::uint32_t>(filas_.size());
    filas_.emplace_back();
  } else {
    n = libres_.back();
    libres_.pop_back();
    // Resets the slot so that nothing of the old row remains; the optional fields, such as
    // `cliente`, are written below only when present.
    filas_[n] = Fila{};
  }
  Fila& f = filas_[n];
  f.clave = static_cast<std::uint32_t>(texto_.size());
  f.largo_clave = static_cast<std::uint32_t>(clave_nueva.size());
  texto_.append(como_texto(clave_nueva));
  // An id equal to its key is stored once. For a 3-byte key at offset 40, both offsets are 40; a
  // different id would start at 43. `quitar` and the compaction tell the two cases apart by
  // comparing the offsets.
  if (v.id == como_texto(clave_nueva)) {
    f.id = f.clave;
  } else {
    f.id = static_cast<std::uint32_t>(texto_.size());
    texto_.append(v.id);
  }
  f.largo_id = static_cast<std::uint32_t>(v.id.size());
  f.etiqueta = propio(v.etiqueta);
  if (v.cliente) f.cliente = propio(*v.cliente);
  f.canal = propio(v.canal);
  f.pagos = static_cast<std::uint32_t>(pagos_.size());
  f.cantidad_pagos = static_cast<std::uint32_t>(v.pagos.size());
  // The method is pointed at its copy in `propios_`, so the payment does not depend on the buffer
  // `v` was read from.
  for (const PagoResumido& p : v.pagos) pagos_.push_back(PagoResumido{propios_[propio(p.metodo)]});
  f.fecha_apertura_unix = v.fecha_apertura_unix;
  f.fecha_unix = v.fecha_unix;
  f.total_usd = v.total_usd;
  f.total_bs = v.total_bs;
  f.con_abonos = v.abonos_usd.has_value();
  if (v.abonos_usd) f.abonos_usd = *v.abonos_usd;
  f.es_cuenta = v.es_cuenta;
  f.estado = v.estado;
  // `fetch_add` returns the earlier value, so the first stamp is 1 and the 0 of an unfilled row is
  // never given. Relaxed order is enough: only uniqueness matters, even with summaries being read
  // on two threads.
  f.sello = ultimo_sello.fetch_add(1, std::memory_order_relaxed) + 1;
  if (v.es_cuenta_abierta()) lineas_.insert_or_assign(n, v.lineas);
  // The caller hands keys over in ascending order, so appending keeps `por_clave_` sorted.
  // `por_fecha_` is out of order until the caller sorts it, and must not be searched before then.
  if (en_orden) {
    por_clave_.push_back(n);
    por_fecha_.push_back(n);
    return;
  }
  const auto en_clave = std::lower_bound(
      por_clave_.begin(), por_clave_.end(), como_texto(clave_nueva),
      [this](std::uint32_t a, std::string_view k) { return como_texto(clave(filas_[a])) < k; });
  por_clave_.insert(en_clave, n);
  const auto en_fecha = std::upper_bound(
      por_fecha_.begin(), por_fecha_.end(), n,
      [this](std::uint32_t a, std::uint32_t b) { return mas_vieja(a, b); });
  por_fecha_.insert(en_fecha, n);
}

// Does nothing for an unknown key. The fields of the row must stay untouched until it is found in
// `por_fecha_`, because that search compares its date, id and key.
void ResumenVentas::quitar(std::span<const std::uint8_t> clave_vieja) {
  const std::string_view k = como_texto(clave_vieja);
  if (const auto d = danados_.find(k); d != danados_.end()) danados_.erase(d);
  const auto en_clave = std::lower_bound(
      por_clave_.begin(), por_clave_.end(), k,
      [this](std::uint32_t a, std::string_view b) { return como_texto(clave(filas_[a])) < b; });
  if (en_clave == por_clave_.end() || como_texto(clave(filas_[*en_clave])) != k) return;
  const std::uint32_t n = *en_clave;
  por_clave_.erase(en_clave);
  // `mas_vieja` has no ties between different rows, so the search lands exactly on `n` when the
  // order is intact.
  const auto en_fecha = std::lower_bound(
      por_fecha_.begin(), por_fecha_.end(), n,
      [this](std::uint32_t a, std::uint32_t b) { return mas_vieja(a, b); });
  if (en_fecha == por_fecha_.end() || *en_fecha != n) {
    fallo_interno("ResumenVentas: una fila de la clave falta en el orden de las listas");
  }
  por_fecha_.erase(en_fecha);
  const Fila& f = filas_[n];
  // The bytes stay in `texto_` and are only counted as dead: a 10-byte key with its own 4-byte id
  // adds 14, with a shared id 10.
  texto_muerto_ += f.largo_clave + (f.id == f.clave ? 0 : f.largo_id);
  pagos_muertos_ += f.cantidad_pagos;
  lineas_.erase(n);
  // The slot keeps its old offsets, but neither order leads to it until `poner_vista` resets it.
  libres_.push_back(n);
}

// Rewrites the keys, ids and payments of the live rows, in key order, once
// most of what is held belongs to rows gone or replaced.
void ResumenVentas::compactar_si_hace_falta() {
  // With 70000 dead bytes, a text of 130000 is rewritten (140000 is more) and one of 150000 is
  // left. The minimum spares small stores frequent rewrites.
  const bool texto = texto_muerto_ >= kMuertoMinimo && 2 * texto_muerto_ > texto_.size();
  // The minimum is in bytes, while `pagos_muertos_` counts elements, hence the division.
  const bool pagos = pagos_muertos_ >= kMuertoMinimo / sizeof(PagoResumido) &&
                     2 * pagos_muertos_ > pagos_.size();
  if (!texto && !pagos) return;
  std::string nuevo_texto;
  std::vector<PagoResumido> nuevos_pagos;
  nuevo_texto.reserve(texto_.size() - texto_muerto_);
  nuevos_pagos.reserve(pagos_.size() - pagos_muertos_);
  // Row numbers do not change, so `por_fecha_`, `lineas_` and the free list stay valid. Free slots
  // are skipped, and their stale offsets are never read.
  for (std::uint32_t n : por_clave_) {
    Fila& f = filas_[n];
    const std::uint32_t clave_nueva = static_cast<std::uint32_t>(nuevo_texto.size());
    nuevo_texto.append(texto_, f.clave, f.largo_clave);
    // Must be tested before `f.clave` is overwritten below, or a shared id would no longer be
    // recognised.
    if (f.id == f.clave) {
      f.id = clave_nueva;
    } else {
      const auto id_nuevo = static_cast<std::uint32_t>(nuevo_texto.size());
      nuevo_texto.append(texto_, f.id, f.largo_id);
      f.id = id_nuevo;
    }
    f.clave = clave_nueva;
    const auto pagos_nuevos = static_cast<std::uint32_t>(nuevos_pagos.size());
    nuevos_pagos.insert(nuevos_pagos.end(), pagos_.begin() + f.pagos,
                        pagos_.begin() + f.pagos + f.cantidad_pagos);
    f.pagos = pagos_nuevos;
  }
  texto_ = std::move(nuevo_texto);
  pagos_ = std::move(nuevos_pagos);
  texto_muerto_ = 0;
  pagos_muertos_ = 0;
}

std::expected<void, DbError> ResumenVentas::al_dia(const kovra::Tree& ventas) {
  // Taken before the walk, so a write counted after this point makes the next call read again.
  const std::uint64_t cuenta = ventas.write_count();
  if (al_dia_ && cuenta == cuenta_) return {};
  vaciar();
  ++lecturas_completas_;
  // Every sale is read once and kept here: the engine's cache is left to the
  // pages the other screens use.
  kovra::Iter it = ventas.iter(kovra::ReadOptions{.fill_cache = false});
  while (auto entrada = it.next_view()) {
    // An engine error drops the rows read so far. A sale that does not decode does not stop the
    // walk; `poner` keeps its error instead.
    if (!entrada->has_value()) {
      vaciar();
      return std::unexpected(DbError(entrada->error()));
    }
    poner((*entrada)->key, (*entrada)->value, /*en_orden=*/true);
  }
  std::sort(por_fecha_.begin(), por_fecha_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return mas_vieja(a, b); });
  cuenta_ = cuenta;
  al_dia_ = true;
  return {};
}

std::expected<bool, DbError> ResumenVentas::cargar(const kovra::Tree& guardado,
                                                   std::uint64_t cuenta) {
  vaciar();
  ++cargas_guardadas_;
  std::vector<PagoResumido> pagos;
  kovra::Iter it = guardado.iter(kovra::ReadOptions{.fill_cache = false});
  while (auto entrada = it.next_view()) {
    if (!entrada->has_value()) {
      vaciar();
      return std::unexpected(DbError(entrada->error()));
    }
    const std::span<const std::uint8_t> k = (*entrada)->key;
    if (k.size() == 1 && k[0] == kClaveCompleto) continue;
    // A row key is the prefix byte followed by at least one byte of the sale's key. All share that
    // first byte, so dropping it leaves them in ascending order, as `en_orden` requires.
    if (k.size() < 2 || k[0] != kPrefijoFila) {
      vaciar();
      return false;
    }
    const std::span<const std::uint8_t> clave_venta = k.subspan(1);
    auto fila = leer_fila_resumen(clave_venta, (*entrada)->value, pagos);
    if (!fila) {
      vaciar();
      return false;
    }
    if (fila->venta) {
      poner_vista(clave_venta, *fila->venta, /*en_orden=*/true);
    } else {
      danados_.emplace(std::string(como_texto(clave_venta)), std::move(fila->danada));
    }
  }
  std::sort(por_fecha_.begin(), por_fecha_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return mas_vieja(a, b); });
  cuenta_ = cuenta;
  al_dia_ = true;
  return true;
}

// Starts strictly after `despues`, which need not exist any more, so a walk can resume from the
// last key handled. `f` must not change this summary, since iterators into both collections are
// held across the calls.
void ResumenVentas::recorrer_guardadas_desde(
    std::optional<std::span<const std::uint8_t>> despues,
    const std::function<bool(std::span<const std::uint8_t>, Bytes)>& f) const {
  auto fila = por_clave_.begin();
  auto danado = danados_.begin();
  if (despues) {
    const std::string_view d = como_texto(*despues);
    fila = std::upper_bound(por_clave_.begin(), por_clave_.end(), d,
                            [this](std::string_view k, std::uint32_t a) {
                              return k < como_texto(clave(filas_[a]));
                            });
    danado = danados_.upper_bound(d);
  }
  // Both in key order, merged; a key is never in both.
  while (fila != por_clave_.end() || danado != danados_.end()) {
    // Takes the smaller of the two next keys, or whichever side is left: rows "a" and "c" with
    // damaged "b" come out as a, b, c.
    const bool de_fila =
        danado == danados_.end() ||
        (fila != por_clave_.end() && como_texto(clave(filas_[*fila])) < danado->first);
    if (de_fila) {
      const std::span<const std::uint8_t> k = clave(filas_[*fila]);
      if (!f(k, codificar_fila_resumen(k, vista(*fila)))) return;
      ++fila;
    } else {
      const std::span<const std::uint8_t> k(
          reinterpret_cast<const std::uint8_t*>(danado->first.data()), danado->first.size());
      if (!f(k, codificar_danada_resumen(danado->second))) return;
      ++danado;
    }
  }
}

bool ResumenVentas::adoptar(ResumenVentas&& leido, std::uint64_t cuenta) {
  if (sigue(cuenta) || !leido.sigue(cuenta)) return false;
  // The reading done apart counts as this one's.
  const std::uint64_t lecturas = lecturas_completas_ + leido.lecturas_completas_;
  const std::uint64_t cargas = cargas_guardadas_ + leido.cargas_guardadas_;
  // The kept texts move with their deque, which keeps each element where it
  // is: the views into them stay valid.
  *this = std::move(leido);
  lecturas_completas_ = lecturas;
  cargas_guardadas_ = cargas;
  return true;
}

void ResumenVentas::anotar(const kovra::Tree& ventas, std::uint64_t antes,
                           std::span<const Cambio> cambios, bool hechos) {
  if (!al_dia_) return;
  const std::uint64_t despues = ventas.write_count();
  // Another write came between, or one of these failed or was tried twice:
  // what the tree holds is not known here.
  if (!hechos || antes != cuenta_ || despues - antes > cambios.size()) {
    // With `antes` 10 and two changes, a count of 12 or less is accepted and 13 means a write not
    // listed here. The rows are left as they were, and the next `al_dia` rebuilds them.
    al_dia_ = false;
    return;
  }
  for (const Cambio& c : cambios) {
    // Removing first covers new, replaced and damaged entries alike; if a key appears twice in
    // `cambios`, the last change stands.
    quitar(c.clave);
    if (c.valor) poner(c.clave, *c.valor, /*en_orden=*/false);
  }
  cuenta_ = despues;
  // Done once after all the changes, when both orders are whole again, because the rewrite finds
  // the live rows through `por_clave_`.
  compactar_si_hace_falta();
}

}  // namespace velmora
