// The commands that answer from the sales summary, against the same answers
// computed the plain way (every stored value decoded whole, in the lists'
// order) over random shops: the sales and accounts lists between writes, the
// history search with each filter, the
// debt search on a miss, the dashboard's open accounts and the count that
// refuses to close a shift. The shops hold ties of times and ids, open
// accounts whose lines overflow, records written straight into the engine and
// damaged values, so that the orders, the sums and the failures all compare.
// The shops run through the commands themselves are checked in
// consultas_resumen_comandos_test.cpp.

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
#include "consultas_resumen_prueba.hpp"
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
using namespace prueba::consultas;

constexpr std::int64_t kAhora = 1'700'000'050;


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

}  // namespace
}  // namespace velmora
