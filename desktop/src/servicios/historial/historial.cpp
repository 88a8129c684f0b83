#include "servicios/historial/historial.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

#include "json/descripcion_dto.hpp"
#include "models/fallo_interno.hpp"
#include "models/recortar.hpp"
#include "servicios/comun/busqueda.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/error_calculo.hpp"

namespace velmora {
namespace {

// The first `n` characters of a UTF-8 text: the cut falls before the
// (n+1)-th byte that does not continue a character.
std::string_view primeros_caracteres(std::string_view texto, std::size_t n) {
  std::size_t vistos = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    if ((b & 0xC0) != 0x80 && vistos++ == n) return texto.substr(0, i);
  }
  return texto;
}

// Whether `texto`, its ASCII capitals made small, contains `buscado`, which
// holds none: a search of a row's id without a lower-case copy of it. Each
// place where the first byte (or its capital) stands is compared.
bool contiene_en_minusculas(std::string_view texto, std::string_view buscado) {
  if (buscado.empty()) return true;
  if (buscado.size() > texto.size()) return false;
  const auto menor = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const char primera = buscado.front();
  const char mayuscula = primera >= 'a' && primera <= 'z' ? static_cast<char>(primera - 'a' + 'A')
                                                          : primera;
  const std::size_t ultima = texto.size() - buscado.size();
  const auto resto_igual = [&](std::size_t i) {
    for (std::size_t k = 1; k < buscado.size(); ++k) {
      if (menor(texto[i + k]) != buscado[k]) return false;
    }
    return true;
  };
  for (const char c : {primera, mayuscula}) {
    std::size_t desde = 0;
    while (desde <= ultima) {
      const void* hallado = std::memchr(texto.data() + desde, c, ultima - desde + 1);
      if (hallado == nullptr) break;
      const auto i = static_cast<std::size_t>(static_cast<const char*>(hallado) - texto.data());
      if (resto_igual(i)) return true;
      desde = i + 1;
    }
    if (mayuscula == primera) break;
  }
  return false;
}

// The row types, in the order they are decided (`tipo_fila_historial`).
constexpr std::string_view kTiposFila[] = {
    "deuda_abierta",  "liquidacion_deuda", "saldo_a_favor", "abono",
    "cuenta_abierta", "cuenta_liquidada",  "venta_directa",
};
constexpr std::uint8_t kDeudaAbierta = 0;
constexpr std::uint8_t kLiquidacionDeuda = 1;

std::uint8_t indice_tipo(std::string_view canal, bool es_cuenta, bool abierta) {
  if (canal == "deuda") return abierta ? kDeudaAbierta : kLiquidacionDeuda;
  if (canal == "saldo_a_favor") return 2;
  if (canal == kCanalAbono) return 3;
  if (abierta) return 4;
  if (es_cuenta) return 5;
  return 6;
}

bool es_deuda(std::uint8_t tipo) { return tipo == kDeudaAbierta || tipo == kLiquidacionDeuda; }

// Whether the type filter `f` keeps rows of type `tipo`.
bool pasa_tipo(const std::string& f, std::string_view tipo) {
  if (f == "directa") return tipo == "venta_directa";
  if (f == "cuenta") return tipo == "cuenta_abierta" || tipo == "cuenta_liquidada";
  if (f == "cuenta_abierta" || f == "cuenta_liquidada") return tipo == f;
  if (f == "liquidacion") return tipo == "liquidacion_deuda";
  if (f == "saldo") return tipo == "saldo_a_favor";
  if (f == "abono") return tipo == "abono";
  // The page's "DEUDAS" button: the debts, open and settled.
  if (f == "deuda") return tipo == "deuda_abierta" || tipo == "liquidacion_deuda";
  return true;
}

// The fields the filters read, of a decoded row and of a row of the summary.
struct Campos {
  static std::string_view canal(const VentaResumida& v) { return v.canal; }
  static bool es_cuenta(const VentaResumida& v) { return v.es_cuenta; }
  static bool abierta(const VentaResumida& v) { return v.es_cuenta_abierta(); }
  static std::int64_t fecha(const VentaResumida& v) { return v.fecha_unix; }
  static std::int64_t apertura(const VentaResumida& v) { return v.fecha_apertura_unix; }
  static std::span<const PagoResumido> pagos(const VentaResumida& v) { return v.pagos; }
  static std::string_view etiqueta(const VentaResumida& v) { return v.etiqueta; }
  static std::string_view id(const VentaResumida& v) { return v.id; }

  // The rows of the summary (its reading, the history's rows and columns)
  // answer through accessors of the same names.
  static std::string_view canal(const auto& f) { return f.canal(); }
  static bool es_cuenta(const auto& f) { return f.es_cuenta(); }
  static bool abierta(const auto& f) { return f.es_cuenta_abierta(); }
  static std::int64_t fecha(const auto& f) { return f.fecha_unix(); }
  static std::int64_t apertura(const auto& f) { return f.fecha_apertura_unix(); }
  static std::span<const PagoResumido> pagos(const auto& f) { return f.pagos(); }
  static std::string_view etiqueta(const auto& f) { return f.etiqueta(); }
  static std::string_view id(const auto& f) { return f.id(); }
  // A row that knows its own payment methods answers for them; the others
  // have their payments looked through.
  template <class F>
    requires requires(const F& f, std::string_view metodo) { f.paga_con(metodo); }
  static bool paga_con(const F& f, std::string_view metodo) { return f.paga_con(metodo); }

  template <class R>
  static bool paga_con(const R& r, std::string_view metodo) {
    const auto lista = pagos(r);
    return std::any_of(lista.begin(), lista.end(),
                       [&](const PagoResumido& pago) { return pago.metodo == metodo; });
  }
};

// Labels of blanks only are no label.
std::optional<std::string> etiqueta_de(std::string_view etiqueta) {
  if (recortar(etiqueta).empty()) return std::nullopt;
  return std::string(etiqueta);
}

}  // namespace

std::string_view tipo_fila_historial(const VentaResumida& v) {
  return kTiposFila[indice_tipo(v.canal, v.es_cuenta, v.es_cuenta_abierta())];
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
  f.texto = normalizar_busqueda(
      primeros_caracteres(texto.value_or(std::string()), kHistorialTextoMaximo));
  f.tipo = tipo.value_or(std::string());
  f.por_liquidacion = campo_fecha == "liquidacion";
  f.periodo = rango_periodo(preset ? std::optional<std::string_view>(*preset) : std::nullopt,
                            desde_unix, hasta_unix);
  f.operador = std::string(recortar(operador.value_or(std::string())));
  f.metodo = std::string(recortar(metodo.value_or(std::string())));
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
    ventanas.push_back(VentanaTurno{
        .inicio = j.inicioUnix,
        .fin = j.finUnix.value_or(std::numeric_limits<std::int64_t>::max()),
        .operador = std::move(unidos),
        .operadores = std::move(operadores),
    });
  }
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
  if (t > v.fin || v.operador.empty()) return ventanas.size();
  return static_cast<std::size_t>(std::prev(despues) - ventanas.begin());
}

}  // namespace

const std::string* cajero_en(std::span<const VentanaTurno> ventanas, std::int64_t t) {
  const std::size_t i = ventana_en(ventanas, t);
  return i < ventanas.size() ? &ventanas[i].operador : nullptr;
}

bool BusquedaHistorial::MasNueva::operator()(const Fila& a, const Fila& b) const {
  if (a.t != b.t) return a.t > b.t;
  return a.item.id > b.item.id;
}

// Equal times and ids by the key's bytes ascending, as the summary's time
// order has them.
bool BusquedaHistorial::MasNueva::operator()(const Marcada& a, const Marcada& b) const {
  if (a.t != b.t) return a.t > b.t;
  if (a.id != b.id) return a.id > b.id;
  return std::ranges::lexicographical_compare(a.clave, b.clave);
}

BusquedaHistorial::BusquedaHistorial(FiltroHistorial filtro, std::vector<VentanaTurno> ventanas)
    : filtro_(std::move(filtro)),
      ventanas_(std::move(ventanas)),
      limite_(static_cast<std::size_t>(filtro_.pagina) * kHistorialPorPagina) {
  inicios_.reserve(ventanas_.size());
  for (const VentanaTurno& v : ventanas_) inicios_.push_back(v.inicio);
  for (std::size_t i = 0; i < std::size(kTiposFila); ++i) {
    if (pasa_tipo(filtro_.tipo, kTiposFila[i])) tipos_ |= static_cast<std::uint8_t>(1u << i);
  }
  if (!filtro_.operador.empty()) {
    operador_en_.reserve(ventanas_.size());
    for (const VentanaTurno& v : ventanas_) {
      operador_en_.push_back(std::ranges::find(v.operadores, filtro_.operador) != v.operadores.end());
    }
  }
  if (filtro_.texto.empty()) return;
  cajeros_normalizados_.reserve(ventanas_.size());
  for (const VentanaTurno& v : ventanas_) cajeros_normalizados_.push_back(normalizar_busqueda(v.operador));
  for (const std::string& c : cajeros_normalizados_) {
    cajero_contiene_.push_back(c.find(filtro_.texto) != std::string::npos);
    algun_cajero_contiene_ = algun_cajero_contiene_ || cajero_contiene_.back();
  }
}

// As `ventana_en`, over the windows' starts alone, by a binary search
// whose steps pick without branching: the walk over the summary looks up a
// row's window at every row, in no order of time, and a branch per step
// guessed wrong half of the times.
std::size_t BusquedaHistorial::ventana(std::int64_t t) const {
  if (t <= 0 || inicios_.empty()) return ventanas_.size();
  // The last start at or before t (the last of equal starts), when any.
  const std::int64_t* base = inicios_.data();
  std::size_t n = inicios_.size();
  while (n > 1) {
    const std::size_t mitad = n / 2;
    base = base[mitad] <= t ? base + mitad : base;
    n -= mitad;
  }
  if (*base > t) return ventanas_.size();
  const auto i = static_cast<std::size_t>(base - inicios_.data());
  const VentanaTurno& v = ventanas_[i];
  if (t > v.fin || v.operador.empty()) return ventanas_.size();
  return i;
}

bool BusquedaHistorial::pasa_fecha(std::int64_t fecha_unix, std::int64_t fecha_apertura_unix) const {
  const std::int64_t d = filtro_.por_liquidacion ? fecha_unix : fecha_apertura_unix;
  if (filtro_.por_liquidacion && d <= 0) return false;
  if (filtro_.periodo.desde && d < *filtro_.periodo.desde) return false;
  if (filtro_.periodo.hasta && (d == 0 || d > *filtro_.periodo.hasta)) return false;
  return true;
}

const std::string& BusquedaHistorial::etiqueta_normalizada(std::string_view etiqueta) const {
  if (const auto it = etiquetas_.find(etiqueta); it != etiquetas_.end()) return it->second;
  return etiquetas_.emplace(std::string(etiqueta), normalizar_busqueda(etiqueta)).first->second;
}

// The summary keeps each label once, where it stays while the caller holds
// the store mutex: where it is kept names the label for the whole search.
bool BusquedaHistorial::etiqueta_contiene(std::string_view etiqueta) const {
  const auto [it, nueva] = etiquetas_resumen_.try_emplace(etiqueta.data(), false);
  if (nueva) it->second = normalizar_busqueda(etiqueta).find(filtro_.texto) != std::string::npos;
  return it->second;
}

// The blocks kept in memory number their labels and lists of methods: each
// looked at once a search.
bool BusquedaHistorial::etiqueta_columna_contiene(const FilaColumna& v) const {
  const std::uint32_t n = v.numero_etiqueta();
  if (n >= etiquetas_columna_.size()) etiquetas_columna_.resize(n + 1, -1);
  std::int8_t& r = etiquetas_columna_[n];
  if (r < 0) {
    r = !v.etiqueta().empty() &&
        normalizar_busqueda(v.etiqueta()).find(filtro_.texto) != std::string::npos;
  }
  return r != 0;
}

bool BusquedaHistorial::paga_con_columna(const FilaColumna& v) const {
  const std::uint32_t n = v.numero_pagos();
  if (n >= pagos_columna_.size()) pagos_columna_.resize(n + 1, -1);
  std::int8_t& r = pagos_columna_[n];
  if (r < 0) r = v.paga_con(filtro_.metodo);
  return r != 0;
}

bool BusquedaHistorial::paga_con_lista(const ColumnasHistorial& c, std::uint32_t n) const {
  if (n >= pagos_columna_.size()) pagos_columna_.resize(n + 1, -1);
  std::int8_t& r = pagos_columna_[n];
  if (r < 0) r = c.paga_con(n, filtro_.metodo);
  return r != 0;
}

std::uint8_t BusquedaHistorial::tipo_de_clase(const ColumnasHistorial& c,
                                              const ResumenBloque::Clase& k) const {
  const std::size_t n = std::size_t{k.canal} * 2 + (k.cuenta ? 1 : 0);
  if (n >= tipos_canal_.size()) tipos_canal_.resize(n + 1, -1);
  std::int8_t& r = tipos_canal_[n];
  if (r < 0) r = static_cast<std::int8_t>(indice_tipo(c.canal(k.canal), k.cuenta, false));
  return static_cast<std::uint8_t>(r);
}

template <class F>
std::optional<BusquedaHistorial::Pasa> BusquedaHistorial::pasa(const F& v, bool con_ventana) const {
  const std::uint8_t tipo = indice_tipo(Campos::canal(v), Campos::es_cuenta(v), Campos::abierta(v));
  if ((tipos_ & (1u << tipo)) == 0) return std::nullopt;
  const std::int64_t fecha = Campos::fecha(v);
  if (!pasa_fecha(fecha, Campos::apertura(v))) return std::nullopt;
  const std::int64_t t = fecha > 0 ? fecha : Campos::apertura(v);
  Pasa p{.t = t, .tipo = tipo, .ventana = ventanas_.size()};
  if (con_ventana || !filtro_.operador.empty() || algun_cajero_contiene_) {
    p.ventana = ventana(t);
  }
  if (!filtro_.operador.empty() && (p.ventana >= ventanas_.size() || !operador_en_[p.ventana])) {
    return std::nullopt;
  }
  if constexpr (std::is_same_v<F, FilaColumna>) {
    if (!filtro_.metodo.empty() && !paga_con_columna(v)) return std::nullopt;
  } else {
    if (!filtro_.metodo.empty() && !Campos::paga_con(v, filtro_.metodo)) return std::nullopt;
  }
  if (filtro_.texto.empty()) return p;
  if (p.ventana < cajero_contiene_.size() && cajero_contiene_[p.ventana]) return p;
  if (contiene_en_minusculas(Campos::id(v), filtro_.texto)) return p;
  bool en_etiqueta = false;
  if constexpr (std::is_same_v<F, VentaResumida>) {
    en_etiqueta = etiqueta_normalizada(v.etiqueta).find(filtro_.texto) != std::string::npos;
  } else if constexpr (std::is_same_v<F, FilaColumna>) {
    en_etiqueta = etiqueta_columna_contiene(v);
  } else if constexpr (std::is_same_v<F, FilaHistorial>) {
    // A block's labels are where the block was read: known by their text.
    en_etiqueta = !v.etiqueta().empty() &&
                  etiqueta_normalizada(v.etiqueta()).find(filtro_.texto) != std::string::npos;
  } else {
    en_etiqueta = etiqueta_contiene(Campos::etiqueta(v));
  }
  if (en_etiqueta) return p;
  return std::nullopt;
}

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
  if (saldo->signo() <= 0) return {};
  auto suma = resumen_.saldo_usd.sumar(*saldo);
  if (!suma) return std::unexpected(error_de_calculo(suma.error()));
  resumen_.saldo_usd = *suma;
  return {};
}

std::expected<void, UIError> BusquedaHistorial::agregar(const Venta& v) {
  std::vector<PagoResumido> pagos;
  return agregar(resumir_venta(v, pagos));
}

std::expected<BusquedaHistorial::Aceptada, UIError> BusquedaHistorial::contabilizar(
    const VentaResumida& v, const Pasa& p) {
  // An open account's totals are never stored: they come from its lines.
  Aceptada a{.t = p.t, .tipo = kTiposFila[p.tipo],
             .cajero = p.ventana < ventanas_.size() ? &ventanas_[p.ventana].operador : nullptr,
             .abierta = v.es_cuenta_abierta(), .total_usd = v.total_usd,
             .total_bs = v.total_bs};
  if (a.abierta) {
    auto usd = v.lineas.total_usd();
    if (!usd) return std::unexpected(error_de_calculo(usd.error()));
    auto bs = v.lineas.total_bs();
    if (!bs) return std::unexpected(error_de_calculo(bs.error()));
    a.total_usd = *usd;
    a.total_bs = *bs;
  }
  if (es_deuda(p.tipo)) {
    auto r = sumar_deuda(v, a.abierta, a.total_usd);
    if (!r) return std::unexpected(std::move(r).error());
  }
  ++total_;
  return a;
}

std::expected<std::optional<BusquedaHistorial::Aceptada>, UIError> BusquedaHistorial::aceptar(
    const VentaResumida& v) {
  const std::optional<Pasa> p = pasa(v, /*con_ventana=*/true);
  if (!p) return std::nullopt;
  auto a = contabilizar(v, *p);
  if (!a) return std::unexpected(std::move(a).error());
  return *a;
}

// A row counted without error: an open account's lines gave their totals.
BusquedaHistorial::Aceptada BusquedaHistorial::aceptada_de(const VentaResumida& v,
                                                           const Pasa& p) const {
  Aceptada a{.t = p.t, .tipo = kTiposFila[p.tipo],
             .cajero = p.ventana < ventanas_.size() ? &ventanas_[p.ventana].operador : nullptr,
             .abierta = v.es_cuenta_abierta(), .total_usd = v.total_usd,
             .total_bs = v.total_bs};
  if (a.abierta) {
    a.total_usd = *v.lineas.total_usd();
    a.total_bs = *v.lineas.total_bs();
  }
  return a;
}

HistorialItemDto BusquedaHistorial::item_de(const VentaResumida& v, const Aceptada& a) {
  HistorialItemDto item;
  item.id = std::string(v.id);
  item.canal = std::string(a.tipo);
  item.etiqueta = etiqueta_de(v.etiqueta);
  if (a.cajero != nullptr) item.operador = *a.cajero;
  item.abierta = a.abierta;
  item.apertura_unix = v.fecha_apertura_unix;
  if (v.fecha_unix > 0) item.cierre_unix = v.fecha_unix;
  item.total_usd = a.total_usd;
  item.total_bs = a.total_bs;
  item.metodos.reserve(v.pagos.size());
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
    std::pop_heap(filas_.begin(), filas_.end(), MasNueva{});
    filas_.pop_back();
  }
  return {};
}

std::expected<void, UIError> BusquedaHistorial::buscar_en(const ResumenVentas& resumen,
                                                          std::size_t marcas_maximas) {
  const std::size_t cupo = std::max(marcas_maximas, resumen.filas() / 8);
  bool marcando = true;
  std::expected<void, UIError> r;
  resumen.leer_por_clave([&](const ResumenVentas::Lectura& l) {
    const std::optional<Pasa> p = pasa(l, /*con_ventana=*/false);
    if (!p) return true;
    // Only open accounts (their totals) and debts (the debtor summary) need
    // more than the count.
    if (l.es_cuenta_abierta() || es_deuda(p->tipo)) {
      auto a = contabilizar(l.venta(), *p);
      if (!a) {
        r = std::unexpected(std::move(a).error());
        return false;
      }
    } else {
      ++total_;
    }
    if (marcando) {
      if (marcadas_.size() < cupo) {
        marcadas_.push_back(Marcada{p->t, l.id(), l.clave()});
      } else {
        marcando = false;
        marcadas_.clear();
      }
    }
    return true;
  });
  if (!r) return r;
  if (marcando) {
    pagina_de_marcas(resumen);
  } else {
    pagina_por_tiempo(resumen);
  }
  return {};
}

void BusquedaHistorial::pagina_de_marcas(const ResumenVentas& resumen) {
  std::vector<HistorialItemDto> items;
  const std::size_t inicio = static_cast<std::size_t>(filtro_.pagina - 1) * kHistorialPorPagina;
  if (inicio < marcadas_.size()) {
    const auto desde = marcadas_.begin() + static_cast<std::ptrdiff_t>(inicio);
    const std::size_t n = std::min<std::size_t>(kHistorialPorPagina, marcadas_.size() - inicio);
    const auto hasta = desde + static_cast<std::ptrdiff_t>(n);
    std::nth_element(marcadas_.begin(), desde, marcadas_.end(), MasNueva{});
    std::partial_sort(desde, hasta, marcadas_.end(), MasNueva{});
    items.reserve(n);
    for (auto it = desde; it != hasta; ++it) {
      const std::optional<VentaResumida> v = resumen.buscar(it->clave);
      if (!v) fallo_interno("BusquedaHistorial: una fila contada falta en el resumen");
      const std::optional<Pasa> p = pasa(*v, /*con_ventana=*/true);
      if (!p) fallo_interno("BusquedaHistorial: una fila contada ya no pasa los filtros");
      items.push_back(item_de(*v, aceptada_de(*v, *p)));
    }
  }
  marcadas_.clear();
  pagina_ = std::move(items);
}

void BusquedaHistorial::pagina_por_tiempo(const ResumenVentas& resumen) {
  std::vector<HistorialItemDto> items;
  const std::size_t inicio = static_cast<std::size_t>(filtro_.pagina - 1) * kHistorialPorPagina;
  if (inicio < total_) {
    std::size_t vistas = 0;
    const auto tomar = [&](const ResumenVentas::Lectura& l) {
      const std::optional<Pasa> p = pasa(l, /*con_ventana=*/true);
      if (!p) return true;
      if (vistas++ < inicio) return true;
      const VentaResumida v = l.venta();
      items.push_back(item_de(v, aceptada_de(v, *p)));
      return items.size() < kHistorialPorPagina && vistas < total_;
    };
    if (filtro_.por_liquidacion) {
      // Only rows settled within the period pass: they are the part of the
      // time order between its bounds.
      resumen.leer_liquidadas(std::max<std::int64_t>(filtro_.periodo.desde.value_or(1), 1),
                              filtro_.periodo.hasta.value_or(std::numeric_limits<std::int64_t>::max()),
                              tomar);
    } else {
      resumen.leer_por_tiempo(tomar);
    }
  }
  pagina_ = std::move(items);
}

bool BusquedaHistorial::MasNueva::operator()(const FilaPagina& a, const FilaPagina& b) const {
  if (a.t != b.t) return a.t > b.t;
  if (a.id != b.id) return a.id > b.id;
  return std::ranges::lexicographical_compare(a.clave, b.clave);
}

// A block's rows without their whole row (never a debt, never an open
// account: nothing of theirs but the count goes into the answer) are taken
// from its summary when the period, the cashier and the text filter take or
// refuse them all alike (the period by the ranges of their times, the
// cashier and the cashier's part of the text when one shift window holds all
// their times): none is looked at when no kind of them passes the type and
// method filters, nor when those that pass are all older than the bound (no
// one of them can be on the page: they are counted). Any other case looks at
// each row.
VisitaBloque BusquedaHistorial::visita(const ResumenBloque& r, const ColumnasHistorial& c) {
  if (r.clases.empty()) return VisitaBloque::ConFila;
  const bool liq = filtro_.por_liquidacion;
  const std::int64_t d_min = liq ? r.fecha_min : r.apertura_min;
  const std::int64_t d_max = liq ? r.fecha_max : r.apertura_max;
  const auto& desde = filtro_.periodo.desde;
  const auto& hasta = filtro_.periodo.hasta;
  if ((liq && d_max <= 0) || (desde && d_max < *desde) || (hasta && d_min > *hasta)) {
    return VisitaBloque::ConFila;
  }
  const bool todas_en_periodo = (!liq || d_min > 0) && (!desde || d_min >= *desde) &&
                                (!hasta || (d_max <= *hasta && (d_min > 0 || d_max < 0)));
  if (!todas_en_periodo) return VisitaBloque::Todas;
  if (!filtro_.texto.empty() && !algun_cajero_contiene_) return VisitaBloque::Todas;
  if (!filtro_.operador.empty() || !filtro_.texto.empty()) {
    // Every time between two of the same window is in that window.
    const std::size_t w = ventana(r.t_min);
    if (w >= ventanas_.size() || ventana(r.t_max) != w) return VisitaBloque::Todas;
    if (!filtro_.operador.empty() && !operador_en_[w]) return VisitaBloque::ConFila;
    if (!filtro_.texto.empty() && !cajero_contiene_[w]) return VisitaBloque::Todas;
  }
  std::uint64_t pasan = 0;
  for (const ResumenBloque::Clase& k : r.clases) {
    if ((tipos_ & (1u << tipo_de_clase(c, k))) == 0) continue;
    if (!filtro_.metodo.empty() && !paga_con_lista(c, k.pagos)) continue;
    pasan += k.filas;
  }
  if (pasan == 0) return VisitaBloque::ConFila;
  // Rows that pass and may be on the page: each is looked at.
  if (!umbral_ || r.t_max >= umbral_->t) return VisitaBloque::Todas;
  total_ += pasan;
  return VisitaBloque::ConFila;
}

void BusquedaHistorial::podar() {
  const auto corte = filas_pagina_.begin() + static_cast<std::ptrdiff_t>(limite_ - 1);
  std::nth_element(filas_pagina_.begin(), corte, filas_pagina_.end(), MasNueva{});
  FilaPagina u{.t = corte->t, .id = {}, .clave = {}, .propio = {}};
  u.propio.reserve(corte->id.size() + corte->clave.size());
  u.propio.insert(u.propio.end(), corte->id.begin(), corte->id.end());
  u.propio.insert(u.propio.end(), corte->clave.begin(), corte->clave.end());
  u.id = std::string_view(reinterpret_cast<const char*>(u.propio.data()), corte->id.size());
  u.clave = std::span<const std::uint8_t>(u.propio).subspan(corte->id.size());
  filas_pagina_.erase(corte + 1, filas_pagina_.end());
  umbral_ = std::move(u);
}

std::expected<bool, UIError> BusquedaHistorial::buscar_en_bloques(const Ledger& ledger) {
  auto r = recorrer_bloques(ledger, /*en_orden_de_clave=*/false);
  if (!r || !*r || !fuera_de_orden_) return r;
  return recorrer_bloques(ledger, /*en_orden_de_clave=*/true);
}

// The blocks' rows come in no order of keys, and the sums of exact decimals
// do not depend on it, nor whether one of them leaves the decimal range while
// no addend is below zero. So the walk counts and sums as it goes, unless a
// row was refused or a debt below zero was added: then the walk is made again
// with the debts and open accounts set aside, and those counted after it in
// key order, so that the sums and the first refusal are those of a walk of
// the tree. The page is kept by the total order of the answer's rows (time,
// id, key), whatever the order they come in.
std::expected<bool, UIError> BusquedaHistorial::recorrer_bloques(const Ledger& ledger,
                                                                 bool en_orden_de_clave) {
  total_ = 0;
  resumen_ = ResumenDeudorDto{};
  fuera_de_orden_ = false;
  filas_pagina_.clear();
  umbral_.reset();
  pagina_.reset();
  std::vector<FilaGuardada> apartadas;
  std::vector<PagoResumido> pagos;
  bool ilegible = false;
  const auto tomar = [&](const auto& l) {
    using L = std::decay_t<decltype(l)>;
    if constexpr (std::is_same_v<L, FilaHistorial>) {
      if (l.danada()) return true;
    }
    const std::optional<Pasa> p = pasa(l, /*con_ventana=*/false);
    if (!p) return true;
    std::optional<VentaResumida> v;
    const bool contable = l.es_cuenta_abierta() || es_deuda(p->tipo);
    bool con_totales = true;
    if (!contable) {
      ++total_;
    } else if (en_orden_de_clave) {
      apartadas.push_back(FilaGuardada{Bytes(l.clave().begin(), l.clave().end()),
                                       Bytes(l.fila().begin(), l.fila().end())});
      v = l.venta(pagos);
      con_totales = v && (!v->es_cuenta_abierta() ||
                          (v->lineas.total_usd() && v->lineas.total_bs()));
    } else {
      v = l.venta(pagos);
      if (!v) {
        ilegible = true;
        return false;
      }
      auto a = contabilizar(*v, *p);
      if (!a) {
        fuera_de_orden_ = true;
        return false;
      }
      if (es_deuda(p->tipo) && a->total_usd.signo() < 0) fuera_de_orden_ = true;
    }
    // A row whose totals leave the decimal range makes the answer a refusal.
    if (!con_totales) return true;
    FilaPagina fila{.t = p->t, .id = l.id(), .clave = l.clave(), .propio = {}};
    if (umbral_ && !MasNueva{}(fila, *umbral_)) return true;
    if constexpr (std::is_same_v<L, FilaHistorial>) {
      // A row read from the engine is there until the walk's next step only.
      fila.propio.reserve(l.id().size() + l.clave().size());
      fila.propio.insert(fila.propio.end(), l.id().begin(), l.id().end());
      fila.propio.insert(fila.propio.end(), l.clave().begin(), l.clave().end());
      fila.id = std::string_view(reinterpret_cast<const char*>(fila.propio.data()), l.id().size());
      fila.clave = std::span<const std::uint8_t>(fila.propio).subspan(l.id().size());
    }
    filas_pagina_.push_back(std::move(fila));
    if (filas_pagina_.size() == (umbral_ ? 2 * limite_ : limite_)) podar();
    return true;
  };
  auto recorrido = ledger.recorrer_historial_bloques(
      [this](const ResumenBloque& r, const ColumnasHistorial& c) { return visita(r, c); },
      std::function<bool(const FilaColumna&)>(tomar),
      std::function<bool(const FilaHistorial&)>(tomar));
  if (!recorrido) return std::unexpected(error_de_db(std::move(recorrido).error()));
  if (!*recorrido || ilegible) {
    total_ = 0;
    resumen_ = ResumenDeudorDto{};
    fuera_de_orden_ = false;
    filas_pagina_.clear();
    return false;
  }
  if (fuera_de_orden_ && !en_orden_de_clave) return true;
  if (en_orden_de_clave) {
    std::ranges::sort(apartadas, Tanda::OrdenBytes{}, &FilaGuardada::clave);
    for (const FilaGuardada& f : apartadas) {
      const std::optional<FilaHistorial> l = FilaHistorial::leer(f.clave, f.fila);
      const std::optional<VentaResumida> v = l ? l->venta(pagos) : std::nullopt;
      if (!v) fallo_interno("BusquedaHistorial: una fila apartada ya no se lee");
      const std::optional<Pasa> p = pasa(*v, /*con_ventana=*/false);
      if (!p) fallo_interno("BusquedaHistorial: una fila apartada ya no pasa los filtros");
      auto a = contabilizar(*v, *p);
      if (!a) return std::unexpected(std::move(a).error());
    }
  }
  if (!pagina_de_bloques(ledger)) {
    total_ = 0;
    resumen_ = ResumenDeudorDto{};
    return false;
  }
  return true;
}

bool BusquedaHistorial::pagina_de_bloques(const Ledger& ledger) {
  const std::size_t inicio = static_cast<std::size_t>(filtro_.pagina - 1) * kHistorialPorPagina;
  // The kept rows hold the newest `limite_` matching rows: the page is their
  // place from `inicio` on.
  if (inicio < filas_pagina_.size()) {
    const auto desde = filas_pagina_.begin() + static_cast<std::ptrdiff_t>(inicio);
    const auto hasta =
        desde + static_cast<std::ptrdiff_t>(
                    std::min<std::size_t>(kHistorialPorPagina, filas_pagina_.size() - inicio));
    std::nth_element(filas_pagina_.begin(), desde, filas_pagina_.end(), MasNueva{});
    std::partial_sort(desde, hasta, filas_pagina_.end(), MasNueva{});
  }
  std::vector<HistorialItemDto> items;
  auto t = ledger.db().open_tree(kArbolHistorial);
  if (!t) return false;
  std::vector<PagoResumido> pagos;
  for (std::size_t i = inicio; i < filas_pagina_.size() && i < inicio + kHistorialPorPagina; ++i) {
    const std::span<const std::uint8_t> clave = filas_pagina_[i].clave;
    // The row where the index says it is, read in the same hold of the store
    // mutex as the walk.
    auto indice = t->get(std::span<const std::uint8_t>(clave_indice_historial(clave)));
    if (!indice || !*indice) return false;
    const std::optional<std::uint64_t> numero = numero_de_indice((**indice).as_bytes());
    if (!numero) return false;
    auto bloque = t->get(std::span<const std::uint8_t>(clave_bloque_historial(*numero)));
    if (!bloque || !*bloque) return false;
    const std::optional<std::span<const std::uint8_t>> fila =
        fila_de_bloque((**bloque).as_bytes(), clave);
    if (!fila) return false;
    const std::optional<FilaHistorial> l = FilaHistorial::leer(clave, *fila);
    const std::optional<VentaResumida> v = l ? l->venta(pagos) : std::nullopt;
    if (!v) return false;
    const std::optional<Pasa> p = pasa(*v, /*con_ventana=*/true);
    if (!p) fallo_interno("BusquedaHistorial: una fila contada ya no pasa los filtros");
    items.push_back(item_de(*v, aceptada_de(*v, *p)));
  }
  filas_pagina_.clear();
  pagina_ = std::move(items);
  return true;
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
  if (!filtro_.texto.empty() && resumen_.total_deudas > 0 &&
      (tipo.empty() || tipo == "todo" || tipo == "deuda" || tipo == "liquidacion")) {
    b.resumen_deudor = resumen_;
  }
  if (pagina_) {
    b.items = std::move(*pagina_);
    return b;
  }
  const std::size_t inicio = static_cast<std::size_t>(b.pagina - 1) * kHistorialPorPagina;
  for (std::size_t i = inicio; i < filas.size() && i < inicio + kHistorialPorPagina; ++i) {
    b.items.push_back(std::move(filas[i].item));
  }
  return b;
}

std::expected<void, UIError> recorrer_historial(const Ledger& ledger, BusquedaHistorial& busqueda,
                                                std::size_t marcas_maximas) {
  // The history's blocks when they are complete; the sales summary until then.
  auto en_bloques = busqueda.buscar_en_bloques(ledger);
  if (!en_bloques) return std::unexpected(std::move(en_bloques).error());
  if (*en_bloques) return {};
  auto resumen = ledger.resumen_ventas();
  if (!resumen) return std::unexpected(error_de_db(std::move(resumen).error()));
  // A damaged record is no row: it is left out of the answer and of every count.
  return busqueda.buscar_en(**resumen, marcas_maximas);
}

// The history's answer, `BusquedaHistorialDto`: the members a row or the
// page's summary does not have are left out, not written as null.
template <>
inline constexpr auto kDto<ResumenDeudorDto> = describir_dto<ResumenDeudorDto>(
    "ResumenDeudorDto", campo("abiertas", &ResumenDeudorDto::abiertas),
    campo("saldoUsd", &ResumenDeudorDto::saldo_usd),
    campo("historicoUsd", &ResumenDeudorDto::historico_usd),
    campo("totalDeudas", &ResumenDeudorDto::total_deudas));

template <>
inline constexpr auto kDto<HistorialItemDto> = describir_dto<HistorialItemDto>(
    "HistorialItemDto", campo("id", &HistorialItemDto::id),
    campo("canal", &HistorialItemDto::canal),
    campo("etiqueta", &HistorialItemDto::etiqueta).omitido_si_vacio(),
    campo("operador", &HistorialItemDto::operador).omitido_si_vacio(),
    campo("abierta", &HistorialItemDto::abierta),
    campo("aperturaUnix", &HistorialItemDto::apertura_unix),
    campo("cierreUnix", &HistorialItemDto::cierre_unix).omitido_si_vacio(),
    campo("totalUsd", &HistorialItemDto::total_usd), campo("totalBs", &HistorialItemDto::total_bs),
    campo("metodos", &HistorialItemDto::metodos));

template <>
inline constexpr auto kDto<BusquedaHistorialDto> = describir_dto<BusquedaHistorialDto>(
    "BusquedaHistorialDto", campo("total", &BusquedaHistorialDto::total),
    campo("pagina", &BusquedaHistorialDto::pagina),
    campo("porPagina", &BusquedaHistorialDto::por_pagina),
    campo("limiteAlcanzado", &BusquedaHistorialDto::limite_alcanzado),
    campo("resumenDeudor", &BusquedaHistorialDto::resumen_deudor).omitido_si_vacio(),
    campo("items", &BusquedaHistorialDto::items));

void escribir_busqueda_historial(EscritorJson& e, const BusquedaHistorialDto& b) {
  escribir_dto(e, b);
}

}  // namespace velmora
