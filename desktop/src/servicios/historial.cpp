/*
 * Answers one page of the sales history from a set of filters. `filtro_historial` and
 * `ventanas_de_turno` prepare the input of a `BusquedaHistorial`, whose `aceptar` is the single
 * place where rows are filtered, counted and summed. From there a row takes one of two paths:
 * `agregar` keeps finished rows in a bounded heap, while `contar` keeps light marks from which
 * `elegir_pagina` later builds the page. `terminar` consumes the search and prefers the page of
 * the second path when there is one. `recorrer_historial` drives that second path, and its marks
 * are views into the summary, so the page must be picked before the summary goes away.
 */
#include "servicios/historial.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "json/campos.hpp"
#include "models/fallo_interno.hpp"
#include "models/recortar.hpp"
#include "servicios/busqueda.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/error_calculo.hpp"

namespace velmora {
namespace {

// The first `n` characters of a UTF-8 text: the cut falls before the
// (n+1)-th byte that does not continue a character.
std::string_view primeros_caracteres(std::string_view texto, std::size_t n) {
  std::size_t vistos = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    // Bytes of the form 10xxxxxx continue a character, and the short circuit keeps them out of the
    // count. With "añb" and n = 2, characters start at bytes 0, 1 and 3; at byte 3 two have been
    // seen, so the first three bytes, "añ", are returned.
    if ((b & 0xC0) != 0x80 && vistos++ == n) return texto.substr(0, i);
  }
  return texto;
}

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters stay as they are, whatever the
// locale.
std::string minusculas_ascii(std::string_view texto) {
  std::string r(texto);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

bool es_deuda(std::string_view tipo) {
  return tipo == "deuda_abierta" || tipo == "liquidacion_deuda";
}

// Labels of blanks only are no label.
std::optional<std::string> etiqueta_de(std::string_view etiqueta) {
  if (recortar(etiqueta).empty()) return std::nullopt;
  // The label is returned as stored, with its outer blanks; trimming only decides whether there is
  // one.
  return std::string(etiqueta);
}

}  // namespace

// The channel is tested before the account state, so an open account of channel "deuda" is a debt
// and not "cuenta_abierta". The results are literals, which lets `Aceptada` hold them as views.
std::string_view tipo_fila_historial(const VentaResumida& v) {
  const bool abierta = v.es_cuenta_abierta();
  if (v.canal == "deuda") return abierta ? "deuda_abierta" : "liquidacion_deuda";
  if (v.canal == "saldo_a_favor") return "saldo_a_favor";
  if (v.canal == kCanalAbono) return "abono";
  if (abierta) return "cuenta_abierta";
  if (v.es_cuenta) return "cuenta_liquidada";
  return "venta_directa";
}

FiltroHistorial filtro_historial(const std::optional<std::string>& texto,
                                 const std::optional<std::string>& tipo,
                                 const std::optional<std::string>& campo_fecha,
                                 const std::optional<std::string>& preset,
                                 std::optional<std::int64_t> desde_unix,
                                 std::optional<std::int64_t> hasta_unix,
                                 const std::optional<std::string>& operador,
                                 const std::optional<std::string>& metodo,
                                 std::optional<std::uint32_t> pagina) {
  FiltroHistorial f;
  // The cut comes before normalising, so the limit counts characters as they were typed.
  f.texto = normalizar_busqueda(
      primeros_caracteres(texto.value_or(std::string()), kHistorialTextoMaximo));
  f.tipo = tipo.value_or(std::string());
  // An absent field compares unequal, which selects the opening time.
  f.por_liquidacion = campo_fecha == "liquidacion";
  f.periodo = rango_periodo(preset ? std::optional<std::string_view>(*preset) : std::nullopt,
                            desde_unix, hasta_unix);
  f.operador = std::string(recortar(operador.value_or(std::string())));
  f.metodo = std::string(recortar(metodo.value_or(std::string())));
  // Absent or 0 becomes page 1. Page 250 is answered as 200 with the limit flag set; asking for
  // exactly 200 leaves the flag unset.
  const std::uint32_t pedida = std::max<std::uint32_t>(pagina.value_or(1), 1);
  f.pagina = std::min(pedida, kHistorialPaginaMaxima);
  f.limite_alcanzado = pedida > kHistorialPaginaMaxima;
  return f;
}

std::vector<VentanaTurno> ventanas_de_turno(const std::vector<Jornada>& jornadas) {
  std::vector<VentanaTurno> ventanas;
  ventanas.reserve(jornadas.size());
  for (const Jornada& j : jornadas) {
    // Every cashier who worked the shift, as its relief list keeps them (a
    // sale names those on duty together); a shift without one has its
    // current cashier.
    std::vector<std::string> operadores = j.operadoresRelevo;
    if (operadores.empty() && !j.operadorActual.empty()) operadores = {j.operadorActual};
    std::string unidos;
    for (const std::string& o : operadores) {
      if (!unidos.empty()) unidos += ", ";
      unidos += o;
    }
    // A shift without an end gets the largest time, so any moment from its start on falls within
    // it. The joined names serve display and text search, the list serves the exact cashier
    // filter.
    ventanas.push_back(VentanaTurno{
        .inicio = j.inicioUnix,
        .fin = j.finUnix.value_or(std::numeric_limits<std::int64_t>::max()),
        .operador = std::move(unidos),
        .operadores = std::move(operadores),
    });
  }
  // `ventana_en` does a binary search by start and gives wrong windows on an unordered list.
  ordenar_historial(ventanas);
  return ventanas;
}

namespace {

// The window whose cashier was on duty at `t` (see `cajero_en`), or the
// count of windows when none was.
std::size_t ventana_en(std::span<const VentanaTurno> ventanas, std::int64_t t) {
  if (t <= 0) return ventanas.size();
  // The first window starting after t; the one before it is the latest
  // starting at or before t (the last of several equal starts).
  const auto despues = std::upper_bound(
      ventanas.begin(), ventanas.end(), t,
      [](std::int64_t valor, const VentanaTurno& v) { return valor < v.inicio; });
  if (despues == ventanas.begin()) return ventanas.size();
  const VentanaTurno& v = *std::prev(despues);
  // Only the latest-starting window is considered, and its end is inclusive. With windows 100-500
  // and 200-300, time 400 has no cashier: the second one is chosen and has ended, and the first is
  // not tried again.
  if (t > v.fin || v.operador.empty()) return ventanas.size();
  return static_cast<std::size_t>(std::prev(despues) - ventanas.begin());
}

}  // namespace

// The pointer refers into the caller's windows and is valid only while they live unchanged.
const std::string* cajero_en(std::span<const VentanaTurno> ventanas, std::int64_t t) {
  const std::size_t i = ventana_en(ventanas, t);
  return i < ventanas.size() ? &ventanas[i].operador : nullptr;
}

bool BusquedaHistorial::MasNueva::operator()(const Fila& a, const Fila& b) const {
  if (a.t != b.t) return a.t > b.t;
  return a.item.id > b.item.id;
}

// Must order as the overload for `Fila` does, or the two paths would put different rows on the
// same page.
bool BusquedaHistorial::MasNueva::operator()(const Marcada& a, const Marcada& b) const {
  if (a.t != b.t) return a.t > b.t;
  return a.id > b.id;
}

// `limite_` is computed from `filtro_`, which works because the class declares `filtro_` first.
// Without a text filter the normalised cashier names stay empty, as `pasa_texto` returns before it
// reads them; otherwise they share the index of `ventanas_`.
BusquedaHistorial::BusquedaHistorial(FiltroHistorial filtro, std::vector<VentanaTurno> ventanas)
    : filtro_(std::move(filtro)),
      ventanas_(std::move(ventanas)),
      limite_(static_cast<std::size_t>(filtro_.pagina) * kHistorialPorPagina) {
  if (filtro_.texto.empty()) return;
  cajeros_normalizados_.reserve(ventanas_.size());
  for (const VentanaTurno& v : ventanas_) cajeros_normalizados_.push_back(normalizar_busqueda(v.operador));
}

bool BusquedaHistorial::pasa_tipo(std::string_view tipo) const {
  const std::string& f = filtro_.tipo;
  if (f == "directa") return tipo == "venta_directa";
  if (f == "cuenta") return tipo == "cuenta_abierta" || tipo == "cuenta_liquidada";
  if (f == "cuenta_abierta" || f == "cuenta_liquidada") return tipo == f;
  if (f == "liquidacion") return tipo == "liquidacion_deuda";
  if (f == "saldo") return tipo == "saldo_a_favor";
  if (f == "abono") return tipo == "abono";
  // The page's "DEUDAS" button: the debts, open and settled.
  if (f == "deuda") return es_deuda(tipo);
  return true;
}

// Both bounds are inclusive. By settlement, a row without a settlement time is refused even when
// no period is given.
bool BusquedaHistorial::pasa_fecha(const VentaResumida& v) const {
  const std::int64_t d = filtro_.por_liquidacion ? v.fecha_unix : v.fecha_apertura_unix;
  if (filtro_.por_liquidacion && d <= 0) return false;
  if (filtro_.periodo.desde && d < *filtro_.periodo.desde) return false;
  // A time of 0 means no date; without this test it would pass as earlier than any upper bound.
  if (filtro_.periodo.hasta && (d == 0 || d > *filtro_.periodo.hasta)) return false;
  return true;
}

// The lookup takes the view directly, so a label already seen costs no string copy. References to
// map values survive a rehash, so the result stays valid as the cache grows. The cache is written
// from a const method: two threads must not share a search.
const std::string& BusquedaHistorial::etiqueta_normalizada(std::string_view etiqueta) const {
  if (const auto it = etiquetas_.find(etiqueta); it != etiquetas_.end()) return it->second;
  return etiquetas_.emplace(std::string(etiqueta), normalizar_busqueda(etiqueta)).first->second;
}

// `ventana`: the index of the cashier's window, or the count of windows when
// the row has no cashier.
bool BusquedaHistorial::pasa_texto(const VentaResumida& v, std::size_t ventana) const {
  const std::string& t = filtro_.texto;
  if (t.empty()) return true;
  if (etiqueta_normalizada(v.etiqueta).find(t) != std::string::npos) return true;
  // A row without a cashier carries the count of windows as index, which fails this bound.
  if (ventana < cajeros_normalizados_.size() &&
      cajeros_normalizados_[ventana].find(t) != std::string::npos) {
    return true;
  }
  // The search text is already normalised, so an id such as "AB-12" has to be lowered for "ab-1"
  // to match.
  return minusculas_ascii(v.id).find(t) != std::string::npos;
}

// Example: an open debt of 10 with 4 paid adds 10 to the historic sum and 6 to the balance; a
// settled one adds only to the historic sum. The counters move before the sums are checked, so
// after an error the summary is incomplete and the search should be dropped.
std::expected<void, UIError> BusquedaHistorial::sumar_deuda(const VentaResumida& v, bool abierta,
                                                            const Decimal& total_usd) {
  ++resumen_.total_deudas;
  auto historico = resumen_.historico_usd.sumar(total_usd);
  if (!historico) return std::unexpected(error_de_calculo(historico.error()));
  resumen_.historico_usd = *historico;
  if (!abierta) return {};
  ++resumen_.abiertas;
  auto saldo = total_usd.restar(v.abonos_usd.value_or(Decimal()));
  if (!saldo) return std::unexpected(error_de_calculo(saldo.error()));
  // An overpaid debt still counts as open, but its negative balance must not reduce what other
  // debts owe.
  if (saldo->signo() <= 0) return {};
  auto suma = resumen_.saldo_usd.sumar(*saldo);
  if (!suma) return std::unexpected(error_de_calculo(suma.error()));
  resumen_.saldo_usd = *suma;
  return {};
}

std::expected<void, UIError> BusquedaHistorial::agregar(const Venta& v) {
  // Passed to `resumir_venta` with the sale, and alive until the inner call returns; the row kept
  // there is made of copies.
  std::vector<PagoResumido> pagos;
  return agregar(resumir_venta(v, pagos));
}

std::expected<std::optional<BusquedaHistorial::Aceptada>, UIError> BusquedaHistorial::aceptar(
    const VentaResumida& v) {
  const std::string_view tipo = tipo_fila_historial(v);
  if (!pasa_tipo(tipo) || !pasa_fecha(v)) return std::nullopt;
  // This time decides both the cashier and the order of the rows, whichever date field the period
  // filter uses.
  const std::int64_t t = v.fecha_unix > 0 ? v.fecha_unix : v.fecha_apertura_unix;
  const std::size_t ventana = ventana_en(ventanas_, t);
  const std::string* cajero = ventana < ventanas_.size() ? &ventanas_[ventana].operador : nullptr;
  // The name must equal one entry of the window's list: "Ana" matches a shift of "Ana, Beto",
  // while the joined text does not. The null test comes first because without a cashier the index
  // is out of range.
  if (!filtro_.operador.empty() &&
      (cajero == nullptr ||
       std::ranges::find(ventanas_[ventana].operadores, filtro_.operador) ==
           ventanas_[ventana].operadores.end())) {
    return std::nullopt;
  }
  // A row without payments is refused by any method filter.
  if (!filtro_.metodo.empty() &&
      std::none_of(v.pagos.begin(), v.pagos.end(),
                   [&](const PagoResumido& p) { return p.metodo == filtro_.metodo; })) {
    return std::nullopt;
  }
  if (!pasa_texto(v, ventana)) return std::nullopt;

  // An open account's totals are never stored: they come from its lines.
  Aceptada a{.t = t, .tipo = tipo, .cajero = cajero, .abierta = v.es_cuenta_abierta(),
             .total_usd = v.total_usd, .total_bs = v.total_bs};
  if (a.abierta) {
    auto usd = v.lineas.total_usd();
    if (!usd) return std::unexpected(error_de_calculo(usd.error()));
    auto bs = v.lineas.total_bs();
    if (!bs) return std::unexpected(error_de_calculo(bs.error()));
    a.total_usd = *usd;
    a.total_bs = *bs;
  }

  // Runs after the totals are settled, since an open debt's balance is taken from the sum of its
  // lines.
  if (es_deuda(tipo)) {
    auto r = sumar_deuda(v, a.abierta, a.total_usd);
    if (!r) return std::unexpected(std::move(r).error());
  }

  // Counted last, so a row that fails on its totals is not in the count.
  ++total_;
  return a;
}

HistorialItemDto BusquedaHistorial::item_de(const VentaResumida& v, const Aceptada& a) {
  HistorialItemDto item;
  item.id = std::string(v.id);
  // The answer's "canal" carries the row type, not the record's own channel.
  item.canal = std::string(a.tipo);
  item.etiqueta = etiqueta_de(v.etiqueta);
  if (a.cajero != nullptr) item.operador = *a.cajero;
  item.abierta = a.abierta;
  item.apertura_unix = v.fecha_apertura_unix;
  if (v.fecha_unix > 0) item.cierre_unix = v.fecha_unix;
  item.total_usd = a.total_usd;
  item.total_bs = a.total_bs;
  item.metodos.reserve(v.pagos.size());
  // One entry per payment, in their order; a method used twice appears twice.
  for (const PagoResumido& p : v.pagos) item.metodos.emplace_back(p.metodo);
  return item;
}

std::expected<void, UIError> BusquedaHistorial::agregar(const VentaResumida& v) {
  auto aceptada = aceptar(v);
  if (!aceptada) return std::unexpected(std::move(aceptada).error());
  if (!*aceptada) return {};
  const Aceptada& a = **aceptada;
  // A row older than every kept row of a full set would be dropped at once.
  if (filas_.size() >= limite_) {
    const Fila& mas_vieja = filas_.front();
    if (a.t < mas_vieja.t || (a.t == mas_vieja.t && v.id < mas_vieja.item.id)) return {};
  }
  filas_.push_back(Fila{a.t, item_de(v, a)});
  std::push_heap(filas_.begin(), filas_.end(), MasNueva{});
  if (filas_.size() > limite_) {
    // `pop_heap` moves the oldest row to the back, where it can be removed. On page 2 the limit is
    // 100, so the 101st row pushes one out.
    std::pop_heap(filas_.begin(), filas_.end(), MasNueva{});
    filas_.pop_back();
  }
  return {};
}

std::expected<void, UIError> BusquedaHistorial::contar(std::span<const std::uint8_t> clave,
                                                       const VentaResumida& v) {
  auto aceptada = aceptar(v);
  if (!aceptada) return std::unexpected(std::move(aceptada).error());
  // The id and key are not copied: the summary must stay in place and unchanged until
  // `elegir_pagina`.
  if (*aceptada) marcadas_.push_back(Marcada{(*aceptada)->t, v.id, clave});
  return {};
}

void BusquedaHistorial::elegir_pagina(const ResumenVentas& resumen) {
  std::vector<HistorialItemDto> items;
  // Page 3 starts at index 100; with 120 marks it gets the remaining 20, and with 100 or fewer it
  // is empty.
  const std::size_t inicio = static_cast<std::size_t>(filtro_.pagina - 1) * kHistorialPorPagina;
  if (inicio < marcadas_.size()) {
    const auto desde = marcadas_.begin() + static_cast<std::ptrdiff_t>(inicio);
    const std::size_t n = std::min<std::size_t>(kHistorialPorPagina, marcadas_.size() - inicio);
    const auto hasta = desde + static_cast<std::ptrdiff_t>(n);
    // Puts the newer rows before `desde` without ordering them, so that only the page itself has
    // to be sorted.
    std::nth_element(marcadas_.begin(), desde, marcadas_.end(), MasNueva{});
    std::partial_sort(desde, hasta, marcadas_.end(), MasNueva{});
    items.reserve(n);
    for (auto it = desde; it != hasta; ++it) {
      const std::optional<VentaResumida> v = resumen.buscar(it->clave);
      // Each mark came from this same summary, so a missing key means it changed in between.
      if (!v) fallo_interno("BusquedaHistorial: una fila contada falta en el resumen");
      const std::size_t ventana = ventana_en(ventanas_, it->t);
      Aceptada a{.t = it->t, .tipo = tipo_fila_historial(*v),
                 .cajero = ventana < ventanas_.size() ? &ventanas_[ventana].operador : nullptr,
                 .abierta = v->es_cuenta_abierta(), .total_usd = v->total_usd,
                 .total_bs = v->total_bs};
      // Read without error when the row was counted.
      if (a.abierta) {
        a.total_usd = *v->lineas.total_usd();
        a.total_bs = *v->lineas.total_bs();
      }
      items.push_back(item_de(*v, a));
    }
  }
  // Drops the views, which must not outlive the summary. The page is set even when empty, and that
  // is how `terminar` knows this path was taken.
  marcadas_.clear();
  pagina_ = std::move(items);
}

BusquedaHistorialDto BusquedaHistorial::terminar() && {
  std::vector<Fila> filas = std::move(filas_);
  // Newest first: t, then id, descending.
  std::sort(filas.begin(), filas.end(), MasNueva{});

  BusquedaHistorialDto b;
  b.total = total_;
  b.pagina = filtro_.pagina;
  b.limite_alcanzado = filtro_.limite_alcanzado;
  const std::string& tipo = filtro_.tipo;
  // The debtor summary goes out only for a text search that matched some debt, under a type filter
  // that admits debts. With "liquidacion" only settled debts were summed, so its open count and
  // balance are 0.
  if (!filtro_.texto.empty() && resumen_.total_deudas > 0 &&
      (tipo.empty() || tipo == "todo" || tipo == "deuda" || tipo == "liquidacion")) {
    b.resumen_deudor = resumen_;
  }
  if (pagina_) {
    b.items = std::move(*pagina_);
    return b;
  }
  // The heap holds the newest rows up to the end of the requested page, so the earlier pages are
  // skipped here. `total` still counts every match.
  const std::size_t inicio = static_cast<std::size_t>(b.pagina - 1) * kHistorialPorPagina;
  for (std::size_t i = inicio; i < filas.size() && i < inicio + kHistorialPorPagina; ++i) {
    b.items.push_back(std::move(filas[i].item));
  }
  return b;
}

std::expected<void, UIError> recorrer_historial(const Ledger& ledger, BusquedaHistorial& busqueda) {
  auto resumen = ledger.resumen_ventas();
  if (!resumen) return std::unexpected(error_de_db(std::move(resumen).error()));
  // A damaged record is no row: it is left out of the answer and of every count.
  std::expected<void, UIError> r;
  (*resumen)->recorrer_por_clave([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    // Returning false stops the walk at the first error, which `r` carries out of the lambda.
    r = busqueda.contar(clave, v);
    return r.has_value();
  });
  // Picked only after a walk without errors, while `resumen` still holds what the marks point to.
  if (r) busqueda.elegir_pagina(**resumen);
  return r;
}

void escribir_busqueda_historial(EscritorJson& e, const BusquedaHistorialDto& b) {
  e.abrir_objeto();
  serializar_campo_u64(e, "total", b.total);
  serializar_campo_u64(e, "pagina", b.pagina);
  serializar_campo_u64(e, "porPagina", b.por_pagina);
  serializar_campo_bool(e, "limiteAlcanzado", b.limite_alcanzado);
  // Optional members are left out entirely instead of written as null, while "items" is written
  // even when empty.
  if (b.resumen_deudor) {
    const ResumenDeudorDto& r = *b.resumen_deudor;
    e.clave("resumenDeudor");
    e.abrir_objeto();
    serializar_campo_u64(e, "abiertas", r.abiertas);
    serializar_campo_decimal(e, "saldoUsd", r.saldo_usd);
    serializar_campo_decimal(e, "historicoUsd", r.historico_usd);
    serializar_campo_u64(e, "totalDeudas", r.total_deudas);
    e.cerrar_objeto();
  }
  e.clave("items");
  e.abrir_arreglo();
  for (const HistorialItemDto& i : b.items) {
    e.abrir_objeto();
    serializar_campo_texto(e, "id", i.id);
    serializar_campo_texto(e, "canal", i.canal);
    if (i.etiqueta) serializar_campo_texto(e, "etiqueta", *i.etiqueta);
    if (i.operador) serializar_campo_texto(e, "operador", *i.operador);
    serializar_campo_bool(e, "abierta", i.abierta);
    serializar_campo_i64(e, "aperturaUnix", i.apertura_unix);
    if (i.cierre_unix) serializar_campo_i64(e, "cierreUnix", *i.cierre_unix);
    serializar_campo_decimal(e, "totalUsd", i.total_usd);
    serializar_campo_decimal(e, "totalBs", i.total_bs);
    serializar_campo_lista_texto(e, "metodos", i.metodos);
    e.cerrar_objeto();
  }
  e.cerrar_arreglo();
  e.cerrar_objeto();
}

}  // namespace velmora
