#include "db/ledger.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <numeric>
#include <utility>

#include "db/firmas.hpp"
#include "db/generacion_deudas.hpp"
#include "db/restauracion.hpp"
#include "db/historial_bloques.hpp"
#include "db/indices_ventas.hpp"
#include "db/resumen_guardado.hpp"
#include "models/fallo_interno.hpp"
#include "models/lote.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"

namespace velmora {
namespace {

std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

std::string_view como_texto(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

// `bytes` decoded as the record a single read answers.
template <class Decodificar>
auto decodificado_uno(Decodificar&& decodificar, std::span<const std::uint8_t> bytes)
    -> Resultado<std::optional<Decodificado<Decodificar>>> {
  auto r = decodificar(bytes);
  if (!r) return std::unexpected(DbError(std::move(r).error()));
  return std::optional<Decodificado<Decodificar>>(std::move(*r));
}

// Reads the value under `clave` of `t` and decodes it; none when absent.
template <class Decodificar>
auto leer_de_arbol(const kovra::Tree& t, std::span<const std::uint8_t> clave,
                   Decodificar&& decodificar) -> Resultado<std::optional<Decodificado<Decodificar>>> {
  auto valor = t.get(clave);
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  if (!*valor) return std::optional<Decodificado<Decodificar>>();
  return decodificado_uno(decodificar, (*valor)->as_bytes());
}

// Reads the value under `clave` (as `tanda` leaves it, when given) and
// decodes it; none when absent.
template <class Decodificar>
auto leer_uno(const Ledger& ledger, Arbol arbol, std::span<const std::uint8_t> clave,
              Decodificar&& decodificar, const Tanda* tanda = nullptr)
    -> Resultado<std::optional<Decodificado<Decodificar>>> {
  if (const std::optional<Bytes>* p = tanda != nullptr ? tanda->pendiente(arbol, clave) : nullptr) {
    if (!*p) return std::optional<Decodificado<Decodificar>>();
    return decodificado_uno(decodificar, **p);
  }
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  return leer_de_arbol(*t, clave, decodificar);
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

// The sales of `lista` (ledger.hpp's `recorrer_lista`: the lists' order,
// `fecha_unix` descending, then the id's bytes descending, equal ones in key
// order) from the newest down to the first older than `desde`, at most
// `limite` of them; only those are read from the tree and decoded. One value
// of the tree that does not decode fails the read, as it would fail a read of
// the whole tree.
template <class Olvidar>
Resultado<std::vector<Venta>> leer_ventas(const Ledger& ledger, Olvidar&& olvidar, ListaVentas lista,
                                          std::uint64_t limite, std::int64_t desde) {
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  std::optional<DbError> fallo;
  for (int intento = 0; intento < 2; ++intento) {
    std::vector<Venta> ventas;
    // A limited list takes its room at once; an unlimited one is filtered
    // and stays small.
    if (limite != Ledger::kTodos) {
      ventas.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limite, 4096)));
    }
    fallo.reset();
    bool desfasado = false;
    VELMORA_PROBAR(ledger.recorrer_lista(
        lista, [&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
          if (ventas.size() >= limite || v.fecha_unix < desde) return false;
          auto valor = t->get(clave);
          if (!valor) {
            fallo = error_almacenamiento(valor.error());
            return false;
          }
          auto venta = *valor ? decodificar_venta((**valor).as_bytes())
                              : std::expected<Venta, ErrorCodificacion>(
                                    std::unexpected(ErrorCodificacion{}));
          if (!venta) {
            desfasado = true;
            return false;
          }
          ventas.push_back(std::move(*venta));
          return true;
        }));
    if (fallo) return std::unexpected(std::move(*fallo));
    if (!desfasado) return ventas;
    // The rows named a record the tree does not hold as they said: the
    // summary is read again, once, from the sales (the store's copies said
    // the same), and the kept lists are dropped.
    olvidar();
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

// Calls `f` with each record of `arbol` as `tanda` leaves it, in key order:
// the entries kept in `memoria`, brought up to the tree, with the tanda's
// writes and removals laid over them. A value that does not decode (kept or
// in the tanda) ends the walk with its error, the first in key order, as a
// read of the whole tree after the tanda would.
template <class T, class F>
Resultado<void> recorrer_con_tanda(const Ledger& ledger, Arbol arbol, ArbolEnMemoria<T>& memoria,
                                   const Tanda& tanda,
                                   typename ArbolEnMemoria<T>::Decodificar decodificar, F&& f) {
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria.al_dia(*t));
  const Tanda::Cambios& cambios = tanda.cambios(arbol);
  const Tanda::OrdenBytes antes;
  auto pendiente = cambios.begin();
  auto dar = [&](const auto& registro) -> Resultado<void> {
    if (!registro) return std::unexpected(DbError(registro.error()));
    f(*registro);
    return {};
  };
  auto dar_pendiente = [&]() -> Resultado<void> {
    const std::optional<Bytes>& valor = (pendiente++)->second;
    if (!valor) return {};
    return dar(decodificar(*valor));
  };
  for (const auto& e : memoria.entradas()) {
    while (pendiente != cambios.end() && antes(pendiente->first, e.clave)) {
      VELMORA_PROBAR(dar_pendiente());
    }
    if (pendiente != cambios.end() && !antes(e.clave, pendiente->first)) {
      VELMORA_PROBAR(dar_pendiente());  // the tanda's write of this very key
      continue;
    }
    VELMORA_PROBAR(dar(e.registro));
  }
  while (pendiente != cambios.end()) VELMORA_PROBAR(dar_pendiente());
  return {};
}

// The record under `clave` as `tanda` leaves it; none when absent. A key the
// tanda does not hold is answered from `memoria` while it is current, else
// read from the tree (bringing the whole of `memoria` up for one record
// would cost more than the read).
template <class T>
Resultado<std::optional<T>> leer_uno_con_tanda(const Ledger& ledger, Arbol arbol,
                                               const ArbolEnMemoria<T>& memoria,
                                               std::span<const std::uint8_t> clave,
                                               const Tanda& tanda,
                                               typename ArbolEnMemoria<T>::Decodificar decodificar) {
  if (const std::optional<Bytes>* p = tanda.pendiente(arbol, clave)) {
    if (!*p) return std::optional<T>();
    return decodificado_uno(decodificar, **p);
  }
  auto t = ledger.arbol(arbol);
  if (!t) return std::unexpected(std::move(t).error());
  if (memoria.al_dia_con(*t)) {
    const auto* e = memoria.buscar(clave);
    if (e == nullptr) return std::optional<T>();
    if (!e->registro) return std::unexpected(DbError(e->registro.error()));
    return std::optional<T>(*e->registro);
  }
  return leer_de_arbol(*t, clave, decodificar);
}

}  // namespace

// What a Ledger and its copies keep in memory (see ledger.hpp).
struct Ledger::Memoria {
  ResumenVentas resumen;
  // Where the summary's copy in the store stands (resumen_guardado.hpp).
  struct Guardado {
    enum class Estado : std::uint8_t {
      Desconocido,  // its completion entry not read yet
      Completo,     // complete, and following the sales at `cuenta`
      Incompleto,   // not to be loaded; the store layer writes no row
      Vaciando,     // being emptied by the fill; the store layer writes no row
      Escribiendo,  // being filled, up to `hasta`; the store layer writes rows
    };
    Estado estado = Estado::Desconocido;
    // The sales tree's write count the copy follows, moved along by each
    // batch that writes the rows of its sales (Completo, Escribiendo, and
    // while unknown: the count at the open).
    std::uint64_t cuenta = 0;
    std::optional<std::string> hasta;  // the last key whose row the fill wrote
  };
  Guardado guardado;
  // The history's blocks in a tree of the store (historial_bloques.hpp).
  HistorialBloques historial;
  // The sales lists kept in trees of their own (indices_ventas.hpp).
  IndicesVentas indices;
  // Sales read and decoded for the lists (`Ledger::ventas_leidas_listas`).
  std::uint64_t ventas_leidas_listas = 0;
  ArbolEnMemoria<Producto> productos{decodificar_producto};
  ArbolEnMemoria<Lote> lotes{decodificar_lote};
  ArbolEnMemoria<Jornada> jornadas{decodificar_jornada};
  // Built over the entries of `productos` and `lotes`, for the generation
  // given; none before the first build. Row i of each is entry i of its tree
  // when it was built with no entry left out (the catalogue leaves out a
  // repeated code), which is what lets a batch move it along row by row.
  std::optional<std::pair<std::uint64_t, Catalogo>> catalogo;
  struct Lotes {
    std::uint64_t generacion = 0;
    TablaLotes tabla;
    // The rows of each code, ascending.
    std::map<std::string, std::vector<std::size_t>, std::less<>> por_sku;
  };
  std::optional<Lotes> tabla_lotes;

  // The catalogue moved along by the products a batch replaced in place, when
  // it was current before the batch and holds a row for every entry; else it
  // is dropped, to be built again at its next read.
  void mover_catalogo(const ArbolEnMemoria<Producto>::EnSuSitio& reemplazadas) {
    if (!catalogo) return;
    const auto entradas = productos.entradas();
    bool movido = reemplazadas && catalogo->second.filas() == entradas.size() &&
                  catalogo->first + (reemplazadas->empty() ? 0 : 1) == productos.generacion();
    for (std::size_t i : movido ? *reemplazadas : std::vector<std::size_t>{}) {
      movido = entradas[i].registro && catalogo->second.reponer_fila(i, *entradas[i].registro);
      if (!movido) break;
    }
    if (movido) {
      catalogo->first = productos.generacion();
    } else {
      catalogo.reset();
    }
  }

  // The same for the batch table over the batches (a batch given another
  // code drops it: its rows by code would move).
  void mover_tabla_lotes(const ArbolEnMemoria<Lote>::EnSuSitio& reemplazadas) {
    if (!tabla_lotes) return;
    const auto entradas = lotes.entradas();
    TablaLotes& tabla = tabla_lotes->tabla;
    bool movido = reemplazadas && tabla.size() == entradas.size() &&
                  tabla_lotes->generacion + (reemplazadas->empty() ? 0 : 1) == lotes.generacion();
    for (std::size_t i : movido ? *reemplazadas : std::vector<std::size_t>{}) {
      movido = entradas[i].registro && entradas[i].registro->sku == tabla.skus[i];
      if (!movido) break;
      tabla.reponer(i, *entradas[i].registro);
    }
    if (movido) {
      tabla_lotes->generacion = lotes.generacion();
    } else {
      tabla_lotes.reset();
    }
  }

  // The open shift among the kept shifts (`cargar_jornada_abierta`'s rule:
  // "abierta" with the latest start, of equal starts the first in key order)
  // for the generation of `jornadas` given, so that a charge, which reads it
  // twice and rewrites it once, walks no shift. What must hold: while
  // `generacion == jornadas.generacion()`, `clave` is the key of that shift
  // (none when no shift is open) and `inicio` its start. Moved along by the
  // shifts a batch replaced in place; a batch that closes the open shift,
  // moves its start, adds or removes a shift or leaves one that does not
  // decode drops it, to be found by one walk at its next read.
  struct JornadaAbierta {
    std::uint64_t generacion = 0;
    std::optional<Bytes> clave;
    std::int64_t inicio = 0;
  };
  std::optional<JornadaAbierta> jornada_abierta;
  std::uint64_t recorridos_jornadas = 0;

  void mover_jornada_abierta(const ArbolEnMemoria<Jornada>::EnSuSitio& reemplazadas) {
    if (!jornada_abierta) return;
    JornadaAbierta& a = *jornada_abierta;
    bool movida = reemplazadas &&
                  a.generacion + (reemplazadas->empty() ? 0 : 1) == jornadas.generacion();
    const auto entradas = jornadas.entradas();
    for (std::size_t i : movida ? *reemplazadas : std::vector<std::size_t>{}) {
      const auto& e = entradas[i];
      if (!e.registro) {
        movida = false;
        break;
      }
      const bool abierta = e.registro->estado == "abierta";
      if (a.clave && *a.clave == e.clave) {
        // The open shift itself: it stays so while it stays open from the
        // same start; else another may be the latest, found by a walk.
        movida = abierta && e.registro->inicioUnix == a.inicio;
        if (!movida) break;
        continue;
      }
      if (abierta && (!a.clave || e.registro->inicioUnix > a.inicio ||
                      (e.registro->inicioUnix == a.inicio && Tanda::OrdenBytes{}(e.clave, *a.clave)))) {
        a.clave = e.clave;
        a.inicio = e.registro->inicioUnix;
      }
    }
    if (movida) {
      a.generacion = jornadas.generacion();
    } else {
      jornada_abierta.reset();
    }
  }

  // The open shift of the current entries of `jornadas`, which every decode.
  std::optional<Jornada> abierta_guardada() {
    if (!jornada_abierta || jornada_abierta->generacion != jornadas.generacion()) {
      ++recorridos_jornadas;
      JornadaAbierta nueva{jornadas.generacion(), std::nullopt, 0};
      const Jornada* mejor = nullptr;
      for (const auto& e : jornadas.entradas()) {
        if (!e.registro) fallo_interno("Ledger: jornada sin decodificar fuera de la cuenta de errores");
        if (e.registro->estado != "abierta") continue;
        if (mejor == nullptr || jornada_antes(*e.registro, *mejor)) {
          mejor = &*e.registro;
          nueva.clave = e.clave;
          nueva.inicio = mejor->inicioUnix;
        }
      }
      jornada_abierta = std::move(nueva);
    }
    if (!jornada_abierta->clave) return std::nullopt;
    const auto* e = jornadas.buscar(*jornada_abierta->clave);
    if (e == nullptr || !e->registro) fallo_interno("Ledger: jornada abierta ausente de las guardadas");
    return *e->registro;
  }

  // The batch table built over the current entries of `lotes`, which every
  // decode.
  const Lotes& lotes_construidos() {
    if (!tabla_lotes || tabla_lotes->generacion != lotes.generacion()) {
      Lotes nuevos;
      nuevos.generacion = lotes.generacion();
      for (const auto& e : lotes.entradas()) {
        if (!e.registro) fallo_interno("Ledger: lote sin decodificar fuera de la cuenta de errores");
        nuevos.por_sku[e.registro->sku].push_back(nuevos.tabla.size());
        nuevos.tabla.agregar(*e.registro);
      }
      tabla_lotes = std::move(nuevos);
    }
    return *tabla_lotes;
  }
};

Ledger::Ledger(kovra::Db db)
    : abierto_(std::make_shared<Abierto>(std::nullopt, std::move(db))),
      memoria_(std::make_shared<Memoria>()) {
  iniciar_guardado();
}

const kovra::Db& Ledger::db() const {
  return abierto_->db;
}

DbError error_almacenamiento(const kovra::Error& error) {
  return DbError(error);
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
  auto t = db().open_tree(nombre_arbol(arbol));
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  return std::move(*t);
}

std::expected<void, DbError> Ledger::flush() const {
  auto r = db().flush();
  if (!r) {
    volver_al_disco();
    return std::unexpected(error_almacenamiento(r.error()));
  }
  return {};
}

namespace {

// The reason a read-only open gives for its refusals: the disk's own error
// as the engine kept it.
kovra::IoError motivo_de(const kovra::Error& error) {
  if (const auto* io = error.get_if<kovra::Error::Io>()) return io->error;
  return kovra::IoError::custom(kovra::IoErrorKind::Other, error.to_string());
}

}  // namespace

void Ledger::volver_al_disco() const {
  if (solo_lectura()) return;
  if (std::optional<kovra::Error> error = db().write_error()) reabrir(motivo_de(*error));
}

bool Ledger::reintentar_escritura() const {
  if (solo_lectura()) reabrir(std::nullopt);
  return !solo_lectura();
}

void Ledger::reabrir(std::optional<kovra::IoError> motivo) const {
  Abierto& abierto = *abierto_;
  if (!abierto.config) return;
  const std::optional<kovra::Error> antes = db().write_error();
  // The old store goes whole before the open: its lock, and the IO jobs that
  // hold its log file, end with its last handle, so a handle read apart from
  // the store mutex is waited for.
  const std::unique_lock sin_lectores(abierto.lectores_aparte);
  memoria_->historial.soltar();
  abierto.db = kovra::Db(nullptr);
  std::optional<kovra::Db> nuevo;
  if (!motivo) {
    if (auto escribe = abierto.config->open()) {
      if (!escribe->read_only() && carpeta_) {
        // As at a start. Should it fail, its error stops the store's writing
        // and the next step opens it read-only; the next open for writing
        // tries again.
        ArbolesMotor arboles(*escribe);
        (void)deshacer_restauracion_interrumpida(arboles, ruta_previa_restauracion(*carpeta_));
      }
      nuevo = std::move(*escribe);
    }
    motivo = antes ? motivo_de(*antes) : kovra::IoError::from_os(EIO);
  }
  if (!nuevo) {
    auto leido = abierto.config->open_read_only(*motivo);
    if (!leido) {
      fallo_interno("el almacen no se pudo abrir de nuevo desde su carpeta: " +
                    leido.error().to_string());
    }
    nuevo = std::move(*leido);
  }
  abierto.db = std::move(*nuevo);
  ++abierto.aperturas;
  // Every kept state followed the old store's write counts, which the new
  // one starts again from zero: all of it is read again.
  std::shared_ptr<const EscritoresTextos> escritores = memoria_->indices.escritores();
  *memoria_ = Memoria();
  iniciar_guardado();
  memoria_->indices.usar_textos(db(), std::move(escritores));
  avanzar_generacion_deudas();
}

std::expected<void, DbError> Ledger::asentar(Tanda tanda) const {
  if (tanda.vacia()) return {};
  // The tanda was worked out over what the disk holds (a read-only store
  // shows that and nothing else), so it holds for a store opened for writing.
  reintentar_escritura();
  std::expected<void, DbError> aplicado = aplicar(tanda);
  if (aplicado) aplicado = flush();
  if (aplicado) return {};
  // A failed write or flush opened the store again from its folder: the
  // batch is in it only if all of it reached the disk, and then the
  // operation is done.
  volver_al_disco();
  if (solo_lectura() && contiene(tanda)) return {};
  return aplicado;
}

std::expected<void, DbError> Ledger::aplicar(const Tanda& tanda) const {
  kovra::Batch lote;
  // The writes stay in the tanda, copied into the batch: what is kept in
  // memory (the sales summary, the products, the batches, the shifts) is
  // moved along with them once the batch is written, and after a failed
  // flush the store is checked for every one of them.
  Memoria& m = *memoria_;
  struct Seguido {
    Arbol arbol;
    std::optional<kovra::Tree> t;
    std::uint64_t antes = 0;
  };
  std::array<Seguido, 4> seguidos{{{Arbol::Ventas, {}, 0},
                                   {Arbol::Productos, {}, 0},
                                   {Arbol::Lotes, {}, 0},
                                   {Arbol::Jornadas, {}, 0}}};
  const auto seguido = [&seguidos](Arbol a) -> Seguido* {
    for (Seguido& s : seguidos) {
      if (s.arbol == a) return &s;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < kNumArboles; ++i) {
    const Arbol a = static_cast<Arbol>(i);
    if (tanda.cambios(a).empty()) continue;
    auto t = arbol(a);
    if (!t) return std::unexpected(std::move(t).error());
    for (const auto& [clave, valor] : tanda.cambios(a)) {
      if (valor) {
        lote.insert(*t, como_texto(clave), como_texto(*valor));
      } else {
        lote.remove(*t, std::span<const std::uint8_t>(clave));
      }
    }
    if (Seguido* s = seguido(a)) s->t = std::move(*t);
  }
  // Read before the batch, so that a write not made by this batch leaves what
  // is kept behind the count (and so read again).
  for (Seguido& s : seguidos) {
    if (s.t) s.antes = s.t->write_count();
  }
  // The rows of the summary's copy in the store go in the same batch as the
  // sales they follow, while the copy follows them.
  using EstadoGuardado = Memoria::Guardado::Estado;
  bool con_filas = false;
  if (const Seguido& s = seguidos[0]; s.t) {
    seguir_guardado(*s.t);
    Memoria::Guardado& g = m.guardado;
    if (g.estado == EstadoGuardado::Completo || g.estado == EstadoGuardado::Escribiendo) {
      if (auto t = arbol_resumen()) {
        std::vector<PagoResumido> pagos;
        for (const auto& [clave, valor] : tanda.cambios(Arbol::Ventas)) {
          const Bytes k = clave_fila_resumen(clave);
          if (valor) {
            lote.insert(*t, k, fila_de_venta_resumen(clave, *valor, pagos));
          } else {
            lote.remove(*t, std::span<const std::uint8_t>(k));
          }
        }
        con_filas = true;
      } else {
        bajar_guardado();
      }
    }
  }
  // The history's blocks and the kept sales lists, in the same batch as
  // their sales.
  const bool con_historial =
      seguidos[0].t && m.historial.escribir(db(), *seguidos[0].t, tanda.cambios(Arbol::Ventas), lote);
  const bool con_indices =
      seguidos[0].t && m.indices.escribir(db(), *seguidos[0].t, tanda.cambios(Arbol::Ventas), lote);
  auto aplicado = db().apply_batch(std::move(lote));
  const bool hecho = aplicado.has_value();
  if (con_historial) {
    m.historial.anotar(db(), *seguidos[0].t, seguidos[0].antes, tanda.cambios(Arbol::Ventas).size(),
                       hecho);
  }
  if (con_indices) {
    m.indices.tras_lote(db(), *seguidos[0].t, seguidos[0].antes,
                        tanda.cambios(Arbol::Ventas).size(), hecho);
  }
  if (con_filas) {
    const Seguido& s = seguidos[0];
    if (hecho && s.t->write_count() - s.antes <= tanda.cambios(Arbol::Ventas).size()) {
      m.guardado.cuenta = s.t->write_count();
    } else {
      // A failed batch left both trees as they were, and the store stops
      // writing; anything else is not known here.
      bajar_guardado();
    }
  }
  if (const Seguido& s = seguidos[0]; s.t) {
    const Tanda::Cambios& ventas = tanda.cambios(Arbol::Ventas);
    std::vector<ResumenVentas::Cambio> cambios;
    cambios.reserve(ventas.size());
    for (const auto& [clave, valor] : ventas) {
      cambios.push_back(ResumenVentas::Cambio{
          clave, valor ? std::optional<std::span<const std::uint8_t>>(*valor) : std::nullopt});
    }
    m.resumen.anotar(*s.t, s.antes, cambios, hecho);
  }
  // The kept trees take their own copy of the records: the tanda's stay for
  // the check after a failed flush.
  if (const Seguido& s = seguidos[1]; s.t) {
    m.mover_catalogo(m.productos.anotar(*s.t, s.antes, tanda.cambios(Arbol::Productos), hecho));
  }
  if (const Seguido& s = seguidos[2]; s.t) {
    m.mover_tabla_lotes(m.lotes.anotar(*s.t, s.antes, tanda.cambios(Arbol::Lotes), hecho));
  }
  if (const Seguido& s = seguidos[3]; s.t) {
    m.mover_jornada_abierta(m.jornadas.anotar(*s.t, s.antes, tanda.cambios(Arbol::Jornadas), hecho));
  }
  if (tanda.mueve_deudas()) avanzar_generacion_deudas();
  if (!aplicado) return std::unexpected(error_almacenamiento(aplicado.error()));
  return {};
}

bool Ledger::contiene(const Tanda& tanda) const {
  for (std::size_t i = 0; i < kNumArboles; ++i) {
    const Arbol a = static_cast<Arbol>(i);
    if (tanda.cambios(a).empty()) continue;
    auto t = arbol(a);
    if (!t) return false;
    for (const auto& [clave, valor] : tanda.cambios(a)) {
      auto guardado = t->get(std::span<const std::uint8_t>(clave));
      if (!guardado || guardado->has_value() != valor.has_value()) return false;
      if (valor && !std::ranges::equal((*guardado)->as_bytes(), *valor)) return false;
    }
  }
  return true;
}

std::expected<std::optional<ConfigNegocio>, DbError> Ledger::cargar_config_negocio() const {
  return leer_uno(*this, Arbol::Config, bytes_de(kClaveConfig), decodificar_config_negocio);
}

std::expected<std::optional<Venta>, DbError> Ledger::cargar_venta(std::string_view id) const {
  return leer_uno(*this, Arbol::Ventas, bytes_de(id), decodificar_venta);
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_ventas(std::uint64_t limite) const {
  return cargar_ventas_desde(limite, kDesdeSiempre);
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_ventas_desde(std::uint64_t limite,
                                                                     std::int64_t desde) const {
  auto leidas =
      leer_ventas(*this, [this] { olvidar_resumen(); }, ListaVentas::Recientes, limite, desde);
  if (leidas) memoria_->ventas_leidas_listas += leidas->size();
  return leidas;
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_cuentas_abiertas() const {
  auto leidas = leer_ventas(*this, [this] { olvidar_resumen(); }, ListaVentas::CuentasAbiertas,
                           kTodos, kDesdeSiempre);
  if (leidas) memoria_->ventas_leidas_listas += leidas->size();
  return leidas;
}

std::expected<void, DbError> Ledger::recorrer_lista(ListaVentas lista,
                                                    const VisitaVenta& f) const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  Memoria& m = *memoria_;
  if (m.indices.completos(db(), *t)) {
    VELMORA_LEER(danado, m.indices.primer_danado(db()));
    if (danado) return std::unexpected(DbError(*danado));
    return m.indices.recorrer(db(), lista, f);
  }
  // Until the kept lists are complete, the summary answers as it did.
  VELMORA_LEER(resumen, resumen_ventas_integro());
  switch (lista) {
    case ListaVentas::Recientes:
      resumen->recorrer_recientes(f);
      break;
    case ListaVentas::CuentasAbiertas:
      resumen->recorrer_cuentas_abiertas(f);
      break;
    case ListaVentas::Deudas:
      resumen->recorrer_recientes([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
        return v.canal != "deuda" || f(clave, v);
      });
      break;
  }
  return {};
}

std::expected<void, DbError> Ledger::recorrer_lista_con_textos(ListaVentas lista,
                                                               const VisitaTexto& f) const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  Memoria& m = *memoria_;
  if (m.indices.completos(db(), *t)) {
    VELMORA_LEER(danado, m.indices.primer_danado(db()));
    if (danado) return std::unexpected(DbError(*danado));
    return m.indices.recorrer_con_textos(db(), lista, f);
  }
  return recorrer_lista(lista, [&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    return f(clave, v, std::nullopt);
  });
}

std::expected<std::optional<Venta>, DbError> Ledger::venta_de_lista(
    std::span<const std::uint8_t> clave) const {
  VELMORA_LEER(t, arbol(Arbol::Ventas));
  auto valor = t.get(clave);
  if (!valor) return std::unexpected(error_almacenamiento(valor.error()));
  if (!*valor) return std::optional<Venta>();
  auto venta = decodificar_venta((**valor).as_bytes());
  if (!venta) return std::optional<Venta>();
  ++memoria_->ventas_leidas_listas;
  return std::optional<Venta>(std::move(*venta));
}

std::uint64_t Ledger::ventas_leidas_listas() const { return memoria_->ventas_leidas_listas; }

void Ledger::usar_textos(std::shared_ptr<const EscritoresTextos> escritores) const {
  memoria_->indices.usar_textos(db(), std::move(escritores));
}

std::shared_ptr<const EscritoresTextos> Ledger::escritores_textos() const {
  return memoria_->indices.escritores();
}

std::uint64_t Ledger::textos_leidos_indices() const { return memoria_->indices.textos_leidos(); }

bool Ledger::indices_completos() const {
  auto t = arbol(Arbol::Ventas);
  return t && memoria_->indices.completos(db(), *t);
}

Ledger::PasoResumen Ledger::paso_indices(std::size_t filas) const {
  if (solo_lectura() || filas == 0) return PasoResumen::Imposible;
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return PasoResumen::Imposible;
  Memoria& m = *memoria_;
  if (m.indices.completos(db(), *ventas)) return PasoResumen::Completo;
  // The fill walks the summary's keys and rows: brought up to the sales first.
  if (!traer_resumen(*ventas)) return PasoResumen::Imposible;
  switch (m.indices.paso(db(), *ventas, m.resumen, filas)) {
    case IndicesVentas::Paso::Completo:
      return PasoResumen::Completo;
    case IndicesVentas::Paso::Sigue:
      return PasoResumen::Sigue;
    case IndicesVentas::Paso::Imposible:
      break;
  }
  return PasoResumen::Imposible;
}

std::uint64_t Ledger::entradas_leidas_indices() const {
  return memoria_->indices.entradas_leidas();
}

std::expected<const ResumenVentas*, DbError> Ledger::resumen_ventas() const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(traer_resumen(*t));
  return &memoria_->resumen;
}

// --- the summary's copy in the store (resumen_guardado.hpp) ---------------------

namespace {

std::span<const std::uint8_t> clave_completo() {
  static constexpr std::uint8_t k[] = {kClaveCompleto};
  return k;
}

}  // namespace

std::optional<kovra::Tree> Ledger::arbol_resumen() const {
  auto t = db().open_tree(kArbolResumen);
  if (!t) return std::nullopt;
  return std::move(*t);
}

void Ledger::iniciar_guardado() const {
  Memoria::Guardado& g = memoria_->guardado;
  g = Memoria::Guardado{};
  // The copy is known to follow the sales from here on: what the engine
  // shows at an open is what both trees hold on the disk, written together.
  auto t = arbol(Arbol::Ventas);
  g.cuenta = t ? t->write_count() : 0;
  // The history's blocks and the kept sales lists likewise.
  memoria_->historial.iniciar(g.cuenta);
  memoria_->indices.iniciar(g.cuenta);
}

void Ledger::leer_guardado_otra_vez() const {
  memoria_->guardado.estado = Memoria::Guardado::Estado::Desconocido;
  memoria_->guardado.hasta.reset();
  memoria_->historial.leer_otra_vez();
  // The kept sales lists are left to the next fill: a restore removed their
  // completion entry before its first write, if it wrote.
  memoria_->indices.bajar(db());
}

void Ledger::bajar_guardado() const {
  Memoria::Guardado& g = memoria_->guardado;
  if (g.estado == Memoria::Guardado::Estado::Completo) {
    // A removal that fails leaves the store refusing writes, and the next
    // open reads the entry again: then the copy is what the disk holds.
    if (auto t = arbol_resumen()) (void)t->remove(clave_completo());
  }
  g.estado = Memoria::Guardado::Estado::Incompleto;
  g.hasta.reset();
}

void Ledger::seguir_guardado(const kovra::Tree& ventas) const {
  Memoria::Guardado& g = memoria_->guardado;
  using Estado = Memoria::Guardado::Estado;
  if (g.estado == Estado::Desconocido) {
    g.estado = Estado::Incompleto;
    if (auto t = arbol_resumen()) {
      auto valor = t->get(clave_completo());
      if (valor && *valor && es_completo_resumen((**valor).as_bytes())) g.estado = Estado::Completo;
    }
  }
  // The sales moved without the copy (a write around the store layer).
  if ((g.estado == Estado::Completo || g.estado == Estado::Escribiendo) &&
      g.cuenta != ventas.write_count()) {
    bajar_guardado();
  }
}

std::expected<void, DbError> Ledger::traer_resumen(const kovra::Tree& ventas) const {
  Memoria& m = *memoria_;
  const std::uint64_t cuenta = ventas.write_count();
  if (m.resumen.sigue(cuenta)) return {};
  seguir_guardado(ventas);
  if (m.guardado.estado == Memoria::Guardado::Estado::Completo) {
    if (auto t = arbol_resumen()) {
      auto cargado = m.resumen.cargar(*t, cuenta);
      if (cargado && *cargado) return {};
    }
    // Not a copy this program can read: the sales are read, and the copy
    // made again.
    bajar_guardado();
  }
  return m.resumen.al_dia(ventas);
}

void Ledger::olvidar_resumen() const {
  memoria_->resumen.olvidar();
  bajar_guardado();
  memoria_->indices.bajar(db());
}

bool Ledger::resumen_guardado_completo() const {
  auto t = arbol(Arbol::Ventas);
  if (!t) return false;
  seguir_guardado(*t);
  return memoria_->guardado.estado == Memoria::Guardado::Estado::Completo;
}

std::optional<Ledger::LecturaAparte> Ledger::lectura_resumen_aparte() const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return std::nullopt;
  seguir_guardado(*ventas);
  const std::uint64_t cuenta = ventas->write_count();
  if (memoria_->guardado.estado == Memoria::Guardado::Estado::Completo) {
    if (auto t = arbol_resumen()) return LecturaAparte{std::move(*t), true, cuenta};
  }
  return LecturaAparte{std::move(*ventas), false, cuenta};
}

void Ledger::descartar_resumen_guardado() const {
  auto ventas = arbol(Arbol::Ventas);
  if (ventas) seguir_guardado(*ventas);
  bajar_guardado();
}

Ledger::PasoResumen Ledger::paso_resumen_guardado(std::size_t filas) const {
  using Estado = Memoria::Guardado::Estado;
  if (solo_lectura() || filas == 0) return PasoResumen::Imposible;
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas || !traer_resumen(*ventas)) return PasoResumen::Imposible;
  seguir_guardado(*ventas);
  Memoria& m = *memoria_;
  Memoria::Guardado& g = m.guardado;
  if (g.estado == Estado::Completo) return PasoResumen::Completo;
  auto t = arbol_resumen();
  if (!t) return PasoResumen::Imposible;
  kovra::Batch lote;
  if (g.estado == Estado::Incompleto) g.estado = Estado::Vaciando;
  if (g.estado == Estado::Vaciando) {
    // The first entries left, whatever they are: once the tree is empty the
    // rows go in. The store layer writes no row meanwhile, so nothing
    // removed here was right.
    std::size_t n = 0;
    {
      kovra::Iter it = t->iter();
      while (n < filas) {
        auto e = it.next_view();
        if (!e) break;
        if (!e->has_value()) return PasoResumen::Imposible;
        lote.remove(*t, (*e)->key);
        ++n;
      }
    }
    if (n > 0 && !db().apply_batch(std::move(lote))) {
      g.estado = Estado::Incompleto;
      return PasoResumen::Imposible;
    }
    if (n < filas) {
      // From here the store layer writes the rows of every sale it writes.
      g.estado = Estado::Escribiendo;
      g.cuenta = ventas->write_count();
      g.hasta.reset();
    }
    return PasoResumen::Sigue;
  }
  // Escribiendo: the next rows of the kept summary, current with the sales
  // (and so with every row the store layer wrote since the tree was empty).
  std::size_t n = 0;
  std::optional<std::string> ultima;
  std::optional<std::span<const std::uint8_t>> despues;
  if (g.hasta) despues = std::span(reinterpret_cast<const std::uint8_t*>(g.hasta->data()),
                                   g.hasta->size());
  m.resumen.recorrer_guardadas_desde(despues, [&](std::span<const std::uint8_t> clave, Bytes fila) {
    lote.insert(*t, clave_fila_resumen(clave), std::move(fila));
    ultima.emplace(reinterpret_cast<const char*>(clave.data()), clave.size());
    return ++n < filas;
  });
  const bool fin = n < filas;
  if (fin) lote.insert(*t, clave_completo(), valor_completo_resumen());
  if (!db().apply_batch(std::move(lote))) {
    g.estado = Estado::Incompleto;
    return PasoResumen::Imposible;
  }
  if (!fin) {
    g.hasta = std::move(ultima);
    return PasoResumen::Sigue;
  }
  g.estado = Estado::Completo;
  g.hasta.reset();
  // Durable now rather than at the engine's next flush: the next start loads
  // it. The engine's own flush: a failure leaves the store refusing writes,
  // and the next holder of the store mutex opens it again from its folder
  // (`volver_al_disco`), once the trees opened here are gone; a reopen from
  // here would find the folder still locked by them, and end the process.
  (void)db().flush();
  return PasoResumen::Completo;
}

std::expected<const ResumenVentas*, DbError> Ledger::resumen_ventas_integro() const {
  VELMORA_LEER(resumen, resumen_ventas());
  if (const ErrorCodificacion* danado = resumen->primer_danado()) {
    return std::unexpected(DbError(*danado));
  }
  return resumen;
}

std::shared_lock<std::shared_mutex> Ledger::retener_lectura_aparte() const {
  return std::shared_lock(abierto_->lectores_aparte);
}

std::uint64_t Ledger::aperturas() const {
  return abierto_->aperturas;
}

bool Ledger::resumen_al_dia() const {
  auto t = arbol(Arbol::Ventas);
  return t && memoria_->resumen.sigue(t->write_count());
}

bool Ledger::adoptar_resumen(ResumenVentas&& leido, std::uint64_t cuenta) const {
  auto t = arbol(Arbol::Ventas);
  return t && t->write_count() == cuenta && memoria_->resumen.adoptar(std::move(leido), cuenta);
}

std::expected<std::optional<Jornada>, DbError> Ledger::cargar_jornada_abierta() const {
  return cargar_jornada_abierta(Tanda());
}

std::expected<std::optional<Jornada>, DbError> Ledger::cargar_jornada_abierta(
    const Tanda& tanda) const {
  // Without shifts of its own the tanda changes nothing here: the kept open
  // shift answers (the first shift that does not decode fails the read, as
  // the walk below fails it).
  if (tanda.cambios(Arbol::Jornadas).empty()) {
    VELMORA_PROBAR(en_memoria(*this, Arbol::Jornadas, memoria_->jornadas));
    return memoria_->abierta_guardada();
  }
  // The latest start; of equal ones the first in key order.
  std::optional<Jornada> abierta;
  VELMORA_PROBAR(recorrer_con_tanda(*this, Arbol::Jornadas, memoria_->jornadas, tanda,
                                    decodificar_jornada, [&](const Jornada& j) {
                                      if (j.estado != "abierta") return;
                                      if (!abierta || jornada_antes(j, *abierta)) abierta = j;
                                    }));
  return abierta;
}

std::uint64_t Ledger::recorridos_jornada_abierta() const {
  return memoria_->recorridos_jornadas;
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
  VELMORA_PROBAR(en_memoria(*this, Arbol::Lotes, memoria_->lotes));
  return memoria_->lotes_construidos().tabla;
}

std::expected<TablaLotes, DbError> Ledger::cargar_lotes(const Tanda& tanda) const {
  if (tanda.cambios(Arbol::Lotes).empty()) return cargar_lotes();
  TablaLotes tabla;
  VELMORA_PROBAR(recorrer_con_tanda(*this, Arbol::Lotes, memoria_->lotes, tanda, decodificar_lote,
                                    [&](const Lote& lote) { tabla.agregar(lote); }));
  return tabla;
}

std::expected<TablaLotes, DbError> Ledger::cargar_lotes_de(std::span<const std::string> skus,
                                                           const Tanda& tanda) const {
  VELMORA_LEER(lotes, en_memoria(*this, Arbol::Lotes, memoria_->lotes));
  const Memoria::Lotes& guardados = memoria_->lotes_construidos();
  const Tanda::Cambios& cambios = tanda.cambios(Arbol::Lotes);
  const auto nombrado = [&skus](std::string_view sku) {
    return std::find(skus.begin(), skus.end(), sku) != skus.end();
  };
  // By key: the tanda's writes of the codes named, then the kept rows of
  // those codes that the tanda does not touch. The keys are views into the
  // tanda and the kept entries, which outlive the map.
  std::map<std::span<const std::uint8_t>, Lote, Tanda::OrdenBytes> filas;
  for (const auto& [clave, valor] : cambios) {
    if (!valor) continue;
    auto lote = decodificar_lote(*valor);
    if (!lote) return std::unexpected(DbError(std::move(lote).error()));
    if (nombrado(lote->sku)) filas.emplace(clave, std::move(*lote));
  }
  for (const std::string& sku : skus) {
    const auto it = guardados.por_sku.find(sku);
    if (it == guardados.por_sku.end()) continue;
    for (std::size_t fila : it->second) {
      const auto& e = lotes->entradas()[fila];
      if (!cambios.contains(e.clave)) filas.emplace(e.clave, *e.registro);
    }
  }
  TablaLotes tabla;
  for (const auto& [clave, lote] : filas) tabla.agregar(lote);
  return tabla;
}

std::expected<const Catalogo*, DbError> Ledger::catalogo_en_memoria() const {
  VELMORA_LEER(productos, en_memoria(*this, Arbol::Productos, memoria_->productos));
  auto& catalogo = memoria_->catalogo;
  if (!catalogo || catalogo->first != productos->generacion()) {
    std::vector<Producto> todos;
    todos.reserve(productos->entradas().size());
    for (const auto& e : productos->entradas()) {
      if (!e.registro) fallo_interno("Ledger: producto sin decodificar fuera de la cuenta de errores");
      todos.push_back(*e.registro);
    }
    catalogo.emplace(productos->generacion(), Catalogo::desde_productos(std::move(todos)));
  }
  return &catalogo->second;
}

std::expected<Catalogo, DbError> Ledger::cargar_catalogo() const {
  VELMORA_LEER(catalogo, catalogo_en_memoria());
  return *catalogo;
}

std::expected<const ArbolEnMemoria<Producto>*, DbError> Ledger::productos_en_memoria() const {
  auto t = arbol(Arbol::Productos);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria_->productos.al_dia(*t));
  return &memoria_->productos;
}

std::expected<std::optional<Producto>, DbError> Ledger::cargar_producto_binario(
    std::string_view sku, const Tanda& tanda) const {
  return leer_uno_con_tanda(*this, Arbol::Productos, memoria_->productos, bytes_de(sku), tanda,
                            decodificar_producto);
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

std::expected<void, DbError> Ledger::quitar_venta(std::string_view id) const {
  Tanda tanda;
  tanda.quitar(Arbol::Ventas, bytes_de(id));
  return asentar(std::move(tanda));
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
  auto lote =
      leer_uno_con_tanda(*this, Arbol::Lotes, memoria_->lotes, bytes_de(id), tanda, decodificar_lote);
  if (!lote) return std::unexpected(std::move(lote).error());
  if (!*lote) return std::unexpected(error_producto_inexistente());
  (*lote)->disponible = disponible;
  tanda.escribir(Arbol::Lotes, bytes_de(id), codificar_lote(**lote));
  return {};
}

// --- the history's blocks (historial_bloques.hpp) ----------------------------

std::expected<bool, DbError> Ledger::recorrer_historial_bloques(
    const std::function<bool(const FilaHistorial&)>& f) const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return std::unexpected(std::move(ventas).error());
  auto r = memoria_->historial.recorrer(db(), *ventas, f);
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return *r;
}

bool Ledger::historial_bloques_completo() const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return false;
  memoria_->historial.seguir(db(), *ventas);
  return memoria_->historial.completo();
}

Ledger::PasoResumen Ledger::paso_historial_bloques(std::size_t filas) const {
  auto ventas = arbol(Arbol::Ventas);
  if (!ventas) return PasoResumen::Imposible;
  switch (memoria_->historial.paso(db(), *ventas, filas)) {
    case HistorialBloques::Paso::Completo:
      return PasoResumen::Completo;
    case HistorialBloques::Paso::Sigue:
      return PasoResumen::Sigue;
    case HistorialBloques::Paso::Imposible:
      break;
  }
  return PasoResumen::Imposible;
}

std::uint64_t Ledger::bloques_historial_leidos() const {
  return memoria_->historial.bloques_leidos();
}

}  // namespace velmora
