#pragma once
// The plain computations the summary-backed commands are checked against:
// each list, search and count computed by decoding every stored value whole,
// in the lists' order, beside the same answers taken from the commands, and
// the comparisons of the two over a shop. Test code only.
//
// Thread safety: functions of the caller's state, used from its thread.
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

namespace velmora::prueba::consultas {

using prueba::EntradaVenta;
using prueba::larga;

inline std::string json_de(const Respuesta& r) { return (r.exito ? "ok " : "error ") + r.json; }

template <class T, class Escribir>
std::string json_de(std::expected<T, UIError> r, Escribir&& escribir) {
  return json_de(responder(convertir_resultado(std::move(r)), escribir));
}

inline std::string json_de_error(UIError e) {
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
inline std::string historial_entero(AppState& estado, const Historial& h) {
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
inline std::string historial_por_tiempo(AppState& estado, const Historial& h) {
  return historial_con(estado, h, [](Ledger& ledger, BusquedaHistorial& b) -> Otra {
    auto resumen = ledger.resumen_ventas();
    if (!resumen) return "store";
    if (auto r = b.buscar_en(**resumen, /*marcas_maximas=*/0); !r) return json_de_error(r.error());
    return std::nullopt;
  });
}

// The same over the history's blocks; "incompletos" when they are not
// complete.
inline std::string historial_en_bloques(AppState& estado, const Historial& h) {
  return historial_con(estado, h, [](Ledger& ledger, BusquedaHistorial& b) -> Otra {
    auto r = b.buscar_en_bloques(ledger);
    if (!r) return json_de_error(r.error());
    if (!*r) return "incompletos";
    return std::nullopt;
  });
}

// The history's blocks filled whole, and then exactly the sales' rows.
inline ::testing::AssertionResult bloques_llenos(AppState& estado, std::size_t filas_por_paso) {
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
inline bool bloques_completos(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  if (!acceso->historial_bloques_completo()) return false;
  auto ventas = acceso->arbol(Arbol::Ventas);
  auto bloques = acceso->db().open_tree(kArbolHistorial);
  EXPECT_TRUE(ventas && bloques && historial_igual_a_ventas(*bloques, *ventas));
  return true;
}

// A search with filters drawn at random among those that find something in
// the random shops and some that find nothing.
inline Historial historial_al_azar(prueba::VentasAleatorias& g) {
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

inline std::string describir(const Historial& h) {
  return fmt::format("texto {} tipo {} campo {} preset {} desde {} hasta {} operador {} metodo {} "
                     "pagina {}",
                     h.texto.value_or("-"), h.tipo.value_or("-"), h.campo.value_or("-"),
                     h.preset.value_or("-"), h.desde ? std::to_string(*h.desde) : "-",
                     h.hasta ? std::to_string(*h.hasta) : "-", h.operador.value_or("-"),
                     h.metodo.value_or("-"), h.pagina ? std::to_string(*h.pagina) : "-");
}

// The history search as the command answers it.
inline std::string historial_de_comandos(AppState& estado, const Historial& h) {
  return json_de(comandos::buscar_historial(estado, h.texto, h.tipo, h.campo, h.preset, h.desde,
                                            h.hasta, h.operador, h.metodo, h.pagina));
}

// What else answers a history search beside the command: the blocks (when
// they are complete) or the summary's time order.
enum class Tambien { Nada, Bloques, PorTiempo };

// The history search `h` as the command answers it, and as `tambien`
// answers it, against the plain walk.
inline void comparar_historial(AppState& estado, const Historial& h, Tambien tambien,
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
inline std::string deudas_enteras(AppState& estado, const std::optional<std::string>& texto,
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
inline std::string cuentas_enteras(AppState& estado) {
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
inline std::string panel_de_comandos(AppState& estado) {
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
inline std::string cuentas_de_comandos(AppState& estado) {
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
inline std::string panel_entero(AppState& estado) {
  const std::string c = cuentas_enteras(estado);
  return c.starts_with("error") ? c : c.substr(0, c.rfind(' '));
}

// The sales list computed the plain way: the newest 2,000 of every decoded
// sale in the lists' order, open accounts left out, each ticket written anew.
inline std::string tickets_enteros(AppState& estado) {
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
inline std::string cuentas_abiertas_enteras(AppState& estado) {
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
inline void comparar_textos(AppState& estado, const std::string& donde) {
  EXPECT_EQ(json_de(comandos::listar_ventas(estado)), tickets_enteros(estado)) << donde;
  EXPECT_EQ(json_de(comandos::listar_cuentas(estado)), cuentas_abiertas_enteras(estado)) << donde;
}

// The store's kept sales lists made, in steps of a random size, now and then:
// the lists answer from them while no write around the store layer drops
// them, and through the summary otherwise. Whether they answer now.
inline bool con_indices_a_veces(AppState& estado, prueba::VentasAleatorias& g) {
  if (g.uno_en(2)) (void)llenar_indices_ventas(*estado.base_datos, 1 + g.numero(9));
  return estado.base_datos->bloquear()->indices_completos();
}
}  // namespace velmora::prueba::consultas
