#include "db/indices_ventas.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <utility>
#include <vector>

#include "db/errores_almacen.hpp"
#include "db/llenado_en_pasos.hpp"
#include "db/resumen_guardado.hpp"
#include "db/resumen_ventas.hpp"
#include "db/totales_cuentas.hpp"

namespace velmora {
namespace {

// What `ventas_claves` says a sale has rows in (its value's first byte).
constexpr std::uint8_t kEnFecha = 1u << 0;
constexpr std::uint8_t kEnAbiertas = 1u << 1;
constexpr std::uint8_t kEnDeudas = 1u << 2;
constexpr std::uint8_t kEnDanadas = 1u << 3;
constexpr std::uint8_t kEnTicket = 1u << 4;
constexpr std::uint8_t kEnTextoCuenta = 1u << 5;

constexpr std::uint8_t kClaveCompletoIndices = 0x00;
constexpr std::uint8_t kClaveTotalesCuentas = 0x00;
// What one sale written with its text counts for in a fill's step.
constexpr std::size_t kPesoConTexto = 4;

std::span<const std::uint8_t> clave_completo() {
  static constexpr std::uint8_t k[] = {kClaveCompletoIndices};
  return k;
}

std::span<const std::uint8_t> clave_totales() {
  static constexpr std::uint8_t k[] = {kClaveTotalesCuentas};
  return k;
}

Bytes valor_completo(std::uint32_t version_textos) {
  Bytes v(9);
  for (int i = 0; i < 4; ++i) v[i] = static_cast<std::uint8_t>(kVersionIndices >> (8 * i));
  v[4] = 1;
  for (int i = 0; i < 4; ++i) v[5 + i] = static_cast<std::uint8_t>(version_textos >> (8 * i));
  return v;
}

bool es_completo(std::span<const std::uint8_t> v, std::uint32_t version_textos) {
  const Bytes esperado = valor_completo(version_textos);
  return std::ranges::equal(v, esperado);
}

DbError ilegibles() {
  return DbError(DbError::Io{"los indices de ventas no se pudieron leer; se rehacen al iniciar"});
}

struct Arboles {
  kovra::Tree completo;
  kovra::Tree fecha;
  kovra::Tree abiertas;
  kovra::Tree deudas;
  kovra::Tree danadas;
  kovra::Tree claves;
  kovra::Tree tickets;
  kovra::Tree textos_cuentas;
  kovra::Tree totales;

  [[nodiscard]] std::array<const kovra::Tree*, 9> todos() const {
    return {&completo, &fecha,   &abiertas,       &deudas, &danadas,
            &claves,   &tickets, &textos_cuentas, &totales};
  }
  [[nodiscard]] const kovra::Tree& de(ListaVentas lista) const {
    switch (lista) {
      case ListaVentas::Recientes:
        return fecha;
      case ListaVentas::CuentasAbiertas:
        return abiertas;
      case ListaVentas::Deudas:
        return deudas;
    }
    return fecha;
  }
};

std::optional<Arboles> abrir(const kovra::Db& db) {
  auto completo = db.open_tree(kArbolIndicesCompleto);
  auto fecha = db.open_tree(kArbolVentasPorFecha);
  auto abiertas = db.open_tree(kArbolCuentasAbiertas);
  auto deudas = db.open_tree(kArbolDeudas);
  auto danadas = db.open_tree(kArbolVentasDanadas);
  auto claves = db.open_tree(kArbolVentasClaves);
  auto tickets = db.open_tree(kArbolTextosTickets);
  auto textos_cuentas = db.open_tree(kArbolTextosCuentas);
  auto totales = db.open_tree(kArbolTotalesCuentas);
  if (!completo || !fecha || !abiertas || !deudas || !danadas || !claves || !tickets ||
      !textos_cuentas || !totales) {
    return std::nullopt;
  }
  return Arboles{std::move(*completo), std::move(*fecha),          std::move(*abiertas),
                 std::move(*deudas),   std::move(*danadas),        std::move(*claves),
                 std::move(*tickets),  std::move(*textos_cuentas), std::move(*totales)};
}

// The length of a row key's place (time, escaped id and its end), before the
// sale's key; none for a key not of this form.
std::optional<std::size_t> largo_lugar(std::span<const std::uint8_t> k) {
  std::size_t i = 8;
  while (i + 1 < k.size()) {
    if (k[i] != 0) {
      ++i;
      continue;
    }
    if (k[i + 1] == 0x00) return i + 2;
    if (k[i + 1] != 0xFF) return std::nullopt;
    i += 2;
  }
  return std::nullopt;
}

std::uint64_t leer_u64(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

// A stamp and the bytes after it, as the rows and the texts hold them.
Bytes con_sello(std::uint64_t sello, std::span<const std::uint8_t> resto) {
  Bytes valor;
  valor.reserve(8 + resto.size());
  for (int i = 0; i < 8; ++i) valor.push_back(static_cast<std::uint8_t>(sello >> (8 * i)));
  valor.insert(valor.end(), resto.begin(), resto.end());
  return valor;
}

std::span<const std::uint8_t> bytes_de_texto(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// The text `escritores` write for the sale stored as `guardada` (an open
// account's or a ticket), none when there are no writers or they refuse it.
std::optional<std::string> texto_de(const EscritoresTextos* escritores, bool cuenta_abierta,
                                    std::span<const std::uint8_t> guardada) {
  if (escritores == nullptr) return std::nullopt;
  const auto& escribir = cuenta_abierta ? escritores->cuenta : escritores->ticket;
  if (!escribir) return std::nullopt;
  auto venta = decodificar_venta(guardada);
  if (!venta) return std::nullopt;
  return escribir(*venta);
}

// The open accounts' totals as one batch moves them: read at the batch's
// first change to an open account's row, written once at its end.
class TotalesDelLote {
 public:
  // False when the kept entry cannot be read.
  [[nodiscard]] bool mover(const Arboles& a, const VentaResumida& v, int signo) {
    if (!v.es_cuenta_abierta()) return true;
    if (!totales_) {
      auto valor = a.totales.get(clave_totales());
      if (!valor) return false;
      if (!*valor) {
        totales_.emplace();
      } else {
        totales_ = TotalesCuentas::leer((**valor).as_bytes());
        if (!totales_) return false;
      }
    }
    totales_->agregar(v, signo);
    cambiado_ = true;
    return true;
  }
  void escribir(const Arboles& a, kovra::Batch& lote) const {
    if (cambiado_) lote.insert(a.totales, clave_totales(), totales_->codificar());
  }

 private:
  std::optional<TotalesCuentas> totales_;
  bool cambiado_ = false;
};

// The writes that make the rows of the sale under `clave` what `fila` (its
// summary row, or none for a sale no longer stored) says, over the rows
// `ventas_claves` names for it now, and its text what `escritores` write for
// its stored bytes `guardada`, with the open accounts' totals moved by the
// rows taken off and put in. False when an entry it reads cannot be read.
bool poner_filas(const Arboles& a, kovra::Batch& lote, std::span<const std::uint8_t> clave,
                 const std::optional<Bytes>& fila, std::uint64_t sello,
                 std::span<const std::uint8_t> guardada, const EscritoresTextos* escritores,
                 std::vector<PagoResumido>& pagos, TotalesDelLote& totales) {
  auto previo = a.claves.get(clave);
  if (!previo) return false;
  if (*previo) {
    const std::span<const std::uint8_t> p = (**previo).as_bytes();
    if (p.empty()) return false;
    const std::uint8_t en = p[0];
    const std::span<const std::uint8_t> lugar = p.subspan(1);
    if (en & kEnFecha) lote.remove(a.fecha, lugar);
    if (en & kEnAbiertas) {
      // The totals lose what this row added to them.
      auto anterior = a.abiertas.get(lugar);
      if (!anterior || !*anterior) return false;
      const std::span<const std::uint8_t> v = (**anterior).as_bytes();
      if (v.size() < 8) return false;
      const std::optional<FilaResumen> leida = leer_fila_resumen(clave, v.subspan(8), pagos);
      if (!leida || !leida->venta || !totales.mover(a, *leida->venta, -1)) return false;
      lote.remove(a.abiertas, lugar);
    }
    if (en & kEnDeudas) lote.remove(a.deudas, lugar);
    if (en & kEnDanadas) lote.remove(a.danadas, clave);
    if (en & kEnTicket) lote.remove(a.tickets, lugar);
    if (en & kEnTextoCuenta) lote.remove(a.textos_cuentas, lugar);
  }
  if (!fila) {
    if (*previo) lote.remove(a.claves, clave);
    return true;
  }
  const std::optional<FilaResumen> leida = leer_fila_resumen(clave, *fila, pagos);
  if (!leida) return false;
  if (!leida->venta) {
    lote.insert(a.danadas, clave, Bytes(*fila));
    lote.insert(a.claves, clave, Bytes{kEnDanadas});
    return true;
  }
  const VentaResumida& v = *leida->venta;
  const Bytes lugar = clave_indice_venta(v.fecha_unix, v.id, clave);
  Bytes valor = con_sello(sello, *fila);
  std::uint8_t en = kEnFecha;
  if (std::optional<std::string> texto = texto_de(escritores, v.es_cuenta_abierta(), guardada)) {
    const bool cuenta = v.es_cuenta_abierta();
    en |= cuenta ? kEnTextoCuenta : kEnTicket;
    lote.insert(cuenta ? a.textos_cuentas : a.tickets, lugar,
                con_sello(sello, bytes_de_texto(*texto)));
  }
  if (v.es_cuenta_abierta()) {
    if (!totales.mover(a, v, 1)) return false;
    en |= kEnAbiertas;
    lote.insert(a.abiertas, lugar, Bytes(valor));
  }
  if (v.canal == "deuda") {
    en |= kEnDeudas;
    lote.insert(a.deudas, lugar, Bytes(valor));
  }
  lote.insert(a.fecha, lugar, std::move(valor));
  Bytes donde;
  donde.reserve(1 + lugar.size());
  donde.push_back(en);
  donde.insert(donde.end(), lugar.begin(), lugar.end());
  lote.insert(a.claves, clave, std::move(donde));
  return true;
}

}  // namespace

Bytes clave_indice_venta(std::int64_t fecha_unix, std::string_view id,
                         std::span<const std::uint8_t> clave) {
  Bytes k;
  k.reserve(8 + id.size() + 2 + clave.size());
  // The sign bit flipped: the unsigned order of the bytes is the signed
  // order of the times.
  const std::uint64_t t = static_cast<std::uint64_t>(fecha_unix) ^ (std::uint64_t{1} << 63);
  for (int i = 7; i >= 0; --i) k.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
  for (const char c : id) {
    k.push_back(static_cast<std::uint8_t>(c));
    if (c == '\0') k.push_back(0xFF);
  }
  k.push_back(0x00);
  k.push_back(0x00);
  k.insert(k.end(), clave.begin(), clave.end());
  return k;
}

std::uint64_t sello_de_valor(std::span<const std::uint8_t> valor) {
  const std::string_view v(reinterpret_cast<const char*>(valor.data()), valor.size());
  return std::hash<std::string_view>{}(v) | (std::uint64_t{1} << 63);
}

std::expected<void, kovra::Error> quitar_completo_indices(const kovra::Db& db) {
  auto t = db.open_tree(kArbolIndicesCompleto);
  if (!t) return std::unexpected(t.error());
  auto quitado = t->remove(clave_completo());
  if (!quitado) return std::unexpected(quitado.error());
  if (!*quitado) return {};
  auto r = db.flush();
  if (!r) return std::unexpected(r.error());
  return {};
}

void IndicesVentas::olvidar_cambios() {
  // Process-wide: Ledgers of other opens number their runs apart.
  static std::atomic<std::uint64_t> vigencias{0};
  vigencia_ = vigencias.fetch_add(1, std::memory_order_relaxed) + 1;
  tramos_.clear();
  claves_recordadas_ = 0;
  pendientes_.clear();
  con_pendientes_ = false;
}

std::optional<IndicesVentas::Marca> IndicesVentas::marca() const {
  if (estado_ != Estado::Completo) return std::nullopt;
  return Marca{vigencia_, cuenta_};
}

std::optional<std::vector<Bytes>> IndicesVentas::cambiadas_desde(const Marca& desde) const {
  if (estado_ != Estado::Completo || desde.tramo != vigencia_) return std::nullopt;
  std::vector<Bytes> claves;
  if (desde.cuenta == cuenta_) return claves;
  auto t = std::ranges::find(tramos_, desde.cuenta, &Tramo::desde);
  if (t == tramos_.end()) return std::nullopt;
  for (; t != tramos_.end(); ++t) claves.insert(claves.end(), t->claves.begin(), t->claves.end());
  std::ranges::sort(claves);
  const auto repetidas = std::ranges::unique(claves);
  claves.erase(repetidas.begin(), repetidas.end());
  return claves;
}

void IndicesVentas::iniciar(std::uint64_t cuenta_ventas) {
  olvidar_cambios();
  estado_ = Estado::Desconocido;
  cuenta_ = cuenta_ventas;
  hasta_.reset();
}

void IndicesVentas::usar_textos(const kovra::Db& db,
                                std::shared_ptr<const EscritoresTextos> escritores) {
  const std::uint32_t antes = version_textos();
  escritores_ = std::move(escritores);
  if (version_textos() == antes) return;
  // Whatever was complete was so for the texts of other writers, and a fill
  // under way wrote theirs: both start again. A fill emptying the trees goes
  // on to write these writers' texts.
  if (estado_ == Estado::Completo || estado_ == Estado::Escribiendo) {
    bajar(db);
  } else if (estado_ != Estado::Vaciando) {
    estado_ = Estado::Desconocido;
  }
}

void IndicesVentas::seguir(const kovra::Db& db, const kovra::Tree& ventas) {
  if (estado_ == Estado::Desconocido) {
    estado_ = Estado::Incompleto;
    if (auto t = db.open_tree(kArbolIndicesCompleto)) {
      auto valor = t->get(clave_completo());
      if (valor && *valor) {
        if (es_completo((**valor).as_bytes(), version_textos())) {
          estado_ = Estado::Completo;
        } else {
          // Trees of another format or other writers' texts: the sales this
          // program writes get no rows from here, so the entry goes before
          // any of them (a program that reads it as its own would trust
          // trees that no longer follow the sales). The fill makes them
          // again; a store that takes no writes takes no sale either.
          (void)t->remove(clave_completo());
        }
      }
    }
  }
  if ((estado_ == Estado::Completo || estado_ == Estado::Escribiendo) &&
      cuenta_ != ventas.write_count()) {
    bajar(db);
  }
}

bool IndicesVentas::completos(const kovra::Db& db, const kovra::Tree& ventas) {
  seguir(db, ventas);
  return estado_ == Estado::Completo;
}

void IndicesVentas::bajar(const kovra::Db& db) {
  if (estado_ == Estado::Completo) {
    // A removal that fails leaves the store refusing writes, and the next
    // open reads the entry again: then the trees are what the disk holds.
    if (auto t = db.open_tree(kArbolIndicesCompleto)) (void)t->remove(clave_completo());
  }
  estado_ = Estado::Incompleto;
  hasta_.reset();
  olvidar_cambios();
}

bool IndicesVentas::escribir(const kovra::Db& db, const kovra::Tree& ventas,
                             const Tanda::Cambios& cambios, kovra::Batch& lote) {
  if (cambios.empty()) return false;
  seguir(db, ventas);
  if (estado_ != Estado::Completo && estado_ != Estado::Escribiendo) return false;
  const std::optional<Arboles> a = abrir(db);
  if (!a) {
    bajar(db);
    return false;
  }
  std::vector<PagoResumido> pagos;
  TotalesDelLote totales;
  for (const auto& [clave, valor] : cambios) {
    std::optional<Bytes> fila;
    std::uint64_t sello = 0;
    std::span<const std::uint8_t> guardada;
    if (valor) {
      fila = fila_de_venta_resumen(clave, *valor, pagos);
      sello = sello_de_valor(*valor);
      guardada = *valor;
    }
    if (!poner_filas(*a, lote, clave, fila, sello, guardada, escritores_.get(), pagos, totales)) {
      // The batch may hold some of this sale's rows already: the trees are
      // dropped before it is applied, so nothing reads them as complete.
      bajar(db);
      return false;
    }
  }
  totales.escribir(*a, lote);
  pendientes_.clear();
  con_pendientes_ = estado_ == Estado::Completo;
  if (con_pendientes_) {
    for (const auto& [clave, valor] : cambios) pendientes_.emplace_back(clave.begin(), clave.end());
  }
  return true;
}

void IndicesVentas::tras_lote(const kovra::Db& db, const kovra::Tree& ventas, std::uint64_t antes,
                              std::size_t escritas, bool hecho) {
  if (estado_ != Estado::Completo && estado_ != Estado::Escribiendo) return;
  if (hecho && ventas.write_count() - antes <= escritas) {
    if (con_pendientes_ && antes == cuenta_) {
      claves_recordadas_ += pendientes_.size();
      tramos_.push_back(Tramo{antes, ventas.write_count(), std::move(pendientes_)});
      std::size_t viejos = 0;
      while (claves_recordadas_ > kCambiosRecordados && viejos < tramos_.size()) {
        claves_recordadas_ -= tramos_[viejos++].claves.size();
      }
      tramos_.erase(tramos_.begin(), tramos_.begin() + static_cast<std::ptrdiff_t>(viejos));
    } else {
      olvidar_cambios();
    }
    pendientes_.clear();
    con_pendientes_ = false;
    cuenta_ = ventas.write_count();
  } else {
    // A failed batch left every tree as it was, and the store stops
    // writing; anything else is not known here.
    bajar(db);
  }
}

std::expected<std::optional<ErrorCodificacion>, DbError> IndicesVentas::primer_danado(
    const kovra::Db& db) {
  const std::optional<Arboles> a = abrir(db);
  if (!a) return std::unexpected(ilegibles());
  kovra::Iter it = a->danadas.iter();
  auto e = it.next_view();
  if (!e) return std::optional<ErrorCodificacion>();
  if (!e->has_value()) return std::unexpected(error_almacenamiento(e->error()));
  ++entradas_leidas_;
  std::vector<PagoResumido> pagos;
  const std::optional<FilaResumen> fila = leer_fila_resumen((*e)->key, (*e)->value, pagos);
  if (!fila || fila->venta) {
    bajar(db);
    return std::unexpected(ilegibles());
  }
  return std::optional<ErrorCodificacion>(fila->danada);
}

std::expected<void, DbError> IndicesVentas::recorrer(const kovra::Db& db, ListaVentas lista,
                                                     const Visita& f) {
  return recorrer_de(db, lista, false,
                     [&](std::span<const std::uint8_t> clave, const VentaResumida& v,
                         std::optional<std::string_view>) { return f(clave, v); });
}

std::expected<void, DbError> IndicesVentas::recorrer_con_textos(const kovra::Db& db,
                                                                ListaVentas lista,
                                                                const VisitaTexto& f) {
  return recorrer_de(db, lista, lista != ListaVentas::Deudas, f);
}

std::expected<void, DbError> IndicesVentas::recorrer_de(const kovra::Db& db, ListaVentas lista,
                                                        bool con_textos, const VisitaTexto& f) {
  const std::optional<Arboles> a = abrir(db);
  if (!a) return std::unexpected(ilegibles());
  kovra::Iter it = a->de(lista).iter();
  // The texts under the same places, walked beside the rows: every text's
  // place is a row's, so the walk meets each at its row.
  std::optional<kovra::Iter> textos;
  if (con_textos) {
    textos.emplace((lista == ListaVentas::CuentasAbiertas ? a->textos_cuentas : a->tickets).iter());
  }
  std::optional<kovra::Iter::ViewItem> texto;
  bool sin_textos = !textos.has_value();
  // The text kept under the place `k` with the stamp of the row `fila`, if
  // any: a view valid until the texts' walk steps again.
  const auto texto_de_fila = [&](std::span<const std::uint8_t> k,
                                 std::span<const std::uint8_t> fila)
      -> std::expected<std::optional<std::string_view>, kovra::Error> {
    while (!sin_textos) {
      if (!texto) {
        auto e = textos->next_back_view();
        if (!e) {
          sin_textos = true;
          break;
        }
        texto = std::move(*e);
        if (texto->has_value()) ++textos_leidos_;
      }
      if (!texto->has_value()) return std::unexpected(texto->error());
      const std::span<const std::uint8_t> tk = (*texto)->key;
      const auto orden = std::lexicographical_compare_three_way(tk.begin(), tk.end(), k.begin(),
                                                                k.end());
      if (orden < 0) break;  // this row has none; the text is a later row's
      const std::span<const std::uint8_t> tv = (*texto)->value;
      std::optional<std::string_view> dado;
      if (orden == 0 && tv.size() >= 8 && std::ranges::equal(tv.first(8), fila.first(8))) {
        dado.emplace(reinterpret_cast<const char*>(tv.data() + 8), tv.size() - 8);
      }
      texto.reset();
      if (orden == 0) return dado;
    }
    return std::optional<std::string_view>();
  };
  // Rows of one time and id come out of a backward walk with their keys
  // descending; the lists give them ascending, so they are held until the
  // next place (one row, unless ids were written that are not their keys).
  // A held row's text stays a view into the texts' walk until a second row
  // of its place makes that walk step, and is copied then.
  struct Retenida {
    Bytes clave;
    Bytes valor;
    std::size_t largo = 0;
    std::optional<std::string_view> texto;
    bool copiado = false;  // the text is `propio`, not the view
    std::string propio;
  };
  std::vector<Retenida> grupo;
  std::vector<PagoResumido> pagos;
  bool ilegible = false;
  bool parada = false;
  // The held rows handed out; false when the walk ends there.
  const auto dar = [&]() -> bool {
    for (auto r = grupo.rbegin(); r != grupo.rend(); ++r) {
      const std::span<const std::uint8_t> k = std::span<const std::uint8_t>(r->clave).subspan(r->largo);
      const std::span<const std::uint8_t> v(r->valor);
      if (v.size() < 8) {
        ilegible = true;
        return false;
      }
      std::optional<FilaResumen> fila = leer_fila_resumen(k, v.subspan(8), pagos);
      if (!fila || !fila->venta) {
        ilegible = true;
        return false;
      }
      fila->venta->sello = leer_u64(v);
      const std::optional<std::string_view> texto =
          r->copiado ? std::optional<std::string_view>(r->propio) : r->texto;
      if (!f(k, *fila->venta, texto)) {
        parada = true;
        return false;
      }
    }
    grupo.clear();
    return true;
  };
  while (auto e = it.next_back_view()) {
    if (!e->has_value()) return std::unexpected(error_almacenamiento(e->error()));
    ++entradas_leidas_;
    const std::span<const std::uint8_t> k = (*e)->key;
    const std::optional<std::size_t> largo = largo_lugar(k);
    if (!largo || (*e)->value.size() < 8) {
      ilegible = true;
      break;
    }
    const bool mismo_lugar = !grupo.empty() && grupo.front().largo == *largo &&
                             std::ranges::equal(k.first(*largo),
                                                std::span<const std::uint8_t>(grupo.front().clave)
                                                    .first(*largo));
    if (!grupo.empty() && !mismo_lugar && !dar()) break;
    for (Retenida& r : grupo) {
      if (r.texto && !r.copiado) {
        r.propio.assign(*r.texto);
        r.copiado = true;
      }
    }
    auto t = texto_de_fila(k, (*e)->value);
    if (!t) return std::unexpected(error_almacenamiento(t.error()));
    grupo.push_back(Retenida{Bytes(k.begin(), k.end()),
                             Bytes((*e)->value.begin(), (*e)->value.end()), *largo, *t, false, {}});
  }
  if (!ilegible && !parada && !grupo.empty()) (void)dar();
  if (ilegible) {
    bajar(db);
    return std::unexpected(ilegibles());
  }
  return {};
}

std::expected<void, DbError> IndicesVentas::filas_de(const kovra::Db& db, ListaVentas lista,
                                                     std::span<const Bytes> claves,
                                                     const Visita& f) {
  const std::optional<Arboles> a = abrir(db);
  if (!a) return std::unexpected(ilegibles());
  const std::uint8_t bit = lista == ListaVentas::Recientes          ? kEnFecha
                           : lista == ListaVentas::CuentasAbiertas ? kEnAbiertas
                                                                   : kEnDeudas;
  std::vector<PagoResumido> pagos;
  for (const Bytes& clave : claves) {
    auto donde = a->claves.get(clave);
    if (!donde) return std::unexpected(error_almacenamiento(donde.error()));
    ++entradas_leidas_;
    if (!*donde) continue;
    const std::span<const std::uint8_t> d = (**donde).as_bytes();
    if (d.empty()) {
      bajar(db);
      return std::unexpected(ilegibles());
    }
    if ((d[0] & bit) == 0) continue;
    auto fila = a->de(lista).get(d.subspan(1));
    if (!fila) return std::unexpected(error_almacenamiento(fila.error()));
    ++entradas_leidas_;
    const std::span<const std::uint8_t> v = *fila ? (**fila).as_bytes()
                                                  : std::span<const std::uint8_t>();
    std::optional<FilaResumen> leida;
    if (v.size() >= 8) leida = leer_fila_resumen(clave, v.subspan(8), pagos);
    if (!leida || !leida->venta) {
      bajar(db);
      return std::unexpected(ilegibles());
    }
    leida->venta->sello = leer_u64(v);
    if (!f(clave, *leida->venta)) break;
  }
  return {};
}

std::expected<TotalesCuentas, DbError> IndicesVentas::totales(const kovra::Db& db) {
  const std::optional<Arboles> a = abrir(db);
  if (!a) return std::unexpected(ilegibles());
  auto valor = a->totales.get(clave_totales());
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  ++entradas_leidas_;
  if (!*valor) return TotalesCuentas{};
  std::optional<TotalesCuentas> t = TotalesCuentas::leer((**valor).as_bytes());
  if (!t) {
    bajar(db);
    return std::unexpected(ilegibles());
  }
  return *t;
}

IndicesVentas::Paso IndicesVentas::paso(const kovra::Db& db, const kovra::Tree& ventas,
                                        const ResumenVentas& resumen, std::size_t filas) {
  seguir(db, ventas);
  if (estado_ == Estado::Completo) return Paso::Completo;
  if (filas == 0) return Paso::Imposible;
  const std::optional<Arboles> a = abrir(db);
  if (!a) return Paso::Imposible;
  const std::optional<Paso> vaciado = paso_de_vaciado<Paso>(db, a->todos(), filas, estado_, [&] {
    cuenta_ = ventas.write_count();
    hasta_.reset();
  });
  if (vaciado) return *vaciado;
  // Escribiendo: the next sales in key order after the last one written, as
  // the summary (current with the sales) holds them; a sale the store layer
  // wrote meanwhile has its rows already, and they are written again the same.
  std::size_t n = 0;
  bool fallo = false;
  std::optional<std::string> ultima;
  std::optional<std::span<const std::uint8_t>> despues;
  if (hasta_) {
    despues = std::span(reinterpret_cast<const std::uint8_t*>(hasta_->data()), hasta_->size());
  }
  std::vector<PagoResumido> pagos;
  kovra::Batch lote;
  TotalesDelLote totales;
  // A sale whose text is written costs its decoding and its text besides its
  // rows (about four rows' time): a step stays about as long with texts.
  const std::size_t peso = escritores_ ? kPesoConTexto : 1;
  resumen.recorrer_guardadas_desde(despues, [&](std::span<const std::uint8_t> clave, Bytes fila) {
    auto valor = ventas.get(clave);
    if (!valor || !*valor) {
      fallo = true;
      return false;
    }
    const std::uint64_t sello = sello_de_valor((**valor).as_bytes());
    if (!poner_filas(*a, lote, clave, std::optional<Bytes>(std::move(fila)), sello,
                     (**valor).as_bytes(), escritores_.get(), pagos, totales)) {
      fallo = true;
      return false;
    }
    ultima.emplace(reinterpret_cast<const char*>(clave.data()), clave.size());
    n += peso;
    return n < filas;
  });
  if (fallo) {
    bajar(db);
    return Paso::Imposible;
  }
  totales.escribir(*a, lote);
  const bool fin = n < filas;
  if (fin) lote.insert(a->completo, clave_completo(), valor_completo(version_textos()));
  if (!db.apply_batch(std::move(lote))) {
    estado_ = Estado::Incompleto;
    return Paso::Imposible;
  }
  if (!fin) {
    hasta_ = std::move(ultima);
    return Paso::Sigue;
  }
  estado_ = Estado::Completo;
  hasta_.reset();
  // Durable now rather than at the engine's next flush: the next start uses them.
  (void)db.flush();
  return Paso::Completo;
}

}  // namespace velmora
