#include "comandos/preparacion.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "almacen_prueba.hpp"
#include "comandos/cuentas.hpp"
#include "comandos/deudas.hpp"
#include "comandos/panel.hpp"
#include "comandos/ventas.hpp"
#include "db/base_datos.hpp"
#include "db/firmas.hpp"
#include "db/indices_llenado.hpp"
#include "db/indices_ventas.hpp"
#include "indices_prueba.hpp"
#include "negocio_prueba.hpp"
#include "servicios/cuentas/cuenta.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "servicios/venta/ticket.hpp"
#include "ventas_aleatorias_prueba.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora {
namespace {

// `n` random sales of seed `semilla` stored in `almacen` (those that can be
// signed and that `toma` takes), and the store closed.
template <class Toma>
::testing::AssertionResult guardar_al_azar(prueba::AlmacenTemporal& almacen,
                                           std::uint64_t semilla, int n, Toma toma) {
  prueba::VentasAleatorias g(semilla);
  for (int i = 0; i < n; ++i) {
    Venta v = g.venta("v" + std::to_string(i));
    if (!calcular_firma_venta(v) || !toma(v)) continue;
    if (!almacen.ledger().guardar_venta(std::move(v))) {
      return ::testing::AssertionFailure() << "sale v" << i << " was not stored";
    }
  }
  almacen.cerrar();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult guardar_al_azar(prueba::AlmacenTemporal& almacen,
                                           std::uint64_t semilla, int n) {
  return guardar_al_azar(almacen, semilla, n, [](const Venta&) { return true; });
}

// The store in `almacen` opened as the program opens it at a start, or none.
std::shared_ptr<BaseDatos> arrancar(const prueba::AlmacenTemporal& almacen) {
  auto ledger = Ledger::abrir(almacen.carpeta());
  if (!ledger) return nullptr;
  return base_datos_del_programa(std::move(*ledger));
}

// The preparation at a start fills the store's copy of the sales summary
// when it had to read every sale; the next start's first list then reads no
// sale, prepared or not.
TEST(PreparacionConsultas, FillsTheSummarysCopyForTheNextStart) {
  prueba::AlmacenTemporal almacen;
  ASSERT_TRUE(guardar_al_azar(almacen, 29, 80));
  const bool preparadas[] = {true, false, true};
  for (std::size_t inicio = 0; inicio < std::size(preparadas); ++inicio) {
    const bool preparada = preparadas[inicio];
    SCOPED_TRACE(preparada ? "prepared" : "first call");
    AppState estado;
    estado.base_datos = arrancar(almacen);
    ASSERT_NE(estado.base_datos, nullptr);
    if (preparada) comandos::preparar_consultas(estado);
    // Answered or refused (these random sales are no shop), it reads the summary.
    (void)comandos::listar_ventas(estado);
    const auto acceso = estado.base_datos->bloquear();
    EXPECT_TRUE(acceso->resumen_guardado_completo());
    auto resumen = acceso->resumen_ventas();
    ASSERT_TRUE(resumen.has_value());
    // Only the very first start read the sales.
    EXPECT_EQ((*resumen)->lecturas_completas(), inicio == 0 ? 1u : 0u);
    auto ventas = acceso->arbol(Arbol::Ventas);
    ResumenVentas entero;
    ASSERT_TRUE(ventas && entero.al_dia(*ventas));
    EXPECT_EQ(prueba::volcar_resumen(**resumen), prueba::volcar_resumen(entero));
  }
}

// Once a start has made the store's kept lists, every later start's
// preparation and first lists read them and nothing else: the summary is not
// loaded, and each list reads its own rows once (what it shows).
TEST(PreparacionConsultas, ALaterStartReadsTheKeptListsAndNoSummary) {
  prueba::AlmacenTemporal almacen;
  ASSERT_TRUE(guardar_al_azar(almacen, 31, 60));
  for (int inicio = 0; inicio < 3; ++inicio) {
    SCOPED_TRACE(inicio);
    AppState estado;
    estado.base_datos = arrancar(almacen);
    ASSERT_NE(estado.base_datos, nullptr);
    comandos::preparar_consultas(estado);
    (void)comandos::listar_ventas(estado);
    (void)comandos::listar_cuentas(estado);
    (void)comandos::datos_panel(estado);
    const auto acceso = estado.base_datos->bloquear();
    ASSERT_TRUE(acceso->indices_completos());
    EXPECT_EQ(prueba::indices_distintos(*acceso), "");
    if (inicio == 0) continue;
    EXPECT_FALSE(acceso->resumen_al_dia());
    // The preparation's three lists and the three calls after it, each at
    // most the rows of its list and one more.
    const std::uint64_t filas = prueba::entradas_de(*acceso, kArbolVentasPorFecha) +
                                prueba::entradas_de(*acceso, kArbolCuentasAbiertas) +
                                prueba::entradas_de(*acceso, kArbolDeudas);
    EXPECT_LE(acceso->entradas_leidas_indices(), 3 * filas + 12);
  }
}

// The lists' texts are written with their sales and kept by the store: a
// reopened store's first sales and accounts lists decode no sale, and answer
// byte for byte what a store without kept lists answers.
TEST(PreparacionConsultas, AReopenedStoresFirstListsDecodeNoSale) {
  prueba::AlmacenTemporal almacen;
  // Only records the page's writers take (these random ones may not be).
  ASSERT_TRUE(guardar_al_azar(almacen, 37, 80, [](const Venta& v) {
    return v.es_cuenta && v.estado == EstadoVenta::Abierta
               ? construir_cuenta(v).has_value()
               : construir_ticket(v, v.monto_recibido_bs, v.vuelto_bs).has_value();
  }));
  const auto listas = [](AppState& estado) {
    const auto texto = [](const Respuesta& r) { return (r.exito ? "ok " : "error ") + r.json; };
    return std::pair{texto(comandos::listar_ventas(estado)), texto(comandos::listar_cuentas(estado))};
  };
  std::pair<std::string, std::string> sin_indices;
  {
    // A store layer without writers: the lists read through the summary.
    auto ledger = Ledger::abrir(almacen.carpeta());
    ASSERT_TRUE(ledger.has_value());
    AppState estado;
    estado.base_datos = std::make_shared<BaseDatos>(std::move(*ledger));
    prueba::poner_negocio(estado);
    ASSERT_FALSE(estado.base_datos->bloquear()->indices_completos());
    sin_indices = listas(estado);
  }
  for (int inicio = 0; inicio < 2; ++inicio) {
    SCOPED_TRACE(inicio);
    AppState estado;
    estado.base_datos = arrancar(almacen);
    ASSERT_NE(estado.base_datos, nullptr);
    if (inicio == 0) {
      ASSERT_EQ(llenar_indices_ventas(*estado.base_datos), Ledger::PasoResumen::Completo);
      continue;
    }
    EXPECT_EQ(listas(estado), sin_indices);
    EXPECT_EQ(sin_indices.first.rfind("ok [{", 0), 0u) << sin_indices.first.substr(0, 200);
    const auto acceso = estado.base_datos->bloquear();
    EXPECT_EQ(acceso->ventas_leidas_listas(), 0u);
    EXPECT_GT(acceso->textos_leidos_indices(), 0u);
    EXPECT_EQ(prueba::indices_distintos(*acceso), "");
  }
}

}  // namespace
}  // namespace velmora
