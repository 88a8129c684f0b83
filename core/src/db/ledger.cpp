#include "db/ledger.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "db/firmas.hpp"
#include "db/generacion_deudas.hpp"
#include "models/lote.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"

namespace velmora {
namespace {

std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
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

// Decodes `valor` onto the end of `registros`.
template <class Decodificar, class T>
Resultado<void> agregar_valor(std::span<const std::uint8_t> valor, Decodificar& decodificar,
                              std::vector<T>& registros) {
  auto r = decodificar(valor);
  if (!r) return std::unexpected(DbError(std::move(r).error()));
  registros.push_back(std::move(*r));
  return {};
}

// Decodes every value of `arbol` in key order, with the keys that `tanda`
// writes or removes as it leaves them; the first engine error or
// undecodable value ends the read with no partial result.
template <class Decodificar>
auto leer_todos(const Ledger& ledger, Arbol arbol, Decodificar&& decodificar,
                const Tanda* tanda = nullptr) -> Resultado<std::vector<Decodificado<Decodificar>>> {
  using T = Decodificado<Decodificar>;
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  std::vector<T> registros;
  kovra::Iter it = t->iter();
  if (tanda == nullptr || tanda->cambios(arbol).empty()) {
    while (auto item = it.next()) {
      VELMORA_PROBAR(agregar_decodificado(*item, decodificar, registros));
    }
    return registros;
  }
  // The stored keys and the tanda's, both in key order, walked together.
  const Tanda::Cambios& cambios = tanda->cambios(arbol);
  const Tanda::OrdenBytes antes;
  auto pendiente = cambios.begin();
  auto agregar_pendiente = [&]() -> Resultado<void> {
    const std::optional<Bytes>& valor = (pendiente++)->second;
    if (!valor) return {};
    return agregar_valor(*valor, decodificar, registros);
  };
  while (auto item = it.next_view()) {
    if (!item->has_value()) return std::unexpected(error_almacenamiento(item->error()));
    const std::span<const std::uint8_t> clave = (*item)->key;
    while (pendiente != cambios.end() && antes(pendiente->first, clave)) {
      VELMORA_PROBAR(agregar_pendiente());
    }
    if (pendiente != cambios.end() && !antes(clave, pendiente->first)) {
      VELMORA_PROBAR(agregar_pendiente());  // the tanda's write of this very key
      continue;
    }
    VELMORA_PROBAR(agregar_valor((*item)->value, decodificar, registros));
  }
  while (pendiente != cambios.end()) VELMORA_PROBAR(agregar_pendiente());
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

// Reads the value under `clave` (as `tanda` leaves it, when given) and
// decodes it; none when absent.
template <class Decodificar>
auto leer_uno(const Ledger& ledger, Arbol arbol, std::span<const std::uint8_t> clave,
              Decodificar&& decodificar, const Tanda* tanda = nullptr)
    -> Resultado<std::optional<Decodificado<Decodificar>>> {
  using T = Decodificado<Decodificar>;
  if (const std::optional<Bytes>* p = tanda != nullptr ? tanda->pendiente(arbol, clave) : nullptr) {
    if (!*p) return std::optional<T>();
    auto r = decodificar(std::span<const std::uint8_t>(**p));
    if (!r) return std::unexpected(DbError(std::move(r).error()));
    return std::optional<T>(std::move(*r));
  }
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  auto valor = t->get(clave);
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  if (!*valor) return std::optional<T>();
  auto r = decodificar((*valor)->as_bytes());
  if (!r) return std::unexpected(DbError(std::move(r).error()));
  return std::optional<T>(std::move(*r));
}

Resultado<void> escribir(const Ledger& ledger, Arbol arbol, std::span<const std::uint8_t> clave,
                         Bytes valor) {
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  auto r = t->insert(clave, std::move(valor));
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

// Positions of `registros` stable-sorted by `antes`, cut to `limite`, and the
// records moved out in that order.
template <class T, class Antes>
std::vector<T> ordenar_y_cortar(std::vector<T> registros, std::uint64_t limite, Antes&& antes) {
  std::vector<std::size_t> orden(registros.size());
  std::iota(orden.begin(), orden.end(), std::size_t{0});
  std::stable_sort(orden.begin(), orden.end(),
                   [&](std::size_t a, std::size_t b) { return antes(registros[a], registros[b]); });
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limite, orden.size()));
  std::vector<T> salida;
  salida.reserve(n);
  for (std::size_t i = 0; i < n; ++i) salida.push_back(std::move(registros[orden[i]]));
  return salida;
}

bool venta_antes(const Venta& a, const Venta& b) {
  if (a.fecha_unix != b.fecha_unix) return a.fecha_unix > b.fecha_unix;
  // std::string compares its bytes as unsigned, a prefix before the longer.
  return a.id > b.id;
}

bool jornada_antes(const Jornada& a, const Jornada& b) {
  return a.inicioUnix > b.inicioUnix;
}

bool mueve_deudas(const Venta& venta) {
  return venta.es_cuenta || venta.canal == "deuda";
}

// Every sale that `quedar` accepts, ordered by `venta_antes` (equals in key
// order), the first `limite`. The read decodes every value once, in key
// order; with a limit, the sales past the first `limite` are dropped as the
// read goes, so it holds at most twice the limit however many are stored.
// The first engine error or undecodable value ends the read.
template <class Quedar>
Resultado<std::vector<Venta>> leer_ventas(const Ledger& ledger, std::uint64_t limite,
                                          Quedar&& quedar) {
  struct Leida {
    Venta venta;
    std::uint64_t posicion = 0;  // in key order
  };
  const auto antes = [](const Leida& a, const Leida& b) {
    if (venta_antes(a.venta, b.venta)) return true;
    if (venta_antes(b.venta, a.venta)) return false;
    return a.posicion < b.posicion;
  };
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  const std::uint64_t tope = limite > Ledger::kTodos / 2 ? Ledger::kTodos : 2 * limite;
  std::vector<Leida> leidas;
  std::uint64_t posicion = 0;
  kovra::Iter it = t->iter();
  while (auto item = it.next_view()) {
    if (!item->has_value()) return std::unexpected(error_almacenamiento(item->error()));
    auto r = decodificar_venta((*item)->value);
    if (!r) return std::unexpected(DbError(std::move(r).error()));
    if (!quedar(*r)) continue;
    leidas.push_back(Leida{std::move(*r), posicion++});
    if (leidas.size() > tope) {
      const auto corte = leidas.begin() + static_cast<std::ptrdiff_t>(limite);
      std::nth_element(leidas.begin(), corte, leidas.end(), antes);
      leidas.erase(corte, leidas.end());
    }
  }
  std::sort(leidas.begin(), leidas.end(), antes);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limite, leidas.size()));
  std::vector<Venta> ventas;
  ventas.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ventas.push_back(std::move(leidas[i].venta));
  return ventas;
}

}  // namespace

DbError error_almacenamiento(const kovra::Error& error) {
  return DbError::Almacenamiento{error.to_string(), es_falta_de_espacio(error)};
}

// Built in place: moving a finished error through the variant's constructors
// trips a false "maybe uninitialized" warning of g++ 12 on the decimals.
DbError error_producto_inexistente() {
  return DbError(DbError::Negocio{});
}

DbError error_stock_insuficiente(const Decimal& disponible, const Decimal& solicitado) {
  DbError e(DbError::Negocio{});
  std::get<DbError::Negocio>(e.tipo).error.tipo.emplace<ErrorNegocio::StockInsuficiente>(
      disponible, solicitado);
  return e;
}

DbError error_cantidad_invalida(const Decimal& cantidad) {
  DbError e(DbError::Negocio{});
  std::get<DbError::Negocio>(e.tipo).error.tipo.emplace<ErrorNegocio::CantidadInvalida>(cantidad);
  return e;
}

DbError error_negocio(ErrorNegocio error) {
  DbError e(DbError::Negocio{});
  std::get<DbError::Negocio>(e.tipo).error = std::move(error);
  return e;
}

std::expected<kovra::Tree, DbError> Ledger::arbol(Arbol arbol) const {
  auto t = db_.open_tree(nombre_arbol(arbol));
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  return std::move(*t);
}

std::expected<void, DbError> Ledger::flush() const {
  auto r = db_.flush();
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

std::expected<void, DbError> Ledger::asentar(Tanda tanda) const {
  if (tanda.vacia()) return {};
  kovra::Batch lote;
  for (std::size_t i = 0; i < kNumArboles; ++i) {
    const Arbol a = static_cast<Arbol>(i);
    if (tanda.cambios(a).empty()) continue;
    auto t = arbol(a);
    if (!t) return std::unexpected(std::move(t).error());
    for (auto& [clave, valor] : tanda.extraer(a)) {
      if (valor) {
        lote.insert(*t, clave, std::move(*valor));
      } else {
        lote.remove(*t, clave);
      }
    }
  }
  auto aplicado = db_.apply_batch(std::move(lote));
  if (tanda.mueve_deudas()) avanzar_generacion_deudas();
  if (!aplicado) return std::unexpected(error_almacenamiento(aplicado.error()));
  return flush();
}

std::expected<std::optional<ConfigNegocio>, DbError> Ledger::cargar_config_negocio() const {
  return leer_uno(*this, Arbol::Config, bytes_de(kClaveConfig), decodificar_config_negocio);
}

std::expected<std::optional<Venta>, DbError> Ledger::cargar_venta(std::string_view id) const {
  return leer_uno(*this, Arbol::Ventas, bytes_de(id), decodificar_venta);
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_ventas(std::uint64_t limite) const {
  return leer_ventas(*this, limite, [](const Venta&) { return true; });
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_cuentas_abiertas() const {
  return leer_ventas(*this, kTodos,
                     [](const Venta& v) { return v.es_cuenta && v.estado == EstadoVenta::Abierta; });
}

std::expected<std::optional<Jornada>, DbError> Ledger::cargar_jornada_abierta() const {
  return cargar_jornada_abierta(Tanda());
}

std::expected<std::optional<Jornada>, DbError> Ledger::cargar_jornada_abierta(
    const Tanda& tanda) const {
  auto jornadas = leer_todos(*this, Arbol::Jornadas, decodificar_jornada, &tanda);
  if (!jornadas) return std::unexpected(std::move(jornadas).error());
  std::erase_if(*jornadas, [](const Jornada& j) { return j.estado != "abierta"; });
  auto abiertas = ordenar_y_cortar(std::move(*jornadas), 1, jornada_antes);
  if (abiertas.empty()) return std::optional<Jornada>();
  return std::optional<Jornada>(std::move(abiertas.front()));
}

std::expected<std::vector<Jornada>, DbError> Ledger::cargar_jornadas(std::uint64_t limite) const {
  auto jornadas = leer_todos(*this, Arbol::Jornadas, decodificar_jornada);
  if (!jornadas) return jornadas;
  return ordenar_y_cortar(std::move(*jornadas), limite, jornada_antes);
}

std::expected<std::vector<EventoTasaBcv>, DbError> Ledger::cargar_eventos_tasa(
    std::uint64_t limite) const {
  return leer_ultimos(*this, Arbol::TasasBcv, limite, decodificar_evento_tasa);
}

std::expected<std::vector<Redondeo>, DbError> Ledger::cargar_redondeos(std::uint64_t limite) const {
  return leer_ultimos(*this, Arbol::Redondeos, limite, decodificar_redondeo);
}

std::expected<std::vector<Operador>, DbError> Ledger::cargar_operadores() const {
  return leer_todos(*this, Arbol::Operadores, decodificar_operador);
}

std::expected<std::vector<Categoria>, DbError> Ledger::cargar_categorias() const {
  return leer_todos(*this, Arbol::Categorias, decodificar_categoria);
}

std::expected<std::vector<MetodoPagoConfig>, DbError> Ledger::cargar_metodos_pago() const {
  return leer_todos(*this, Arbol::MetodosPago, decodificar_metodo_pago);
}

std::expected<std::vector<TasaImpuesto>, DbError> Ledger::cargar_tasas_impuesto() const {
  return leer_todos(*this, Arbol::TasasImpuestos, decodificar_tasa_impuesto);
}

std::expected<TablaLotes, DbError> Ledger::cargar_lotes() const {
  return cargar_lotes(Tanda());
}

std::expected<TablaLotes, DbError> Ledger::cargar_lotes(const Tanda& tanda) const {
  auto lotes = leer_todos(*this, Arbol::Lotes, decodificar_lote, &tanda);
  if (!lotes) return std::unexpected(std::move(lotes).error());
  TablaLotes tabla;
  for (const Lote& lote : *lotes) tabla.agregar(lote);
  return tabla;
}

std::expected<Catalogo, DbError> Ledger::cargar_catalogo() const {
  auto productos = leer_todos(*this, Arbol::Productos, decodificar_producto);
  if (!productos) return std::unexpected(std::move(productos).error());
  return Catalogo::desde_productos(std::move(*productos));
}

std::expected<std::optional<Producto>, DbError> Ledger::cargar_producto_binario(
    std::string_view sku, const Tanda& tanda) const {
  return leer_uno(*this, Arbol::Productos, bytes_de(sku), decodificar_producto, &tanda);
}

std::expected<Venta, DbError> Ledger::guardar_venta(Venta venta) const {
  Tanda tanda;
  auto guardada = guardar_venta(std::move(venta), tanda);
  if (!guardada) return guardada;
  // A failed insert may still have changed the tree, so the counter moves
  // either way (`asentar`); a needless rebuild of the debt rows costs only
  // time.
  if (auto r = asentar(std::move(tanda)); !r) return std::unexpected(std::move(r).error());
  return guardada;
}

std::expected<Venta, DbError> Ledger::guardar_venta(Venta venta, Tanda& tanda) const {
  auto firma = calcular_firma_venta(venta);
  if (!firma) {
    return std::unexpected(DbError(ErrorCodificacion{std::string(describir(firma.error()))}));
  }
  venta.firma_sha256 = std::move(*firma);
  tanda.escribir(Arbol::Ventas, bytes_de(venta.id), codificar_venta(venta));
  if (mueve_deudas(venta)) tanda.mover_deudas();
  return venta;
}

std::expected<EventoTasaBcv, DbError> Ledger::guardar_evento_tasa(EventoTasaBcv evento) const {
  evento.firma = calcular_firma_evento_tasa(evento);
  if (auto r = escribir(*this, Arbol::TasasBcv, clave_evento_tasa(evento),
                        codificar_evento_tasa(evento));
      !r) {
    return std::unexpected(std::move(r).error());
  }
  return evento;
}

std::expected<void, DbError> Ledger::guardar_redondeo(const Redondeo& redondeo) const {
  Tanda tanda;
  if (auto r = guardar_redondeo(redondeo, tanda); !r) return r;
  return asentar(std::move(tanda));
}

std::expected<void, DbError> Ledger::guardar_redondeo(const Redondeo& redondeo,
                                                      Tanda& tanda) const {
  Redondeo firmado = redondeo;
  firmado.firma_sha256 = calcular_firma_redondeo(redondeo);
  tanda.escribir(Arbol::Redondeos, clave_redondeo(firmado), codificar_redondeo(firmado));
  return {};
}

std::expected<void, DbError> Ledger::inicializar_config_negocio(
    const ConfigNegocio& config) const {
  auto actual = cargar_config_negocio();
  if (!actual) return std::unexpected(std::move(actual).error());
  if (*actual) return std::unexpected(error_negocio({ErrorNegocio::NegocioYaInicializado{}}));
  return escribir(*this, Arbol::Config, bytes_de(kClaveConfig), codificar_config_negocio(config));
}

std::expected<void, DbError> Ledger::inicializar_config_negocio(const ConfigNegocio& config,
                                                                Tanda& tanda) const {
  auto actual = leer_uno(*this, Arbol::Config, bytes_de(kClaveConfig), decodificar_config_negocio,
                         &tanda);
  if (!actual) return std::unexpected(std::move(actual).error());
  if (*actual) return std::unexpected(error_negocio({ErrorNegocio::NegocioYaInicializado{}}));
  tanda.escribir(Arbol::Config, bytes_de(kClaveConfig), codificar_config_negocio(config));
  return {};
}

std::expected<void, DbError> Ledger::actualizar_config_negocio(const ConfigNegocio& config) const {
  auto actual = cargar_config_negocio();
  if (!actual) return std::unexpected(std::move(actual).error());
  if (!*actual) return std::unexpected(error_negocio({ErrorNegocio::NegocioNoInicializado{}}));
  return escribir(*this, Arbol::Config, bytes_de(kClaveConfig), codificar_config_negocio(config));
}

std::expected<void, DbError> Ledger::guardar_jornada(const Jornada& jornada) const {
  return escribir(*this, Arbol::Jornadas, bytes_de(jornada.id), codificar_jornada(jornada));
}

std::expected<void, DbError> Ledger::guardar_jornada(const Jornada& jornada, Tanda& tanda) const {
  tanda.escribir(Arbol::Jornadas, bytes_de(jornada.id), codificar_jornada(jornada));
  return {};
}

std::expected<void, DbError> Ledger::guardar_operador(const Operador& operador) const {
  return escribir(*this, Arbol::Operadores, bytes_de(operador.id), codificar_operador(operador));
}

std::expected<void, DbError> Ledger::guardar_metodo_pago(const MetodoPagoConfig& metodo) const {
  return escribir(*this, Arbol::MetodosPago, bytes_de(metodo.nombre),
                  codificar_metodo_pago(metodo));
}

std::expected<void, DbError> Ledger::guardar_metodo_pago(const MetodoPagoConfig& metodo,
                                                         Tanda& tanda) const {
  tanda.escribir(Arbol::MetodosPago, bytes_de(metodo.nombre), codificar_metodo_pago(metodo));
  return {};
}

std::expected<void, DbError> Ledger::actualizar_disponible_lote(std::string_view id,
                                                                const Decimal& disponible,
                                                                Tanda& tanda) const {
  auto lote = leer_uno(*this, Arbol::Lotes, bytes_de(id), decodificar_lote, &tanda);
  if (!lote) return std::unexpected(std::move(lote).error());
  if (!*lote) return std::unexpected(error_producto_inexistente());
  (*lote)->disponible = disponible;
  tanda.escribir(Arbol::Lotes, bytes_de(id), codificar_lote(**lote));
  return {};
}

}  // namespace velmora
