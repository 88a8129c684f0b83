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

// Decodes every value of `arbol` in key order; the first engine error or
// undecodable value ends the read with no partial result.
template <class Decodificar>
auto leer_todos(const Ledger& ledger, Arbol arbol, Decodificar&& decodificar)
    -> Resultado<std::vector<Decodificado<Decodificar>>> {
  using T = Decodificado<Decodificar>;
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  std::vector<T> registros;
  kovra::Iter it = t->iter();
  while (auto item = it.next()) {
    VELMORA_PROBAR(agregar_decodificado(*item, decodificar, registros));
  }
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

// Reads the value under `clave` and decodes it; none when absent.
template <class Decodificar>
auto leer_uno(const Ledger& ledger, Arbol arbol, std::span<const std::uint8_t> clave,
              Decodificar&& decodificar)
    -> Resultado<std::optional<Decodificado<Decodificar>>> {
  using T = Decodificado<Decodificar>;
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

bool jornada_antes(const Jornada& a, const Jornada& b) {
  return a.inicioUnix > b.inicioUnix;
}

bool mueve_deudas(const Venta& venta) {
  return venta.es_cuenta || venta.canal == "deuda";
}

// The sales that `quedar` accepts, in the lists' order (`fecha_unix`
// descending, then the id's bytes descending, equal ones in key order) as the
// summary holds it, from the newest down to the
// first older than `desde`, at most `limite` of them; only those are read
// from the tree and decoded. One value of the tree that does not decode fails
// the read, as it would fail a read of the whole tree.
template <class Quedar>
Resultado<std::vector<Venta>> leer_ventas(const Ledger& ledger, ResumenVentas& resumen,
                                          std::uint64_t limite, std::int64_t desde,
                                          Quedar&& quedar) {
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  std::optional<DbError> fallo;
  for (int intento = 0; intento < 2; ++intento) {
    VELMORA_PROBAR(resumen.al_dia(*t));
    if (const ErrorCodificacion* danado = resumen.primer_danado()) {
      return std::unexpected(DbError(*danado));
    }
    std::vector<Venta> ventas;
    // A limited list takes its room at once; an unlimited one is filtered
    // and stays small.
    if (limite != Ledger::kTodos) {
      ventas.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limite, resumen.filas())));
    }
    fallo.reset();
    bool desfasado = false;
    resumen.recorrer_recientes([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
      if (ventas.size() >= limite || v.fecha_unix < desde) return false;
      if (!quedar(v)) return true;
      auto valor = t->get(clave);
      if (!valor) {
        fallo = error_almacenamiento(valor.error());
        return false;
      }
      auto venta = *valor ? decodificar_venta((**valor).as_bytes())
                          : std::expected<Venta, ErrorCodificacion>(std::unexpected(ErrorCodificacion{}));
      if (!venta) {
        desfasado = true;
        return false;
      }
      ventas.push_back(std::move(*venta));
      return true;
    });
    if (fallo) return std::unexpected(std::move(*fallo));
    if (!desfasado) return ventas;
    // The summary named a record the tree does not hold as it said: it is
    // read again, once.
    resumen.olvidar();
  }
  return std::unexpected(DbError(DbError::Io{"el resumen de ventas no coincide con el arbol"}));
}

constexpr std::int64_t kDesdeSiempre = std::numeric_limits<std::int64_t>::min();

// `memoria` brought up to `arbol`; a value that does not decode fails the
// read with its error, as a read of the whole tree would (the first in key
// order).
template <class T>
Resultado<const ArbolEnMemoria<T>*> en_memoria(const Ledger& ledger, Arbol arbol,
                                               ArbolEnMemoria<T>& memoria) {
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria.al_dia(*t));
  if (const ErrorCodificacion* e = memoria.primer_error()) return std::unexpected(DbError(*e));
  return &memoria;
}

}  // namespace

// What a Ledger and its copies keep in memory (see ledger.hpp).
struct Ledger::Memoria {
  ResumenVentas resumen;
  ArbolEnMemoria<Producto> productos{decodificar_producto};
  ArbolEnMemoria<Lote> lotes{decodificar_lote};
  ArbolEnMemoria<Jornada> jornadas{decodificar_jornada};
  // Built over the entries of `productos` and `lotes`, for the generation
  // given; none before the first build.
  std::optional<std::pair<std::uint64_t, Catalogo>> catalogo;
  std::optional<std::pair<std::uint64_t, TablaLotes>> tabla_lotes;
};

Ledger::Ledger(kovra::Db db) : db_(std::move(db)), memoria_(std::make_shared<Memoria>()) {}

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

std::expected<std::optional<ConfigNegocio>, DbError> Ledger::cargar_config_negocio() const {
  return leer_uno(*this, Arbol::Config, bytes_de(kClaveConfig), decodificar_config_negocio);
}

std::expected<std::optional<Venta>, DbError> Ledger::cargar_venta(std::string_view id) const {
  return leer_uno(*this, Arbol::Ventas, bytes_de(id), decodificar_venta);
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_ventas(std::uint64_t limite) const {
  return leer_ventas(*this, memoria_->resumen, limite, kDesdeSiempre,
                     [](const VentaResumida&) { return true; });
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_ventas_desde(std::uint64_t limite,
                                                                     std::int64_t desde) const {
  return leer_ventas(*this, memoria_->resumen, limite, desde, [](const VentaResumida&) { return true; });
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_cuentas_abiertas() const {
  return leer_ventas(*this, memoria_->resumen, kTodos, kDesdeSiempre,
                     [](const VentaResumida& v) { return v.es_cuenta_abierta(); });
}

std::expected<const ResumenVentas*, DbError> Ledger::resumen_ventas() const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria_->resumen.al_dia(*t));
  return &memoria_->resumen;
}

std::expected<std::optional<Jornada>, DbError> Ledger::cargar_jornada_abierta() const {
  VELMORA_LEER(jornadas, en_memoria(*this, Arbol::Jornadas, memoria_->jornadas));
  // The latest start; of equal ones the first in key order.
  const Jornada* abierta = nullptr;
  for (const auto& e : jornadas->entradas()) {
    const Jornada& j = *e.registro;
    if (j.estado != "abierta") continue;
    if (abierta == nullptr || jornada_antes(j, *abierta)) abierta = &j;
  }
  if (abierta == nullptr) return std::optional<Jornada>();
  return std::optional<Jornada>(*abierta);
}

std::expected<std::vector<Jornada>, DbError> Ledger::cargar_jornadas(std::uint64_t limite) const {
  VELMORA_LEER(jornadas, en_memoria(*this, Arbol::Jornadas, memoria_->jornadas));
  std::vector<Jornada> todas;
  todas.reserve(jornadas->entradas().size());
  for (const auto& e : jornadas->entradas()) todas.push_back(*e.registro);
  return ordenar_y_cortar(std::move(todas), limite, jornada_antes);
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
  VELMORA_LEER(lotes, en_memoria(*this, Arbol::Lotes, memoria_->lotes));
  auto& tabla = memoria_->tabla_lotes;
  if (!tabla || tabla->first != lotes->generacion()) {
    TablaLotes nueva;
    for (const auto& e : lotes->entradas()) nueva.agregar(*e.registro);
    tabla.emplace(lotes->generacion(), std::move(nueva));
  }
  return tabla->second;
}

std::expected<Catalogo, DbError> Ledger::cargar_catalogo() const {
  VELMORA_LEER(productos, en_memoria(*this, Arbol::Productos, memoria_->productos));
  auto& catalogo = memoria_->catalogo;
  if (!catalogo || catalogo->first != productos->generacion()) {
    std::vector<Producto> todos;
    todos.reserve(productos->entradas().size());
    for (const auto& e : productos->entradas()) todos.push_back(*e.registro);
    catalogo.emplace(productos->generacion(), Catalogo::desde_productos(std::move(todos)));
  }
  return catalogo->second;
}

std::expected<const ArbolEnMemoria<Producto>*, DbError> Ledger::productos_en_memoria() const {
  auto t = arbol(Arbol::Productos);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria_->productos.al_dia(*t));
  return &memoria_->productos;
}

std::expected<Venta, DbError> Ledger::guardar_venta(Venta venta) const {
  auto firma = calcular_firma_venta(venta);
  if (!firma) {
    return std::unexpected(DbError(ErrorCodificacion{std::string(describir(firma.error()))}));
  }
  venta.firma_sha256 = std::move(*firma);
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  const Bytes valor = codificar_venta(venta);
  const std::uint64_t antes = t->write_count();
  auto r = t->insert(venta.id, std::string_view(reinterpret_cast<const char*>(valor.data()),
                                                valor.size()));
  const ResumenVentas::Cambio cambio{bytes_de(venta.id), std::span<const std::uint8_t>(valor)};
  memoria_->resumen.anotar(*t, antes, std::span(&cambio, 1), r.has_value());
  // A failed insert may still have changed the tree, so the counter moves
  // either way; a needless rebuild of the debt rows costs only time.
  if (mueve_deudas(venta)) avanzar_generacion_deudas();
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  if (auto f = flush(); !f) return std::unexpected(std::move(f).error());
  return venta;
}

std::expected<void, DbError> Ledger::quitar_venta(std::string_view id) const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  const std::uint64_t antes = t->write_count();
  auto r = t->remove(id);
  const ResumenVentas::Cambio cambio{bytes_de(id), std::nullopt};
  memoria_->resumen.anotar(*t, antes, std::span(&cambio, 1), r.has_value());
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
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
  Redondeo firmado = redondeo;
  firmado.firma_sha256 = calcular_firma_redondeo(redondeo);
  if (auto r =
          escribir(*this, Arbol::Redondeos, clave_redondeo(firmado), codificar_redondeo(firmado));
      !r) {
    return r;
  }
  return flush();
}

std::expected<void, DbError> Ledger::inicializar_config_negocio(
    const ConfigNegocio& config) const {
  auto actual = cargar_config_negocio();
  if (!actual) return std::unexpected(std::move(actual).error());
  if (*actual) return std::unexpected(error_negocio({ErrorNegocio::NegocioYaInicializado{}}));
  return escribir(*this, Arbol::Config, bytes_de(kClaveConfig), codificar_config_negocio(config));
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

std::expected<void, DbError> Ledger::guardar_operador(const Operador& operador) const {
  return escribir(*this, Arbol::Operadores, bytes_de(operador.id), codificar_operador(operador));
}

std::expected<void, DbError> Ledger::guardar_metodo_pago(const MetodoPagoConfig& metodo) const {
  return escribir(*this, Arbol::MetodosPago, bytes_de(metodo.nombre),
                  codificar_metodo_pago(metodo));
}

std::expected<void, DbError> Ledger::actualizar_disponible_lote(std::string_view id,
                                                                const Decimal& disponible) const {
  auto lote = leer_uno(*this, Arbol::Lotes, bytes_de(id), decodificar_lote);
  if (!lote) return std::unexpected(std::move(lote).error());
  if (!*lote) return std::unexpected(error_producto_inexistente());
  (*lote)->disponible = disponible;
  return escribir(*this, Arbol::Lotes, bytes_de(id), codificar_lote(**lote));
}

}  // namespace velmora
