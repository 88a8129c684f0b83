// The commands that answer from the sales summary, against the same answers
// computed the plain way (every stored value decoded whole, in the order the
// Parts give) over random shops: the history search with each filter, the
// debt search on a miss, the dashboard's open accounts and the count that
// refuses to close a shift. The shops hold ties of times and ids, open
// accounts whose lines overflow, records written straight into the engine and
// damaged values, so that the orders, the sums and the failures all compare.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "comandos/deudas.hpp"
#include "comandos/historial.hpp"
#include "comandos/jornadas.hpp"
#include "comandos/panel.hpp"
#include "db/firmas.hpp"
#include "db/generacion_deudas.hpp"
#include "estado_prueba.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/busqueda.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/deudas_dto.hpp"
#include "servicios/filas_deuda.hpp"
#include "servicios/historial.hpp"
#include "servicios/panel.hpp"
#include "servicios/periodo.hpp"
#include "ventas_aleatorias_prueba.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora {
namespace {

using prueba::EntradaVenta;

constexpr std::int64_t kAhora = 1'700'000'050;

bool larga() {
  const char* v = std::getenv("VELMORA_PRUEBA_LARGA");
  return v != nullptr && *v != '\0' && *v != '0';
}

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

// The history search walking every decoded value in key order.
std::string historial_entero(AppState& estado, const Historial& h) {
  FiltroHistorial f = filtro_historial(h.texto, h.tipo, h.campo, h.preset, h.desde, h.hasta,
                                       h.operador, h.metodo, h.pagina);
  auto acceso = estado.base_datos->bloquear();
  auto jornadas = acceso->cargar_jornadas(Ledger::kTodos);
  if (!jornadas) return "store";
  BusquedaHistorial b(std::move(f), ventanas_de_turno(*jornadas));
  for (const EntradaVenta& e : prueba::ventas_enteras(*acceso)) {
    if (!e.venta) continue;
    if (auto r = b.agregar(*e.venta); !r) return json_de_error(r.error());
  }
  return json_de(std::expected<BusquedaHistorialDto, UIError>(std::move(b).terminar()),
                 escribir_busqueda_historial);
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

// The same four figures as the commands answer them.
std::string cuentas_de_comandos(AppState& estado) {
  const Respuesta panel = comandos::datos_panel(estado);
  if (!panel.exito) return json_de(panel);
  const auto campo = [&](const std::string& k) {
    const auto p = panel.json.find("\"" + k + "\":");
    std::string v = panel.json.substr(p + k.size() + 3);
    v = v.substr(0, v.find_first_of(",}"));
    if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  };
  const Respuesta cierre = comandos::cerrar_jornada(estado);
  std::string pendientes = "0";
  if (const auto p = cierre.json.find(" cuentas activas abiertas"); p != std::string::npos) {
    const auto a = cierre.json.rfind('"', p);
    pendientes = cierre.json.substr(a + 1, p - a - 1);
  }
  return fmt::format("{} {} {} {}", campo("cuentasAbiertas"), campo("deudasAbiertas"),
                     campo("dineroEnLaCalleUsd"), pendientes);
}

TEST(ConsultasResumen, AnswerAsThePlainComputationOverRandomShops) {
  const RelojFijo reloj(kAhora);
  const int tiendas = larga() ? 60 : 4;
  const int escrituras = larga() ? 400 : 60;
  for (int tienda = 0; tienda < tiendas; ++tienda) {
    prueba::EstadoTemporal e(prueba::tasa("BCV", "36.5"));
    AppState& estado = e.estado;
    prueba::poner_negocio(estado);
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
    for (const Historial& h : busquedas) {
      const std::string esperada = historial_entero(estado, h);
      const std::string leida = json_de(comandos::buscar_historial(
          estado, h.texto, h.tipo, h.campo, h.preset, h.desde, h.hasta, h.operador, h.metodo,
          h.pagina));
      EXPECT_EQ(leida, esperada) << donde << " texto " << h.texto.value_or("-") << " tipo "
                                 << h.tipo.value_or("-");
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
}

}  // namespace
}  // namespace velmora
