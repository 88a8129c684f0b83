#include "db/historial_bloques.hpp"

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

#include "almacen_prueba.hpp"
#include "db/base_datos.hpp"
#include "db/firmas.hpp"
#include "db/historial_llenado.hpp"
#include "db/ledger.hpp"
#include "db/resumen_guardado.hpp"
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

// The blocks filled `filas` entries a step; the steps it took.
int llenar(const Ledger& ledger, std::size_t filas) {
  return prueba::llenar_con(ledger, &Ledger::paso_historial_bloques, filas);
}

::testing::AssertionResult iguales(const Ledger& ledger) {
  auto ventas = ledger.arbol(Arbol::Ventas);
  auto bloques = ledger.db().open_tree(kArbolHistorial);
  if (!ventas || !bloques) return ::testing::AssertionFailure() << "a tree did not open";
  if (!historial_igual_a_ventas(*bloques, *ventas)) {
    return ::testing::AssertionFailure() << "the blocks are not the sales' rows";
  }
  return ::testing::AssertionSuccess();
}

// The keys of the rows a walk gives (damaged entries included), sorted.
std::vector<std::string> claves_recorridas(const Ledger& ledger) {
  std::vector<std::string> claves;
  auto r = ledger.recorrer_historial_bloques([&](const FilaHistorial& f) {
    claves.emplace_back(reinterpret_cast<const char*>(f.clave().data()), f.clave().size());
    return true;
  });
  EXPECT_TRUE(r.has_value() && *r);
  std::sort(claves.begin(), claves.end());
  return claves;
}

// A row as a search reads it: its key and every field the filters look at,
// and its whole row when a search decodes it at every walk.
template <class R>
std::string describir(const R& f) {
  std::string d(reinterpret_cast<const char*>(f.clave().data()), f.clave().size());
  for (std::string_view campo : {f.id(), f.etiqueta(), f.canal()}) {
    d += "|";
    d += campo;
  }
  d += "|" + std::to_string(f.fecha_unix()) + "|" + std::to_string(f.fecha_apertura_unix());
  d += f.es_cuenta() ? "|cuenta" : "|";
  d += f.es_cuenta_abierta() ? "|abierta" : "|";
  for (const char* m : {"EFECTIVO", "ZELLE", "PAGO MOVIL", "efectivo", "BS"}) {
    d += f.paga_con(m) ? "|1" : "|0";
  }
  if (f.canal() == "deuda" || f.es_cuenta_abierta()) {
    d += "|";
    d.append(reinterpret_cast<const char*>(f.fila().data()), f.fila().size());
  }
  return d;
}

// The rows of a walk of the blocks from the engine alone, and of a walk that
// keeps them in memory (which gives some of them from memory and the rest
// from the engine), each sorted; damaged entries left out.
std::pair<std::vector<std::string>, std::vector<std::string>> filas_recorridas(
    const Ledger& ledger) {
  std::vector<std::string> del_motor;
  std::vector<std::string> con_memoria;
  EXPECT_TRUE(*ledger.recorrer_historial_bloques([&](const FilaHistorial& f) {
    if (!f.danada()) del_motor.push_back(describir(f));
    return true;
  }));
  EXPECT_TRUE(*ledger.recorrer_historial_bloques(
      [&](const FilaColumna& f) {
        con_memoria.push_back(describir(f));
        return true;
      },
      [&](const FilaHistorial& f) {
        EXPECT_FALSE(f.danada());
        con_memoria.push_back(describir(f));
        return true;
      }));
  std::sort(del_motor.begin(), del_motor.end());
  std::sort(con_memoria.begin(), con_memoria.end());
  return {del_motor, con_memoria};
}

std::vector<std::string> claves_de_ventas(const Ledger& ledger) {
  std::vector<std::string> claves;
  for (const prueba::EntradaVenta& e : prueba::ventas_enteras(ledger)) claves.push_back(e.clave);
  std::sort(claves.begin(), claves.end());
  return claves;
}

std::size_t bloques_en_arbol(const Ledger& ledger) {
  auto t = ledger.db().open_tree(kArbolHistorial);
  std::size_t n = 0;
  kovra::Iter it = t->iter();
  while (auto e = it.next_view()) n += (*e)->key.size() == 9 && (*e)->key[0] == kHistorialBloque;
  return n;
}

// The bytes of every block and of the largest one.
std::pair<std::size_t, std::size_t> bytes_en_bloques(const Ledger& ledger) {
  auto t = ledger.db().open_tree(kArbolHistorial);
  std::size_t total = 0;
  std::size_t mayor = 0;
  kovra::Iter it = t->iter();
  while (auto e = it.next_view()) {
    if ((*e)->key.size() != 9 || (*e)->key[0] != kHistorialBloque) continue;
    total += (*e)->value.size();
    mayor = std::max(mayor, (*e)->value.size());
  }
  return {total, mayor};
}

TEST(HistorialBloques, TheWorkedExamplesBlock) {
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
  const FilaGuardada guardada{Bytes{'v', '1'}, fila};
  Bytes esperado = prueba::hex("01000000 0200 'v1' 4c000000");
  esperado.insert(esperado.end(), fila.begin(), fila.end());
  const Bytes bloque = codificar_bloque_historial(std::span(&guardada, 1));
  EXPECT_EQ(bloque, esperado);
  EXPECT_EQ(clave_bloque_historial(1), prueba::hex("02 00000000 00000001"));
  EXPECT_EQ(clave_indice_historial(bytes_de("v1")), prueba::hex("01 'v1'"));
  EXPECT_EQ(valor_completo_historial(), prueba::hex("01000000 01"));

  const auto leido = decodificar_bloque_historial(bloque);
  ASSERT_TRUE(leido.has_value());
  ASSERT_EQ(leido->size(), 1u);
  EXPECT_EQ((*leido)[0].clave, guardada.clave);
  EXPECT_EQ((*leido)[0].fila, fila);
  // Read in place, field by field, as the whole decode reads it.
  const auto l = FilaHistorial::leer(bytes_de("v1"), fila);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->id(), "v1");
  EXPECT_EQ(l->canal(), "venta");
  EXPECT_EQ(l->etiqueta(), "");
  EXPECT_EQ(l->fecha_unix(), 1'700'000'000);
  EXPECT_FALSE(l->es_cuenta_abierta());
  EXPECT_TRUE(l->paga_con("EFECTIVO"));
  EXPECT_FALSE(l->paga_con("ZELLE"));
  // Cut anywhere, or with a byte more, it is not a block.
  for (std::size_t n = 0; n < bloque.size(); ++n) {
    EXPECT_FALSE(decodificar_bloque_historial(std::span(bloque).first(n))) << n;
  }
  Bytes largo = bloque;
  largo.push_back(0);
  EXPECT_FALSE(decodificar_bloque_historial(largo));
}

// A random shop: sales saved and removed through the store layer (alone and
// in batches, many to a batch so that blocks fill and new ones begin), old
// ones rewritten, written, damaged and removed around it, fills run whole or
// cut after a few steps with writes between, backups restored, the store
// opened again. Whenever the blocks are complete they are exactly the sales'
// rows, and a walk gives each entry once.
TEST(HistorialBloques, FollowEveryWriteOfARandomShop) {
  prueba::TiendaAlAzar tienda(20261218, "-historial.backup");
  prueba::VentasAleatorias& g = tienda.g();
  const prueba::TiendaAlAzar::Operacion operaciones[] = {
      {12, [&] { tienda.tanda(1 + g.numero(g.uno_en(3) ? 60 : 4), 4); }},
      {45, [&] { tienda.guardar(); }},
      {55, [&] { tienda.quitar(); }},
      {59, [&] { tienda.en_el_motor(&Ledger::historial_bloques_completo); }},
      {72, [&] { tienda.llenada(&Ledger::paso_historial_bloques, 60); }},
      {82,
       [&] {
         tienda.hecho("llenada en parte");
         const Ledger& ledger = tienda.ledger();
         for (std::uint64_t i = 1 + g.numero(4); i > 0; --i) {
           (void)ledger.paso_historial_bloques(1 + g.numero(8));
           (void)ledger.guardar_venta(g.venta(g.id()));
           if (g.uno_en(2)) {
             ASSERT_TRUE(ledger.quitar_venta(g.id()).has_value());
           }
         }
       }},
      {88, [&] { tienda.copia_de_respaldo(); }},
      {92,
       [&] {
         if (tienda.restaurar()) {
           EXPECT_FALSE(tienda.ledger().historial_bloques_completo());
         }
       }},
      {100, [&] { tienda.reabrir(); }},
  };
  int completos = 0;
  (void)llenar(tienda.ledger(), 100);
  const auto comprobar = [&](const Ledger& actual, const std::string& donde) {
    if (!actual.historial_bloques_completo()) return;
    ++completos;
    EXPECT_TRUE(iguales(actual)) << donde;
    EXPECT_EQ(claves_recorridas(actual), claves_de_ventas(actual)) << donde;
    // The blocks kept in memory follow every write as the engine's do,
    // whether all of them fit the budget or a few.
    if (g.uno_en(8)) actual.presupuesto_historial(g.uno_en(2) ? 1 + g.numero(30000) : 1 << 30);
    const auto [del_motor, con_memoria] = filas_recorridas(actual);
    EXPECT_EQ(con_memoria, del_motor) << donde;
  };
  ASSERT_NO_FATAL_FAILURE(tienda.recorrer(prueba::larga() ? 6000 : 400, operaciones, comprobar));
  EXPECT_GE(tienda.distintos(), 10u);
  EXPECT_GT(tienda.veces("restaurada"), 0);
  EXPECT_GT(tienda.veces("reabierta"), 0);
  EXPECT_GT(completos, 20);
  EXPECT_GT(bloques_en_arbol(tienda.ledger()), 1u);
}

// A walk over every row reads the blocks, each once, not a row per sale; and
// a store opened again reads none of them before its first walk.
TEST(HistorialBloques, AWalkReadsItsBlocksNotEverySale) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(5);
  for (int lote = 0; lote < 10; ++lote) {
    Tanda tanda;
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(
          firmable(g, "v" + std::to_string(lote) + "-" + std::to_string(i)), tanda));
    }
    ASSERT_TRUE(almacen.ledger().asentar(std::move(tanda)).has_value());
  }
  (void)llenar(almacen.ledger(), 300);
  ASSERT_TRUE(almacen.ledger().historial_bloques_completo());
  almacen.reabrir();
  const Ledger& ledger = almacen.ledger();
  EXPECT_EQ(ledger.bloques_historial_leidos(), 0u);
  std::size_t filas = 0;
  ASSERT_TRUE(*ledger.recorrer_historial_bloques([&](const FilaHistorial&) {
    ++filas;
    return true;
  }));
  EXPECT_EQ(filas, 1000u);
  const std::size_t bloques = bloques_en_arbol(ledger);
  EXPECT_EQ(ledger.bloques_historial_leidos(), bloques);
  // At most kHistorialBloqueMaximo bytes a block, and full but for the last
  // one (more than half of it, for rows this short).
  const auto [bytes, mayor] = bytes_en_bloques(ledger);
  EXPECT_GE(bloques, 3u);
  EXPECT_LE(mayor, kHistorialBloqueMaximo);
  EXPECT_LE(bloques, 1 + 2 * bytes / kHistorialBloqueMaximo);
  // A walk that stops reads no more blocks than it took rows from.
  ASSERT_TRUE(*ledger.recorrer_historial_bloques([](const FilaHistorial&) { return false; }));
  EXPECT_EQ(ledger.bloques_historial_leidos(), bloques + 1);
  EXPECT_TRUE(iguales(ledger));
}

// A walk after the first reads no block from the engine, whatever the store
// layer wrote between them (new sales that begin blocks, old ones rewritten
// or removed); a budget that holds a few blocks keeps the newest ones, and
// the walk reads the rest from the engine.
TEST(HistorialBloques, ALaterWalkReadsTheBlocksKeptInMemory) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(11);
  const Ledger& ledger = almacen.ledger();
  const auto guardar = [&](int desde, int hasta) {
    Tanda tanda;
    for (int i = desde; i < hasta; ++i) {
      ASSERT_TRUE(ledger.guardar_venta(firmable(g, "v" + std::to_string(i)), tanda));
    }
    ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
  };
  guardar(0, 600);
  (void)llenar(ledger, 1000);
  ASSERT_TRUE(ledger.historial_bloques_completo());
  const std::size_t bloques = bloques_en_arbol(ledger);
  ASSERT_GE(bloques, 6u);
  std::size_t en_memoria = 0;
  const auto recorrer = [&] {
    en_memoria = 0;
    std::size_t filas = 0;
    EXPECT_TRUE(*ledger.recorrer_historial_bloques(
        [&](const FilaColumna&) {
          ++en_memoria;
          ++filas;
          return true;
        },
        [&](const FilaHistorial&) {
          ++filas;
          return true;
        }));
    return filas;
  };
  EXPECT_EQ(recorrer(), 600u);
  const std::uint64_t leidos = ledger.bloques_historial_leidos();
  EXPECT_EQ(leidos, bloques);
  EXPECT_EQ(recorrer(), 600u);
  EXPECT_EQ(en_memoria, 600u);
  EXPECT_EQ(ledger.bloques_historial_leidos(), leidos);
  // New sales (a new block among them), a changed old one, a removed one.
  guardar(600, 700);
  ASSERT_TRUE(ledger.guardar_venta(firmable(g, "v3")).has_value());
  ASSERT_TRUE(ledger.quitar_venta("v5").has_value());
  EXPECT_EQ(recorrer(), 699u);
  EXPECT_EQ(en_memoria, 699u);
  EXPECT_EQ(ledger.bloques_historial_leidos(), leidos);
  const auto [del_motor, con_memoria] = filas_recorridas(ledger);
  EXPECT_EQ(con_memoria, del_motor);

  // Room for about three blocks: the rest is read from the engine at each walk.
  ledger.presupuesto_historial(3 * ledger.bytes_historial_en_memoria() / bloques_en_arbol(ledger));
  EXPECT_EQ(recorrer(), 699u);
  const std::uint64_t con_poco = ledger.bloques_historial_leidos();
  EXPECT_EQ(recorrer(), 699u);
  EXPECT_GT(en_memoria, 0u);
  EXPECT_LT(en_memoria, 699u / 2);
  EXPECT_LT(ledger.bloques_historial_leidos() - con_poco, bloques_en_arbol(ledger));
  EXPECT_GT(ledger.bloques_historial_leidos() - con_poco, 0u);
  guardar(700, 760);
  EXPECT_EQ(recorrer(), 759u);
  EXPECT_GT(en_memoria, 0u);
  const auto [motor, memoria] = filas_recorridas(ledger);
  EXPECT_EQ(memoria, motor);
}

// Kept in memory ahead of the walks, a few blocks a step: each step reads at
// most its blocks, the newest first, and once they are all kept a walk reads
// none from the engine and hands the same rows; a budget that holds a few
// blocks ends the steps with the newest kept.
TEST(HistorialBloques, TheBlocksAreKeptInMemoryInSteps) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(17);
  const Ledger& ledger = almacen.ledger();
  // Not complete yet: nothing to keep.
  EXPECT_EQ(ledger.paso_historial_en_memoria(2), Ledger::PasoResumen::Imposible);
  Tanda tanda;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(ledger.guardar_venta(firmable(g, "v" + std::to_string(i)), tanda));
  }
  ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
  (void)llenar(ledger, 1000);
  const std::size_t bloques = bloques_en_arbol(ledger);
  ASSERT_GE(bloques, 6u);
  const std::vector<std::string> del_motor = filas_recorridas(ledger).first;
  ledger.presupuesto_historial(kPresupuestoHistorial);

  std::uint64_t antes = ledger.bloques_historial_leidos();
  std::size_t pasos = 1;
  while (ledger.paso_historial_en_memoria(2) == Ledger::PasoResumen::Sigue) {
    EXPECT_EQ(ledger.bloques_historial_leidos() - antes, 2u);
    antes = ledger.bloques_historial_leidos();
    ASSERT_LT(++pasos, 2 * bloques);
  }
  EXPECT_EQ(pasos, (bloques + 1) / 2);
  EXPECT_EQ(ledger.paso_historial_en_memoria(2), Ledger::PasoResumen::Completo);
  const std::uint64_t llenos = ledger.bloques_historial_leidos();
  std::vector<std::string> memoria;
  EXPECT_TRUE(*ledger.recorrer_historial_bloques(
      [&](const FilaColumna& f) {
        memoria.push_back(describir(f));
        return true;
      },
      [&](const FilaHistorial&) {
        ADD_FAILURE() << "a row read from the engine";
        return true;
      }));
  std::sort(memoria.begin(), memoria.end());
  EXPECT_EQ(memoria, del_motor);
  EXPECT_EQ(ledger.bloques_historial_leidos(), llenos);

  // Room for about three blocks: the steps end with the newest kept.
  ledger.presupuesto_historial(3 * ledger.bytes_historial_en_memoria() / bloques);
  EXPECT_EQ(ledger.paso_historial_en_memoria(100), Ledger::PasoResumen::Completo);
  EXPECT_LE(ledger.bloques_historial_leidos() - llenos, 5u);
  EXPECT_GT(ledger.bytes_historial_en_memoria(), 0u);
  EXPECT_EQ(filas_recorridas(ledger).second, del_motor);
}

// The start's loop over the store mutex: a step at a time until complete,
// and no more steps than it is allowed.
TEST(HistorialBloques, TheFillLoopStepsUntilCompleteWithinItsBound) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(31);
  for (int i = 0; i < 50; ++i) (void)almacen.ledger().guardar_venta(g.venta(g.id()));
  BaseDatos base(Ledger(almacen.ledger().db()));
  // Emptying takes a step and 50 sales at 6 a step nine more.
  EXPECT_EQ(llenar_historial_bloques(base, 6, 0), Ledger::PasoResumen::Imposible);
  EXPECT_EQ(llenar_historial_bloques(base, 6, 3), Ledger::PasoResumen::Imposible);
  EXPECT_FALSE(base.bloquear()->historial_bloques_completo());
  EXPECT_EQ(llenar_historial_bloques(base, 6), Ledger::PasoResumen::Completo);
  EXPECT_TRUE(iguales(*base.bloquear()));
  EXPECT_EQ(llenar_historial_bloques(base, 6, 1), Ledger::PasoResumen::Completo);
}

// Backups carry the fifteen trees alone: a store with its blocks complete
// writes the very bytes it wrote without them.
TEST(HistorialBloques, ABackupIsTheSameWithOrWithoutTheBlocks) {
  prueba::respaldo_igual_con_y_sin_llenar(&Ledger::paso_historial_bloques,
                                          &Ledger::historial_bloques_completo);
}

}  // namespace
}  // namespace velmora
