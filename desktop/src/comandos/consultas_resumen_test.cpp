// The commands that answer from the sales summary, against the same answers
// computed the plain way (every stored value decoded whole, in the lists'
// order) over random shops: the sales and accounts lists between writes, the
// history search with each filter, the
// debt search on a miss, the dashboard's open accounts and the count that
// refuses to close a shift. The shops hold ties of times and ids, open
// accounts whose lines overflow, records written straight into the engine and
// damaged values, so that the orders, the sums and the failures all compare.
// Then shops run through the commands themselves (charges, tabs and debts,
// part payments, their corrections and voids, settlements, products without
// stock control, bakery batches, restores), checked against the same plain
// computations and against a store layer that keeps nothing in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "comandos/cuentas.hpp"
#include "comandos/deudas.hpp"
#include "comandos/historial.hpp"
#include "comandos/jornadas.hpp"
#include "comandos/panel.hpp"
#include "comandos/ventas.hpp"
#include "db/firmas.hpp"
#include "db/indices_llenado.hpp"
#include "db/generacion_deudas.hpp"
#include "db/historial_bloques.hpp"
#include "db/historial_llenado.hpp"
#include "comandos_prueba.hpp"
#include "estado_prueba.hpp"
#include "json/json_valor.hpp"
#include "larga_prueba.hpp"
#include "models/aleatorio.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/busqueda.hpp"
#include "servicios/cuentas/cuenta.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/cuentas/deudas_dto.hpp"
#include "servicios/cuentas/filas_deuda.hpp"
#include "servicios/historial/historial.hpp"
#include "servicios/panel/panel.hpp"
#include "servicios/comun/periodo.hpp"
#include "servicios/venta/ticket.hpp"
#include "ventas_aleatorias_prueba.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora {
namespace {

using prueba::EntradaVenta;
using prueba::larga;

constexpr std::int64_t kAhora = 1'700'000'050;

std::string json_de(const Respuesta& r) { return (r.exito ? "ok " : "error ") + r.json; }

template <class T, class Escribir>
std::string json_de(std::expected<T, UIError> r, Escribir&& escribir) {
  return json_de(responder(convertir_resultado(std::move(r)), escribir));
}

std::string json_de_error(UIError e) {
  return json_de(std::expected<int, UIError>(std::unexpected(std::move(e))),
                 [](EscritorJson&, int) {});
}

struct Historial {
  std::optional<std::string> texto = {};
  std::optional<std::string> tipo = {};
  std::optional<std::string> campo = {};
  std::optional<std::string> preset = {};
  std::optional<std::int64_t> desde = {};
  std::optional<std::int64_t> hasta = {};
  std::optional<std::string> operador = {};
  std::optional<std::string> metodo = {};
  std::optional<std::uint32_t> pagina = {};
};

// What a search's reading answers instead of the page, when it cannot give one.
using Otra = std::optional<std::string>;

// The history search `h` with its page found by `buscar`, which feeds the
// search from one of the store's readings (nothing else to answer when the
// search is done); "store" when the shifts cannot be read.
template <class Buscar>
std::string historial_con(AppState& estado, const Historial& h, Buscar&& buscar) {
  FiltroHistorial f = filtro_historial(h.texto, h.tipo, h.campo, h.preset, h.desde, h.hasta,
                                       h.operador, h.metodo, h.pagina);
  auto acceso = estado.base_datos->bloquear();
  auto jornadas = acceso->cargar_jornadas(Ledger::kTodos);
  if (!jornadas) return "store";
  BusquedaHistorial b(std::move(f), ventanas_de_turno(*jornadas));
  if (Otra otra = buscar(*acceso, b)) return *std::move(otra);
  return json_de(std::expected<BusquedaHistorialDto, UIError>(std::move(b).terminar()),
                 escribir_busqueda_historial);
}

// The history search walking every decoded value in key order.
std::string historial_entero(AppState& estado, const Historial& h) {
  return historial_con(estado, h, [](Ledger& ledger, BusquedaHistorial& b) -> Otra {
    for (const EntradaVenta& e : prueba::ventas_enteras(ledger)) {
      if (!e.venta) continue;
      if (auto r = b.agregar(*e.venta); !r) return json_de_error(r.error());
    }
    return std::nullopt;
  });
}

// The same over the sales summary with its page found by the walk of the
// time order whenever more rows match than one in eight (as on a large store).
std::string historial_por_tiempo(AppState& estado, const Historial& h) {
  return historial_con(estado, h, [](Ledger& ledger, BusquedaHistorial& b) -> Otra {
    auto resumen = ledger.resumen_ventas();
    if (!resumen) return "store";
    if (auto r = b.buscar_en(**resumen, /*marcas_maximas=*/0); !r) return json_de_error(r.error());
    return std::nullopt;
  });
}

// The same over the history's blocks; "incompletos" when they are not
// complete.
std::string historial_en_bloques(AppState& estado, const Historial& h) {
  return historial_con(estado, h, [](Ledger& ledger, BusquedaHistorial& b) -> Otra {
    auto r = b.buscar_en_bloques(ledger);
    if (!r) return json_de_error(r.error());
    if (!*r) return "incompletos";
    return std::nullopt;
  });
}

// The history's blocks filled whole, and then exactly the sales' rows.
::testing::AssertionResult bloques_llenos(AppState& estado, std::size_t filas_por_paso) {
  if (llenar_historial_bloques(*estado.base_datos, filas_por_paso) != Ledger::PasoResumen::Completo) {
    return ::testing::AssertionFailure() << "the blocks' fill did not end";
  }
  auto acceso = estado.base_datos->bloquear();
  auto ventas = acceso->arbol(Arbol::Ventas);
  auto bloques = acceso->db().open_tree(kArbolHistorial);
  if (!ventas || !bloques || !historial_igual_a_ventas(*bloques, *ventas)) {
    return ::testing::AssertionFailure() << "the blocks are not the sales' rows";
  }
  return ::testing::AssertionSuccess();
}

// Whether the history's blocks are complete; when they are, they must be
// exactly the sales' rows.
bool bloques_completos(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  if (!acceso->historial_bloques_completo()) return false;
  auto ventas = acceso->arbol(Arbol::Ventas);
  auto bloques = acceso->db().open_tree(kArbolHistorial);
  EXPECT_TRUE(ventas && bloques && historial_igual_a_ventas(*bloques, *ventas));
  return true;
}

// A search with filters drawn at random among those that find something in
// the random shops and some that find nothing.
Historial historial_al_azar(prueba::VentasAleatorias& g) {
  static const char* const textos[] = {"jose", "V1", "ana", "a", "v-1", "AB0", "ñandú",
                                       "  Taller  ", "zz", "1", "JOSÉ pérez"};
  static const char* const tipos[] = {"todo", "directa", "cuenta", "cuenta_abierta",
                                      "cuenta_liquidada", "liquidacion", "saldo", "abono",
                                      "deuda", "otro"};
  static const char* const campos[] = {"liquidacion", "apertura"};
  static const char* const presets[] = {"rango", "rango", "fecha", "hoy", "semana", "x"};
  static const std::int64_t desdes[] = {-10, 0, 100, 150, 200, 1'700'000'000};
  static const std::int64_t hastas[] = {0, 100, 200, 250, 1'700'000'000};
  static const char* const operadores[] = {"Ana", "José", "Luis", " Ana ", "nadie"};
  static const char* const metodos[] = {"ZELLE", "EFECTIVO", "efectivo"};
  static const std::uint32_t paginas[] = {0, 1, 2, 2, 3, 250};
  Historial h;
  if (g.uno_en(2)) h.texto = g.de(textos);
  if (g.uno_en(2)) h.tipo = g.de(tipos);
  if (g.uno_en(2)) h.campo = g.de(campos);
  if (g.uno_en(2)) h.preset = g.de(presets);
  if (g.uno_en(2)) h.desde = g.de(desdes);
  if (g.uno_en(2)) h.hasta = g.de(hastas);
  if (g.uno_en(4)) h.operador = g.de(operadores);
  if (g.uno_en(4)) h.metodo = g.de(metodos);
  if (g.uno_en(2)) h.pagina = g.de(paginas);
  return h;
}

std::string describir(const Historial& h) {
  return fmt::format("texto {} tipo {} campo {} preset {} desde {} hasta {} operador {} metodo {} "
                     "pagina {}",
                     h.texto.value_or("-"), h.tipo.value_or("-"), h.campo.value_or("-"),
                     h.preset.value_or("-"), h.desde ? std::to_string(*h.desde) : "-",
                     h.hasta ? std::to_string(*h.hasta) : "-", h.operador.value_or("-"),
                     h.metodo.value_or("-"), h.pagina ? std::to_string(*h.pagina) : "-");
}

// The history search as the command answers it.
std::string historial_de_comandos(AppState& estado, const Historial& h) {
  return json_de(comandos::buscar_historial(estado, h.texto, h.tipo, h.campo, h.preset, h.desde,
                                            h.hasta, h.operador, h.metodo, h.pagina));
}

// What else answers a history search beside the command: the blocks (when
// they are complete) or the summary's time order.
enum class Tambien { Nada, Bloques, PorTiempo };

// The history search `h` as the command answers it, and as `tambien`
// answers it, against the plain walk.
void comparar_historial(AppState& estado, const Historial& h, Tambien tambien,
                        const std::string& donde) {
  const std::string esperada = historial_entero(estado, h);
  EXPECT_EQ(historial_de_comandos(estado, h), esperada) << donde << " " << describir(h);
  if (tambien == Tambien::Bloques) {
    EXPECT_EQ(historial_en_bloques(estado, h), esperada) << donde << " " << describir(h);
  } else if (tambien == Tambien::PorTiempo) {
    EXPECT_EQ(historial_por_tiempo(estado, h), esperada) << donde << " " << describir(h);
  }
}

// The debt search from every decoded sale in the lists' order.
std::string deudas_enteras(AppState& estado, const std::optional<std::string>& texto,
                           const std::optional<std::string>& situacion,
                           const std::optional<std::string>& campo,
                           const std::optional<std::string>& preset) {
  auto acceso = estado.base_datos->bloquear();
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(*acceso);
  if (const ErrorCodificacion* d = prueba::primer_danado(enteras)) {
    return json_de_error(error_de_db(DbError(*d)));
  }
  std::vector<Venta> ventas;
  for (const EntradaVenta* e : prueba::en_orden_de_listas(enteras)) ventas.push_back(*e->venta);
  std::vector<FilaDeuda> filas;
  std::span<const Venta> restantes(ventas);
  while (true) {
    auto fila = siguiente_fila_deuda(restantes);
    if (!fila) return json_de_error(fila.error());
    if (!*fila) break;
    filas.push_back(std::move(**fila));
  }
  const FiltroDeudas filtro{
      .texto = normalizar_busqueda(texto.value_or(std::string())),
      .situacion = situacion.value_or(std::string()),
      .indice_tiempo = campo == "liquidacion" ? 1u : 0u,
      .periodo = rango_periodo(preset ? std::optional<std::string_view>(*preset) : std::nullopt,
                               150, 250),
  };
  std::vector<const FilaDeuda*> pasan;
  std::span<const FilaDeuda> resto(filas);
  while (const FilaDeuda* f = siguiente_deuda_filtrada(resto, filtro)) pasan.push_back(f);
  return json_de(agrupar_deudas(pasan, 1), escribir_busqueda_deudas);
}

// What the dashboard and the shift's close read of the open accounts, from
// every decoded sale: "{cuentas} {deudas} {en la calle} {pendientes}", or
// the error answered.
std::string cuentas_enteras(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(*acceso);
  if (const ErrorCodificacion* d = prueba::primer_danado(enteras)) {
    return json_de_error(error_de_db(DbError(*d)));
  }
  std::vector<PagoResumido> pagos;
  std::vector<Venta> abiertas;
  for (const EntradaVenta* e : prueba::en_orden_de_listas(enteras)) {
    if (e->venta->es_cuenta && e->venta->estado == EstadoVenta::Abierta) abiertas.push_back(*e->venta);
  }
  std::vector<std::vector<PagoResumido>> todos(abiertas.size());
  std::vector<VentaResumida> vistas;
  for (std::size_t i = 0; i < abiertas.size(); ++i) vistas.push_back(resumir_venta(abiertas[i], todos[i]));
  auto c = resumir_cuentas_abiertas(vistas);
  if (!c) return json_de_error(c.error());
  std::size_t pendientes = 0;
  for (const Venta& v : abiertas) pendientes += v.canal != "deuda" ? 1 : 0;
  return fmt::format("{} {} {} {}", c->cuentas, c->deudas, texto_decimal(c->en_la_calle_usd),
                     pendientes);
}

// The dashboard's three figures of the open accounts as the command answers
// them: "{cuentas} {deudas} {en la calle}".
std::string panel_de_comandos(AppState& estado) {
  const Respuesta panel = comandos::datos_panel(estado);
  if (!panel.exito) return json_de(panel);
  const auto campo = [&](const std::string& k) {
    const auto p = panel.json.find("\"" + k + "\":");
    std::string v = panel.json.substr(p + k.size() + 3);
    v = v.substr(0, v.find_first_of(",}"));
    if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  };
  return fmt::format("{} {} {}", campo("cuentasAbiertas"), campo("deudasAbiertas"),
                     campo("dineroEnLaCalleUsd"));
}

// The same four figures as the commands answer them (the shift is closed
// when no tab stops it).
std::string cuentas_de_comandos(AppState& estado) {
  const std::string panel = panel_de_comandos(estado);
  if (panel.starts_with("error")) return panel;
  const Respuesta cierre = comandos::cerrar_jornada(estado);
  std::string pendientes = "0";
  if (const auto p = cierre.json.find(" cuentas activas abiertas"); p != std::string::npos) {
    const auto a = cierre.json.rfind('"', p);
    pendientes = cierre.json.substr(a + 1, p - a - 1);
  }
  return panel + " " + pendientes;
}

// The first three of the four figures of `cuentas_enteras`.
std::string panel_entero(AppState& estado) {
  const std::string c = cuentas_enteras(estado);
  return c.starts_with("error") ? c : c.substr(0, c.rfind(' '));
}

// The sales list computed the plain way: the newest 2,000 of every decoded
// sale in the lists' order, open accounts left out, each ticket written anew.
std::string tickets_enteros(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(*acceso);
  if (const ErrorCodificacion* d = prueba::primer_danado(enteras)) {
    return json_de_error(error_de_db(DbError(*d)));
  }
  std::vector<TicketDto> tickets;
  std::size_t vistas = 0;
  for (const EntradaVenta* e : prueba::en_orden_de_listas(enteras)) {
    if (vistas++ >= 2000) break;
    const Venta& v = *e->venta;
    if (v.es_cuenta && v.estado == EstadoVenta::Abierta) continue;
    auto t = construir_ticket(v, v.monto_recibido_bs, v.vuelto_bs);
    if (!t) return json_de_error(t.error());
    tickets.push_back(std::move(*t));
  }
  return json_de(std::expected<std::vector<TicketDto>, UIError>(std::move(tickets)),
                 [](EscritorJson& e, const std::vector<TicketDto>& lista) {
                   e.abrir_arreglo();
                   for (const TicketDto& t : lista) serializar_ticket_dto(e, t);
                   e.cerrar_arreglo();
                 });
}

// The accounts list computed the plain way: every decoded open account in
// the lists' order, each written anew.
std::string cuentas_abiertas_enteras(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(*acceso);
  if (const ErrorCodificacion* d = prueba::primer_danado(enteras)) {
    return json_de_error(error_de_db(DbError(*d)));
  }
  std::vector<CuentaDto> cuentas;
  for (const EntradaVenta* e : prueba::en_orden_de_listas(enteras)) {
    const Venta& v = *e->venta;
    if (!v.es_cuenta || v.estado != EstadoVenta::Abierta) continue;
    auto c = construir_cuenta(v);
    if (!c) return json_de_error(c.error());
    cuentas.push_back(std::move(*c));
  }
  return json_de(std::expected<std::vector<CuentaDto>, UIError>(std::move(cuentas)),
                 [](EscritorJson& e, const std::vector<CuentaDto>& lista) {
                   e.abrir_arreglo();
                   for (const CuentaDto& c : lista) serializar_cuenta_dto(e, c);
                   e.cerrar_arreglo();
                 });
}

// The two lists answered from kept texts, against the plain computation.
void comparar_textos(AppState& estado, const std::string& donde) {
  EXPECT_EQ(json_de(comandos::listar_ventas(estado)), tickets_enteros(estado)) << donde;
  EXPECT_EQ(json_de(comandos::listar_cuentas(estado)), cuentas_abiertas_enteras(estado)) << donde;
}

// The store's kept sales lists made, in steps of a random size, now and then:
// the lists answer from them while no write around the store layer drops
// them, and through the summary otherwise. Whether they answer now.
bool con_indices_a_veces(AppState& estado, prueba::VentasAleatorias& g) {
  if (g.uno_en(2)) (void)llenar_indices_ventas(*estado.base_datos, 1 + g.numero(9));
  return estado.base_datos->bloquear()->indices_completos();
}

TEST(ConsultasResumen, AnswerAsThePlainComputationOverRandomShops) {
  const RelojFijo reloj(kAhora);
  const int tiendas = larga() ? 60 : 4;
  const int escrituras = larga() ? 400 : 60;
  int con_indices = 0;
  for (int tienda = 0; tienda < tiendas; ++tienda) {
    prueba::EstadoTemporal e(prueba::tasa("BCV", "36.5"));
    AppState& estado = e.estado;
    prueba::poner_negocio(estado);
    // The history's blocks begin complete over no sale: every write through
    // the store layer keeps them so, one around it drops them.
    ASSERT_TRUE(bloques_llenos(estado, 2000));
    // Every other shop keeps about one block in memory: a search reads the
    // rest from the engine, their rows each by the other path.
    if (tienda % 2 == 1) estado.base_datos->bloquear()->presupuesto_historial(3 * 1024);
    prueba::VentasAleatorias g(1000 + static_cast<std::uint64_t>(tienda));
    const char* const cajeros[] = {"Ana", "José", "Luis"};
    for (int j = 0; j < 3; ++j) {
      Jornada turno;
      turno.id = "JOR-" + std::to_string(j);
      turno.estado = "cerrada";
      turno.inicioUnix = 50 + 100 * j;
      turno.finUnix = 140 + 100 * j;
      turno.operadorActual = cajeros[j];
      prueba::poner_jornada(estado, turno);
    }
    for (int i = 0; i < escrituras; ++i) {
      // The lists keep their texts between these calls: each compares after
      // the writes since the last one, the damaged and the around ones too.
      if (i % 15 == 14) {
        const std::string donde = fmt::format("tienda {} escritura {}", tienda, i);
        con_indices += con_indices_a_veces(estado, g) ? 1 : 0;
        comparar_textos(estado, donde);
        // The debt rows kept since the last search are taken again for the
        // records these writes did not touch.
        avanzar_generacion_deudas();
        EXPECT_EQ(json_de(comandos::buscar_deudas(estado, {}, {}, {}, {}, {}, {}, {})),
                  deudas_enteras(estado, {}, {}, {}, {}))
            << donde;
        // The blocks filled whole, in part (the writes after it between the
        // fill's steps), or left as they are; the search answers the same.
        if (g.uno_en(3)) {
          ASSERT_TRUE(bloques_llenos(estado, 1 + g.numero(40))) << donde;
        } else if (g.uno_en(2)) {
          for (std::uint64_t n = 1 + g.numero(3); n > 0; --n) {
            (void)estado.base_datos->bloquear()->paso_historial_bloques(1 + g.numero(10));
          }
        }
        const bool completos = bloques_completos(estado);
        for (const Historial& h : {Historial{}, historial_al_azar(g)}) {
          comparar_historial(estado, h, completos ? Tambien::Bloques : Tambien::Nada, donde);
        }
      }
      auto acceso = estado.base_datos->bloquear();
      if (g.uno_en(25)) {
        // Straight into the engine, around the store layer: damaged now and then.
        const Venta v = g.venta(g.id());
        const Bytes b = g.uno_en(3) ? g.danado(v) : codificar_venta(v);
        ASSERT_TRUE(acceso->arbol(Arbol::Ventas)->insert(
            v.id, std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
      } else if (g.uno_en(6)) {
        ASSERT_TRUE(acceso->quitar_venta(g.id()).has_value());
      } else {
        // A sale that cannot be signed (its lines leave the decimal range) is
        // refused by the store layer.
        const Venta v = g.venta(g.id());
        ASSERT_EQ(acceso->guardar_venta(v).has_value(), calcular_firma_venta(v).has_value());
      }
    }
    const std::string donde = "tienda " + std::to_string(tienda);
    con_indices += con_indices_a_veces(estado, g) ? 1 : 0;
    comparar_textos(estado, donde);

    const Historial busquedas[] = {
        {},
        {.texto = "jose"},
        {.texto = "V1"},
        {.texto = "ana"},
        {.tipo = "deuda"},
        {.tipo = "cuenta"},
        {.tipo = "abono"},
        {.texto = "perez", .tipo = "liquidacion"},
        {.campo = "liquidacion", .preset = "rango", .desde = 150, .hasta = 250},
        {.preset = "rango", .desde = 100},
        {.operador = "José"},
        {.metodo = "ZELLE"},
        {.pagina = 2},
    };
    std::vector<Historial> todas(std::begin(busquedas), std::end(busquedas));
    for (int k = 0; k < (larga() ? 200 : 40); ++k) todas.push_back(historial_al_azar(g));
    // As the writes left the blocks (complete or not), then filled whole.
    for (bool llenos : {false, true}) {
      if (llenos) {
        ASSERT_TRUE(bloques_llenos(estado, 1 + g.numero(40))) << donde;
      }
      for (const Historial& h : todas) {
        comparar_historial(estado, h, llenos ? Tambien::Bloques : Tambien::PorTiempo, donde);
      }
    }


    struct Deudas {
      std::optional<std::string> texto = {};
      std::optional<std::string> situacion = {};
      std::optional<std::string> campo = {};
      std::optional<std::string> preset = {};
    };
    const Deudas deudas[] = {
        {}, {.texto = "jose"}, {.situacion = "abierta"}, {.campo = "liquidacion", .preset = "rango"},
    };
    for (const Deudas& d : deudas) {
      avanzar_generacion_deudas();  // a miss: the rows are built again
      const std::string esperada = deudas_enteras(estado, d.texto, d.situacion, d.campo, d.preset);
      const std::string leida = json_de(comandos::buscar_deudas(
          estado, d.texto, d.situacion, d.campo, d.preset,
          d.preset ? std::optional<std::int64_t>(150) : std::nullopt,
          d.preset ? std::optional<std::int64_t>(250) : std::nullopt, std::nullopt));
      EXPECT_EQ(leida, esperada) << donde;
    }

    EXPECT_EQ(cuentas_de_comandos(estado), cuentas_enteras(estado)) << donde;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(con_indices, 2);
}

// --- a shop run through the commands -----------------------------------------

constexpr std::int64_t kApertura = 1'700'000'100;
constexpr std::uint16_t kBar = 6;  // weighed and perishable goods, customer accounts

std::string texto_json(const std::string& json, std::string_view clave) {
  auto v = leer_json(json);
  const JsonValor* m = v ? v->buscar(clave) : nullptr;
  return m == nullptr ? std::string() : m->como_texto();
}

std::string comillas(std::string_view t) { return "\"" + std::string(t) + "\""; }

// A shop the till, the accounts and the owner run through the commands as the
// page calls them: charges of products with and without stock control (some
// refused for want of stock, some paid over with change), accounts and debts
// with consumptions added and taken back, part payments and their
// corrections, settlements (an over-paid one leaves a credit balance), voids
// of anything stored (a part payment is refused while its account is open),
// stock bought, bread baked in batches, backups made and restored, and the
// clock moving on. Every
// write goes the commands' own way, so what the store layer keeps current
// must follow each of them.
class TiendaPorComandos {
 public:
  explicit TiendaPorComandos(std::uint64_t semilla)
      : g_(semilla), aleatorio_(semilla), c_(prueba::tasa("BCV", "36.5")) {
    prueba::poner_negocio(*c_.estado, "Bar", kBar);
    prueba::poner_turno(*c_.estado);
    Producto ron = prueba::producto("RON", "12");
    ron.precio_usd = *Decimal::parsear("1.50");
    prueba::poner_producto(*c_.estado, ron);
    Producto queso = prueba::producto("QUESO", "5", kCapacidadPesable);
    queso.precio_usd = *Decimal::parsear("2");
    prueba::poner_producto(*c_.estado, queso);
    // Sold without stock control: never refused for want of it.
    Producto hielo = prueba::producto("HIELO", "0");
    hielo.precio_usd = *Decimal::parsear("0.75");
    hielo.sin_stock = true;
    prueba::poner_producto(*c_.estado, hielo);
    // Sold from its batches, oldest expiry first.
    prueba::poner_producto(*c_.estado,
                           prueba::producto("PAN", "0", kCapacidadUnidad | kCapacidadPerecedero));
  }

  AppState& estado() { return *c_.estado; }

  void paso() {
    ahora_ += static_cast<std::int64_t>(g_.numero(400));
    reloj_.fijar(ahora_);
    switch (g_.numero(17)) {
      case 0: case 1: case 2: cobrar(); break;
      case 3: case 4: abrir(); break;
      case 5: case 6: case 7: consumir(); break;
      case 8: quitar_consumo(); break;
      case 9: abonar(); break;
      case 10: corregir(); break;
      case 11: case 12: liquidar(); break;
      case 13: anular(); break;
      case 14: if (g_.uno_en(2)) convertir(); else comprar(); break;
      case 15: hornear(); break;
      default: respaldar_o_restaurar(); break;
    }
  }

  // What the page reads, answered with what the store layer keeps in memory
  // and then by a store layer over the same store that keeps nothing yet
  // (every tree read again).
  void comparar_con_memoria_fria(const std::string& donde) {
    const auto leer = [&] {
      std::vector<std::string> r;
      for (const char* nombre : {"listar_ventas", "listar_cuentas", "listar_productos",
                                 "listar_lotes", "obtener_jornada_actual", "datos_panel",
                                 "buscar_historial", "buscar_deudas"}) {
        r.push_back(json_de(c_.llamar(nombre)));
      }
      return r;
    };
    const std::vector<std::string> en_memoria = leer();
    const Ledger guardado = [&] {
      auto acceso = c_.estado->base_datos->bloquear();
      Ledger actual = *acceso;
      Ledger frio(acceso->db());
      frio.usar_textos(actual.escritores_textos());
      *acceso = std::move(frio);
      return actual;
    }();
    const std::vector<std::string> frio = leer();
    *c_.estado->base_datos->bloquear() = guardado;
    EXPECT_EQ(en_memoria, frio) << donde;
  }

  // How many calls of each kind succeeded.
  std::map<std::string, int> hechos;

 private:
  bool llamar(const std::string& tipo, std::string_view nombre, const std::string& argumentos,
              std::string* json = nullptr) {
    const Respuesta r = c_.llamar(nombre, argumentos);
    if (r.exito) ++hechos[tipo];
    if (json != nullptr) *json = r.json;
    return r.exito;
  }

  std::string items() {
    static const char* const skus[] = {"RON", "HIELO", "QUESO", "PAN"};
    static const char* const cantidades[] = {"1", "2", "0.350", "3"};
    std::string s = "[";
    const std::uint64_t n = 1 + g_.numero(3);
    for (std::uint64_t i = 0; i < n; ++i) {
      s += fmt::format(R"({}{{"sku":"{}","cantidad":"{}"}})", i == 0 ? "" : ",", g_.de(skus),
                       g_.de(cantidades));
    }
    return s + "]";
  }

  // Bolívars that pay `total` exactly, or over by 10 (change is due).
  std::string recibido(const std::string& total_bs) {
    if (total_bs.empty() || g_.uno_en(2)) return total_bs;
    return texto_decimal(*Decimal::parsear(total_bs)->sumar(*Decimal::parsear("10")));
  }

  void cobrar() {
    const std::string lista = items();
    std::string previa;
    if (!llamar("previa", "previsualizar_cobro", R"({"items":)" + lista + "}", &previa)) return;
    llamar("cobro", "registrar_venta",
           fmt::format(R"({{"items":{},"montoRecibidoBs":"{}"}})", lista,
                       recibido(texto_json(previa, "totalBs"))));
  }

  void abrir() {
    static const char* const etiquetas[] = {"Mesa 1", "José Pérez", "Ñandú", "Taller Norte"};
    static const char* const clientes[] = {"Ana", "JOSÉ", "Luis"};
    std::string argumentos = R"({"etiqueta":)" + comillas(g_.de(etiquetas));
    if (g_.uno_en(3)) argumentos += R"(,"tipo":"deuda")";
    if (g_.uno_en(2)) argumentos += R"(,"cliente":)" + comillas(g_.de(clientes));
    llamar("cuenta", "abrir_cuenta", argumentos + "}");
  }

  // An open account's id and its reply in the accounts' list, or none.
  std::optional<JsonValor> una_cuenta() {
    auto lista = leer_json(c_.ok("listar_cuentas"));
    if (!lista || lista->elementos().empty()) return std::nullopt;
    const auto& todas = lista->elementos();
    return todas[g_.numero(todas.size())];
  }

  static std::string id_de(const JsonValor& cuenta) {
    return R"("ventaId":)" + comillas(cuenta.buscar("ventaId")->como_texto());
  }

  void consumir() {
    static const char* const skus[] = {"RON", "HIELO", "QUESO"};
    static const char* const cantidades[] = {"1", "2", "0.500"};
    if (auto cuenta = una_cuenta()) {
      llamar("consumo", "agregar_consumo",
             fmt::format(R"({{{},"sku":"{}","cantidad":"{}"}})", id_de(*cuenta), g_.de(skus),
                         g_.de(cantidades)));
    }
  }

  void quitar_consumo() {
    auto cuenta = una_cuenta();
    if (!cuenta) return;
    const auto& consumos = cuenta->buscar("consumos")->elementos();
    if (consumos.empty()) return;
    const JsonValor& consumo = consumos[g_.numero(consumos.size())];
    llamar("consumo quitado", "eliminar_consumo",
           fmt::format(R"({{{},"consumoId":{}}})", id_de(*cuenta),
                       comillas(consumo.buscar("id")->como_texto())));
  }

  void abonar() {
    if (auto cuenta = una_cuenta()) {
      llamar("abono", "abonar_cuenta",
             fmt::format(R"({{{},"montoUsd":{}}})", id_de(*cuenta), 1 + g_.numero(3)));
    }
  }

  void corregir() {
    if (auto cuenta = una_cuenta()) {
      llamar("abono corregido", "editar_abono_cuenta",
             fmt::format(R"({{{},"nuevoAbonoUsd":{}}})", id_de(*cuenta), g_.numero(4)));
    }
  }

  void liquidar() {
    if (auto cuenta = una_cuenta()) liquidar(*cuenta);
  }

  void liquidar(const JsonValor& cuenta) {
    std::string previa;
    if (!llamar("previa", "previsualizar_cierre_cuenta", "{" + id_de(cuenta) + "}", &previa)) {
      return;
    }
    llamar("liquidacion", "cerrar_cuenta",
           fmt::format(R"({{{},"montoRecibidoBs":"{}"}})", id_de(cuenta),
                       recibido(texto_json(previa, "totalBs"))));
  }

  void convertir() {
    if (auto cuenta = una_cuenta()) {
      llamar("deuda", "convertir_cuenta_a_deuda", "{" + id_de(*cuenta) + R"(,"cliente":"Luis"})");
    }
  }

  // Any stored record, a part payment one time in two.
  void anular() {
    std::vector<std::string> ids;
    std::vector<std::string> abonos;
    {
      auto acceso = c_.estado->base_datos->bloquear();
      for (const prueba::EntradaVenta& e : prueba::ventas_enteras(*acceso)) {
        ids.push_back(e.clave);
        if (e.venta && e.venta->canal == kCanalAbono) abonos.push_back(e.clave);
      }
    }
    const std::vector<std::string>& de = !abonos.empty() && g_.uno_en(2) ? abonos : ids;
    if (de.empty()) return;
    const std::string id = de[g_.numero(de.size())];
    const bool abono = std::find(abonos.begin(), abonos.end(), id) != abonos.end();
    llamar(abono ? "abono anulado" : "anulacion", "eliminar_venta",
           R"({"ventaId":)" + comillas(id) + "}");
  }

  void comprar() { llamar("compra", "compra_stock", R"({"sku":"RON","cantidad":"6"})"); }

  void hornear() {
    llamar("lote", "crear_lote",
           fmt::format(R"({{"sku":"PAN","cantidad":"{}","caduceUnix":{}}})", 2 + g_.numero(4),
                       ahora_ + 3600 * static_cast<std::int64_t>(1 + g_.numero(48))));
  }

  // A backup now and then; else the day's end: every tab settled, the shift
  // closed, the last backup restored (its shift is open again).
  void respaldar_o_restaurar() {
    if (!respaldado_ || g_.uno_en(2)) {
      respaldado_ = llamar("respaldo", "crear_respaldo", "{}") || respaldado_;
      return;
    }
    auto lista = leer_json(c_.ok("listar_cuentas"));
    for (const JsonValor& cuenta : lista->elementos()) {
      if (cuenta.buscar("tipo")->como_texto() != "deuda") liquidar(cuenta);
    }
    if (!llamar("cierre", "cerrar_jornada", "{}")) return;
    llamar("restauracion", "restaurar_desde_respaldo", "{}");
    if (!prueba::turno_abierto(*c_.estado)) prueba::poner_turno(*c_.estado);
  }

  prueba::VentasAleatorias g_;
  std::int64_t ahora_ = kApertura;
  RelojFijo reloj_{kApertura};
  AleatorioFijo aleatorio_;
  prueba::Comandos c_;
  bool respaldado_ = false;
};

// The sales lists the store layer reads through the summary, against every
// value decoded whole.
void comparar_listas(AppState& estado, const std::string& donde) {
  auto acceso = estado.base_datos->bloquear();
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(*acceso);
  ASSERT_EQ(prueba::primer_danado(enteras), nullptr) << donde;
  const auto bytes = [](const std::expected<std::vector<Venta>, DbError>& ventas) {
    std::vector<Bytes> b;
    if (!ventas) {
      const std::string error = texto_db_error(ventas.error());
      return std::vector<Bytes>{Bytes(error.begin(), error.end())};
    }
    for (const Venta& v : *ventas) b.push_back(codificar_venta(v));
    return b;
  };
  std::vector<Venta> todas;
  std::vector<Venta> abiertas;
  for (const EntradaVenta* e : prueba::en_orden_de_listas(enteras)) {
    todas.push_back(*e->venta);
    if (e->venta->es_cuenta && e->venta->estado == EstadoVenta::Abierta) {
      abiertas.push_back(*e->venta);
    }
  }
  EXPECT_EQ(bytes(acceso->cargar_ventas(Ledger::kTodos)), bytes(todas)) << donde;
  std::vector<Venta> primeras(todas.begin(), todas.begin() + std::min<std::size_t>(todas.size(), 5));
  EXPECT_EQ(bytes(acceso->cargar_ventas(5)), bytes(primeras)) << donde;
  EXPECT_EQ(bytes(acceso->cargar_cuentas_abiertas()), bytes(abiertas)) << donde;
}

TEST(ConsultasResumen, AnswerAsThePlainComputationOverShopsRunThroughTheCommands) {
  const int tiendas = larga() ? 20 : 2;
  const int pasos = larga() ? 600 : 80;
  std::map<std::string, int> hechos;
  int con_indices = 0;
  for (int n = 0; n < tiendas; ++n) {
    TiendaPorComandos tienda(7000 + static_cast<std::uint64_t>(n));
    AppState& estado = tienda.estado();
    prueba::VentasAleatorias g(7100 + static_cast<std::uint64_t>(n));
    for (int paso = 1; paso <= pasos; ++paso) {
      tienda.paso();
      if (paso % 20 != 0) continue;
      const std::string donde = fmt::format("tienda {} paso {}", n, paso);
      con_indices += con_indices_a_veces(estado, g) ? 1 : 0;
      comparar_listas(estado, donde);
      comparar_textos(estado, donde);
      const Historial busquedas[] = {
          {},
          {.texto = "jose"},
          {.tipo = "abono"},
          {.tipo = "cuenta"},
          {.tipo = "deuda"},
          {.tipo = "liquidacion"},
          {.operador = "Ana"},
          {.preset = "hoy"},
          {.pagina = 2},
      };
      // The history's blocks now and then filled (a restore drops them, and
      // its command fills them again).
      if (paso % 40 == 0) {
        ASSERT_TRUE(bloques_llenos(estado, 7)) << donde;
      }
      const bool completos = bloques_completos(estado);
      for (const Historial& h : busquedas) {
        comparar_historial(estado, h, completos ? Tambien::Bloques : Tambien::Nada, donde);
      }
      // Kept rows first (the debt search's own cache), then built again.
      for (bool fallo : {false, true}) {
        if (fallo) avanzar_generacion_deudas();
        EXPECT_EQ(json_de(comandos::buscar_deudas(estado, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt)),
                  deudas_enteras(estado, std::nullopt, std::nullopt, std::nullopt, std::nullopt))
            << donde;
      }
      EXPECT_EQ(panel_de_comandos(estado), panel_entero(estado)) << donde;
      tienda.comparar_con_memoria_fria(donde);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(cuentas_de_comandos(estado), cuentas_enteras(estado)) << "tienda " << n;
    for (const auto& [tipo, veces] : tienda.hechos) hechos[tipo] += veces;
  }
  EXPECT_GT(con_indices, 0);
  // The shops did what they are for.
  for (const char* tipo : {"cobro", "lote", "consumo", "consumo quitado", "abono", "abono corregido",
                           "liquidacion", "abono anulado", "anulacion", "restauracion"}) {
    EXPECT_GT(hechos[tipo], 0) << tipo;
  }
}

}  // namespace
}  // namespace velmora
