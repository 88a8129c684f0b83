#include "db/resumen_guardado.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "almacen_prueba.hpp"
#include "db/base_datos.hpp"
#include "db/firmas.hpp"
#include "db/ledger.hpp"
#include "db/restauracion.hpp"
#include "db/resumen_aparte.hpp"
#include "db/tanda.hpp"
#include "hex_prueba.hpp"
#include "larga_prueba.hpp"
#include "models/reloj.hpp"
#include "tienda_al_azar_prueba.hpp"
#include "ventas_aleatorias_prueba.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;
using prueba::bytes_de;
using prueba::firmable;
using prueba::poner_crudo;
using prueba::volcar_resumen;

// The summary as reading every sale gives it.
std::vector<std::string> leido_entero(const Ledger& ledger) {
  ResumenVentas r;
  auto t = ledger.arbol(Arbol::Ventas);
  EXPECT_TRUE(t.has_value());
  EXPECT_TRUE(r.al_dia(*t).has_value());
  return volcar_resumen(r);
}

// The ledger's summary, as its next use finds it.
std::vector<std::string> del_ledger(const Ledger& ledger) {
  auto r = ledger.resumen_ventas();
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return volcar_resumen(**r);
}

// The copy filled `filas` entries a step; the steps it took.
int llenar(const Ledger& ledger, std::size_t filas) {
  return prueba::llenar_con(ledger, &Ledger::paso_resumen_guardado, filas);
}

// Over the same engine, a store layer that has read nothing, as at a start:
// it loads the copy, reads no sale, and holds what reading them gives.
void carga_exacta(const Ledger& ledger, const std::string& paso) {
  const Ledger otro(ledger.db());
  ASSERT_TRUE(otro.resumen_guardado_completo()) << paso;
  EXPECT_EQ(del_ledger(otro), leido_entero(ledger)) << paso;
  const ResumenVentas& r = **otro.resumen_ventas();
  EXPECT_EQ(r.lecturas_completas(), 0u) << paso;
  EXPECT_EQ(r.cargas_guardadas(), 1u) << paso;
}

// The row of resumen_guardado.md's worked example, and back.
TEST(ResumenGuardado, TheWorkedExamplesRow) {
  const PagoResumido pago{"EFECTIVO"};
  VentaResumida v;
  v.id = "v1";
  v.estado = EstadoVenta::Cerrada;
  v.total_usd = *Decimal::desde_partes(150, false, 2);
  v.total_bs = *Decimal::desde_partes(5481, false, 2);
  v.fecha_apertura_unix = v.fecha_unix = 1'700'000'000;
  v.canal = "venta";
  v.pagos = std::span(&pago, 1);
  const Bytes fila = codificar_fila_resumen(bytes_de("v1"), v);
  EXPECT_EQ(fila, prueba::hex("00 00 01  00f1536500000000 00f1536500000000"
                              " 9600000000000000 00000000 02 00"
                              " 6915000000000000 00000000 02 00"
                              " 00000000  05000000 'venta'  01000000 08000000 'EFECTIVO'"));
  EXPECT_EQ(fila.size(), 76u);
  EXPECT_EQ(clave_fila_resumen(bytes_de("v1")), prueba::hex("01 'v1'"));
  std::vector<PagoResumido> pagos;
  const auto leida = leer_fila_resumen(bytes_de("v1"), fila, pagos);
  ASSERT_TRUE(leida && leida->venta);
  EXPECT_EQ(prueba::volcar_resumida(*leida->venta), prueba::volcar_resumida(v));
  // Cut anywhere, or with a byte more, it is not a row.
  for (std::size_t n = 0; n < fila.size(); ++n) {
    EXPECT_FALSE(leer_fila_resumen(bytes_de("v1"), std::span(fila).first(n), pagos)) << n;
  }
  Bytes larga = fila;
  larga.push_back(0);
  EXPECT_FALSE(leer_fila_resumen(bytes_de("v1"), larga, pagos));
}

// A random shop: sales saved and removed through the store layer (alone and
// in batches), written, damaged and removed around it, fills run whole or cut
// after a few steps, backups restored, the store opened again. After every
// few steps the summary is what reading every sale gives, and whenever the
// copy is complete a start over it loads exactly that, reading no sale.
TEST(ResumenGuardado, FollowsEveryWriteOfARandomShop) {
  prueba::TiendaAlAzar tienda(20261217, "-guardado.backup");
  prueba::VentasAleatorias& g = tienda.g();
  const prueba::TiendaAlAzar::Operacion operaciones[] = {
      {8, [&] { tienda.tanda(1 + g.numero(4), 3); }},
      {40, [&] { tienda.guardar(); }},
      {52, [&] { tienda.quitar(); }},
      // Seen by the store layer before anything else happens (a write around
      // it that it never sees before a restart is the limit stated in
      // resumen_guardado.hpp).
      {60, [&] { tienda.en_el_motor(&Ledger::resumen_guardado_completo); }},
      {75, [&] { tienda.llenada(&Ledger::paso_resumen_guardado, 30); }},
      {82, [&] { tienda.llenada_en_parte(&Ledger::paso_resumen_guardado); }},
      {86,
       [&] {
         tienda.hecho("leida");
         ASSERT_TRUE(tienda.ledger().resumen_ventas().has_value());
       }},
      {90, [&] { tienda.copia_de_respaldo(); }},
      {93, [&] { (void)tienda.restaurar(); }},
      {100, [&] { tienda.reabrir(); }},
  };
  int completas = 0;
  const auto comprobar = [&](const Ledger& actual, const std::string& donde) {
    EXPECT_EQ(del_ledger(actual), leido_entero(actual)) << donde;
    if (actual.resumen_guardado_completo()) {
      ++completas;
      carga_exacta(actual, donde);
    }
  };
  ASSERT_NO_FATAL_FAILURE(tienda.recorrer(prueba::larga() ? 20000 : 500, operaciones, comprobar));
  EXPECT_GE(tienda.distintos(), 12u);
  EXPECT_GT(tienda.veces("restaurada"), 0);
  EXPECT_GT(completas, 20);
}

// Filled once, the copy is what every later start loads, however many
// charges, removals and batches came between: no sale is read again.
TEST(ResumenGuardado, AReopenedCompleteStoreReadsNoSale) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(3);
  for (int i = 0; i < 120; ++i) {
    ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "v" + std::to_string(i))));
  }
  EXPECT_FALSE(almacen.ledger().resumen_guardado_completo());
  // 120 rows 7 a step: the emptying step, then 18 steps, the last with the
  // completion entry.
  EXPECT_EQ(llenar(almacen.ledger(), 7), 19);
  EXPECT_EQ((*almacen.ledger().resumen_ventas())->lecturas_completas(), 1u);
  for (int ronda = 0; ronda < 3; ++ronda) {
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    EXPECT_TRUE(ledger.resumen_guardado_completo());
    EXPECT_EQ(del_ledger(ledger), leido_entero(ledger)) << "ronda " << ronda;
    EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), 0u);
    EXPECT_EQ((*ledger.resumen_ventas())->cargas_guardadas(), 1u);
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(ledger.guardar_venta(firmable(g, fmt::format("r{}-{}", ronda, i))));
      ASSERT_TRUE(ledger.quitar_venta("v" + std::to_string(ronda * 10 + i)));
    }
    Tanda tanda;
    ASSERT_TRUE(ledger.guardar_venta(firmable(g, "t" + std::to_string(ronda)), tanda));
    tanda.quitar(Arbol::Ventas, bytes_de("r0-0"));
    ASSERT_TRUE(ledger.asentar(std::move(tanda)));
    ASSERT_TRUE(ledger.cargar_ventas(5).has_value());
    EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), 0u);
    // Nothing to fill: the charges wrote their rows.
    EXPECT_EQ(llenar(ledger, 7), 1);
  }
}

// A copy this program cannot trust is not loaded: the sales are read, as
// without it, and the next fill makes it again.
TEST(ResumenGuardado, AnAbsentOrUnreadableCopyIsRebuilt) {
  using Cambio = void (*)(const Ledger&);
  struct Caso {
    const char* nombre;
    Cambio cambio;
  };
  static constexpr std::uint8_t kCompleto[] = {kClaveCompleto};
  const Caso casos[] = {
      {"no completion entry",
       [](const Ledger& l) {
         ASSERT_TRUE(l.db().open_tree(kArbolResumen)->remove(std::span(kCompleto)).has_value());
       }},
      {"a completion entry of another version",
       [](const Ledger& l) {
         const std::uint8_t v[] = {2, 0, 0, 0, 1};
         poner_crudo(l, kArbolResumen, kCompleto, v);
       }},
      {"a row that is not one",
       [](const Ledger& l) {
         const std::uint8_t v[] = {0, 0x40};
         poner_crudo(l, kArbolResumen, clave_fila_resumen(bytes_de("v3")), v);
       }},
      {"a row cut short",
       [](const Ledger& l) {
         const Bytes k = clave_fila_resumen(bytes_de("v4"));
         auto fila = l.db().open_tree(kArbolResumen)->get(std::span<const std::uint8_t>(k));
         ASSERT_TRUE(fila && *fila);
         const auto b = (**fila).as_bytes();
         poner_crudo(l, kArbolResumen, k, b.first(b.size() - 1));
       }},
      {"an entry of no known kind",
       [](const Ledger& l) {
         const std::uint8_t k[] = {2, 'x'};
         const std::uint8_t v[] = {0};
         poner_crudo(l, kArbolResumen, k, v);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    AlmacenTemporal almacen;
    prueba::VentasAleatorias g(13);
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "v" + std::to_string(i))));
    }
    // A damaged sale too: its row keeps its error.
    almacen.poner(Arbol::Ventas, "zz", "no es una venta");
    (void)llenar(almacen.ledger(), 8);
    c.cambio(almacen.ledger());
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    EXPECT_EQ(del_ledger(ledger), leido_entero(ledger));
    EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), 1u);
    EXPECT_FALSE(ledger.resumen_guardado_completo());
    (void)llenar(ledger, 8);
    carga_exacta(ledger, c.nombre);
    almacen.reabrir();
    EXPECT_EQ(del_ledger(almacen.ledger()), leido_entero(almacen.ledger()));
    EXPECT_EQ((*almacen.ledger().resumen_ventas())->lecturas_completas(), 0u);
  }
}

// A restore, and the undoing at an open of one cut short, replace the sales
// around the store layer: the copy stops claiming to follow them before the
// first tree is written, and is made again from what the store then holds.
TEST(ResumenGuardado, ARestoreDropsTheCopyAndTheNextFillMakesItAgain) {
  enum class Como { Restaurada, DeshechaAlAbrir };
  for (Como como : {Como::Restaurada, Como::DeshechaAlAbrir}) {
    SCOPED_TRACE(como == Como::Restaurada ? "restored" : "undone at the open");
    AlmacenTemporal almacen;
    prueba::VentasAleatorias g(17);
    for (int i = 0; i < 25; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "a" + std::to_string(i))));
    }
    const std::string archivo = como == Como::Restaurada
                                    ? almacen.carpeta().native() + "-a.backup"
                                    : ruta_previa_restauracion(almacen.carpeta()).native();
    ASSERT_TRUE(almacen.ledger().escribir_backup(archivo).has_value());
    const std::vector<std::string> con_a = leido_entero(almacen.ledger());
    for (int i = 0; i < 25; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "b" + std::to_string(i))));
      ASSERT_TRUE(almacen.ledger().quitar_venta("a" + std::to_string(i % 7)));
    }
    (void)llenar(almacen.ledger(), 10);
    ASSERT_TRUE(almacen.ledger().resumen_guardado_completo());
    if (como == Como::Restaurada) {
      ASSERT_TRUE(almacen.ledger().restaurar_backup(archivo).has_value());
      EXPECT_FALSE(almacen.ledger().resumen_guardado_completo());
      EXPECT_EQ(del_ledger(almacen.ledger()), con_a);
      std::filesystem::remove(archivo);
    }
    // Opened again (after a stop, the previous trees' file is put back here).
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    EXPECT_FALSE(ledger.resumen_guardado_completo());
    EXPECT_EQ(del_ledger(ledger), con_a);
    EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), 1u);
    (void)llenar(ledger, 10);
    carga_exacta(ledger, "after the restore");
  }
}

// Backups carry the fifteen trees alone: a store with its copy complete
// writes the very bytes it wrote without it.
TEST(ResumenGuardado, ABackupIsTheSameWithOrWithoutTheCopy) {
  prueba::respaldo_igual_con_y_sin_llenar(&Ledger::paso_resumen_guardado,
                                          &Ledger::resumen_guardado_completo);
}

// Sales saved, removed and batched between the fill's steps, and now and
// then a write around the store layer (which starts the fill again): the
// copy ends complete and exact, and the steps read no sale whole once the
// summary is current.
TEST(ResumenGuardado, TheFillStaysExactWithChargesBetweenItsSteps) {
  for (std::uint64_t semilla = 1; semilla <= 6; ++semilla) {
    SCOPED_TRACE(semilla);
    AlmacenTemporal almacen;
    prueba::VentasAleatorias g(semilla);
    const Ledger& ledger = almacen.ledger();
    for (int i = 0; i < 60; ++i) (void)ledger.guardar_venta(g.venta(g.id()));
    ASSERT_TRUE(ledger.resumen_ventas().has_value());
    const bool alrededor = semilla % 2 == 0;
    const std::uint64_t lecturas = (*ledger.resumen_ventas())->lecturas_completas();
    int escrituras_alrededor = 0;
    ASSERT_NO_FATAL_FAILURE(prueba::llenar_entre_cobros(almacen, g, &Ledger::paso_resumen_guardado,
                                                        alrededor, escrituras_alrededor));
    ASSERT_TRUE(ledger.resumen_guardado_completo());
    EXPECT_EQ(del_ledger(ledger), leido_entero(ledger));
    carga_exacta(ledger, "tras llenar");
    EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(),
              lecturas + static_cast<std::uint64_t>(escrituras_alrededor > 3 ? 3 : escrituras_alrededor));
  }
}

// The reading apart at a start loads a complete copy (no sale read), and the
// fill through the store mutex makes one when there is none.
TEST(ResumenGuardado, TheStartsReadingApartLoadsTheCopyAndTheFillMakesIt) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(23);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "v" + std::to_string(i))));
  }
  {
    BaseDatos base(Ledger(almacen.ledger().db()));
    EXPECT_TRUE(leer_resumen_aparte(base));
    EXPECT_EQ(llenar_resumen_guardado(base, 6), Ledger::PasoResumen::Completo);
    EXPECT_EQ((*base.bloquear()->resumen_ventas())->lecturas_completas(), 1u);
  }
  BaseDatos base(Ledger(almacen.ledger().db()));
  EXPECT_TRUE(leer_resumen_aparte(base));
  const auto acceso = base.bloquear();
  EXPECT_EQ((*acceso->resumen_ventas())->lecturas_completas(), 0u);
  EXPECT_EQ((*acceso->resumen_ventas())->cargas_guardadas(), 1u);
  EXPECT_EQ(del_ledger(*acceso), leido_entero(*acceso));
}

}  // namespace
}  // namespace velmora
