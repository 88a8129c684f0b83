#include "db/indices_ventas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
#include "db/indices_llenado.hpp"
#include "db/ledger.hpp"
#include "db/restauracion.hpp"
#include "db/tanda.hpp"
#include "hex_prueba.hpp"
#include "indices_prueba.hpp"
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
using prueba::indices_distintos;
using prueba::listas_del_ledger;
using prueba::listas_leidas;
using prueba::poner_crudo;

// The kept lists filled `filas` entries a step; the steps it took.
int llenar(const Ledger& ledger, std::size_t filas) {
  return prueba::llenar_con(ledger, &Ledger::paso_indices, filas);
}

// The place of indices_ventas.md's worked example, and the order of places:
// the engine's order of their bytes is the lists' order read backwards.
TEST(IndicesVentas, ThePlacesSortAsTheListsReadBackwards) {
  EXPECT_EQ(clave_indice_venta(1'700'000'000, "v1", bytes_de("v1")),
            prueba::hex("80000000 6553f100 'v1' 0000 'v1'"));
  struct Lugar {
    std::int64_t fecha;
    std::string id;
    std::string clave;
  };
  using namespace std::string_literals;
  // Ascending, as the lists give them from their end.
  const std::vector<Lugar> orden = {
      {-5, "z", "z"},
      {0, "", "k"},
      {0, "a", "a"},
      {0, "a\0"s, "b"},
      {0, "a\0b"s, "a"},
      {0, "a\x01"s, "a"},
      {0, "ab", "ab"},
      {0, "b", "a"},
      {0, "b", "b"},
      {0, "b", "ba"},
      {1, "a", "a"},
      {1'700'000'000, "\xff"s, "\xff"s},
      {INT64_MAX, "a", "a"},
  };
  for (std::size_t i = 0; i + 1 < orden.size(); ++i) {
    const Bytes a = clave_indice_venta(orden[i].fecha, orden[i].id, bytes_de(orden[i].clave));
    const Bytes b =
        clave_indice_venta(orden[i + 1].fecha, orden[i + 1].id, bytes_de(orden[i + 1].clave));
    EXPECT_TRUE(std::ranges::lexicographical_compare(a, b)) << i;
  }
  // The stamp follows the bytes, and never meets a counter's.
  EXPECT_EQ(sello_de_valor(bytes_de("abc")), sello_de_valor(bytes_de("abc")));
  EXPECT_NE(sello_de_valor(bytes_de("abc")), sello_de_valor(bytes_de("abd")));
  EXPECT_GE(sello_de_valor(bytes_de("")), std::uint64_t{1} << 63);
}

// A random shop: sales saved and removed through the store layer (alone and
// in batches), written, damaged and removed around it, ids that are not their
// keys, fills run whole or cut after a few steps, backups restored, the store
// opened again. After every few steps each list answers what reading every
// sale gives, from the kept lists whenever they are complete (checked then
// by a store layer that has read nothing, as at a start).
// Writers of texts for the tests: each text names what it is written from,
// and each writer refuses some records, as a damaged record is refused.
std::shared_ptr<const EscritoresTextos> escritores_de_prueba(std::uint32_t version) {
  return std::make_shared<const EscritoresTextos>(EscritoresTextos{
      version,
      [version](const Venta& v) -> std::optional<std::string> {
        if (v.lineas.skus.size() == 3) return std::nullopt;
        return fmt::format("{{\"ticket{}\":\"{}\",\"usd\":\"{}\",\"lineas\":{}}}", version,
                           v.id, v.total_usd.texto(), v.lineas.skus.size());
      },
      [version](const Venta& v) -> std::optional<std::string> {
        if (v.id.size() % 5 == 0) return std::nullopt;
        return fmt::format("{{\"cuenta{}\":\"{}\",\"etiqueta\":\"{}\",\"lineas\":{}}}", version,
                           v.id, v.etiqueta, v.lineas.skus.size());
      }});
}

void seguir_tienda_al_azar(std::shared_ptr<const EscritoresTextos> escritores) {
  prueba::TiendaAlAzar tienda(20261218, "-indices.backup");
  tienda.almacen().usar_textos(escritores);
  prueba::VentasAleatorias& g = tienda.g();
  const prueba::TiendaAlAzar::Operacion operaciones[] = {
      {8, [&] { tienda.tanda(1 + g.numero(4), 3); }},
      {40, [&] { tienda.guardar(); }},
      {52, [&] { tienda.quitar(); }},
      {60, [&] { tienda.en_el_motor(&Ledger::indices_completos, true); }},
      {75, [&] { tienda.llenada(&Ledger::paso_indices, 30); }},
      {82, [&] { tienda.llenada_en_parte(&Ledger::paso_indices); }},
      {86,
       [&] {
         tienda.hecho("listada");
         const Ledger& ledger = tienda.ledger();
         ASSERT_TRUE(ledger.cargar_ventas(1 + g.numero(20)).has_value() ||
                     !ledger.resumen_ventas_integro().has_value());
       }},
      {90, [&] { tienda.copia_de_respaldo(); }},
      {93, [&] { (void)tienda.restaurar(); }},
      {100, [&] { tienda.reabrir(); }},
  };
  int completas = 0;
  const auto comprobar = [&](const Ledger& actual, const std::string& donde) {
    EXPECT_EQ(listas_del_ledger(actual), listas_leidas(actual)) << donde;
    if (actual.indices_completos()) {
      ++completas;
      EXPECT_EQ(indices_distintos(actual), "") << donde;
    }
  };
  ASSERT_NO_FATAL_FAILURE(tienda.recorrer(prueba::larga() ? 20000 : 600, operaciones, comprobar));
  EXPECT_GE(tienda.distintos(), 12u);
  EXPECT_GT(tienda.veces("restaurada"), 0);
  EXPECT_GT(completas, 20);
}

TEST(IndicesVentas, FollowEveryWriteOfARandomShop) { seguir_tienda_al_azar(nullptr); }

// A store whose lists were completed without texts (an older program's, or
// one without writers) or by other writers is not complete for these: the
// completion entry goes at once, before a sale could be written without its
// rows, the answers stay right meanwhile, and the fill writes these texts.
TEST(IndicesVentas, ListsCompletedForOtherWritersAreFilledAgain) {
  struct Caso {
    const char* nombre;
    std::uint32_t antes;  // 0: no writers
    std::uint32_t despues;
  };
  const Caso casos[] = {{"without texts, then with", 0, 1},
                        {"other writers", 1, 2},
                        {"with texts, then without", 2, 0}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    AlmacenTemporal almacen;
    almacen.usar_textos(c.antes ? escritores_de_prueba(c.antes) : nullptr);
    prueba::VentasAleatorias g(41);
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, fmt::format("v{:03}", i))));
    }
    (void)llenar(almacen.ledger(), 16);
    ASSERT_TRUE(almacen.ledger().indices_completos());
    EXPECT_EQ(indices_distintos(almacen.ledger()), "");
    almacen.usar_textos(c.despues ? escritores_de_prueba(c.despues) : nullptr);
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    EXPECT_FALSE(ledger.indices_completos());
    EXPECT_EQ(prueba::entradas_de(ledger, kArbolIndicesCompleto), 0u);
    ASSERT_TRUE(ledger.guardar_venta(firmable(g, "nueva")));
    EXPECT_EQ(listas_del_ledger(ledger), listas_leidas(ledger));
    (void)llenar(ledger, 16);
    ASSERT_TRUE(ledger.indices_completos());
    EXPECT_EQ(indices_distintos(ledger), "");
    // A store layer of the former writers no longer takes them as complete.
    const Ledger otro(ledger.db());
    otro.usar_textos(c.antes ? escritores_de_prueba(c.antes) : nullptr);
    EXPECT_FALSE(otro.indices_completos());
  }
}

// A reopened store's first list reads the rows and texts it shows and
// decodes no sale, however many sales are older; without writers it reads
// no text.
TEST(IndicesVentas, AReopenedStoresFirstListReadsTheTextsItShows) {
  for (const bool con_textos : {true, false}) {
    SCOPED_TRACE(con_textos ? "with texts" : "without writers");
    AlmacenTemporal almacen;
    almacen.usar_textos(con_textos ? escritores_de_prueba(1) : nullptr);
    prueba::VentasAleatorias g(43);
    for (int lote = 0; lote < 30; ++lote) {
      Tanda tanda;
      for (int i = 0; i < 40; ++i) {
        Venta v = firmable(g, fmt::format("v{:02}-{:02}", lote, i));
        v.lineas = {};  // no line: the ticket writer refuses none
        v.fecha_unix = 1000 * lote + i;
        ASSERT_TRUE(calcular_firma_venta(v));
        ASSERT_TRUE(almacen.ledger().guardar_venta(std::move(v), tanda));
      }
      ASSERT_TRUE(almacen.ledger().asentar(std::move(tanda)));
    }
    (void)llenar(almacen.ledger(), 500);
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    ASSERT_TRUE(ledger.indices_completos());
    constexpr std::uint64_t kMostradas = 100;
    std::uint64_t vistas = 0;
    std::uint64_t cuentas = 0;
    std::uint64_t con_texto = 0;
    ASSERT_TRUE(ledger.recorrer_lista_con_textos(
        ListaVentas::Recientes, [&](std::span<const std::uint8_t>, const VentaResumida& v,
                                    std::optional<std::string_view> texto) {
          if (vistas++ >= kMostradas) return false;
          if (v.es_cuenta_abierta()) ++cuentas;
          if (texto && !v.es_cuenta_abierta()) ++con_texto;
          return true;
        }));
    // The rows shown, the one looked at after them and the one read ahead
    // (the first damaged entry: none); the texts of those rows at most.
    EXPECT_EQ(ledger.entradas_leidas_indices(), kMostradas + 2);
    EXPECT_LE(ledger.textos_leidos_indices(), con_textos ? kMostradas + 2 : 0);
    EXPECT_EQ(ledger.ventas_leidas_listas(), 0u);
    EXPECT_EQ(con_texto, con_textos ? kMostradas - cuentas : 0);
  }
}

// The same with the lists' texts kept: every text is what its writer gives
// for the stored sale, through every write, fill, restore and reopen.
TEST(IndicesVentas, KeptTextsFollowEveryWriteOfARandomShop) {
  seguir_tienda_al_azar(escritores_de_prueba(1));
}

// Filled once, the kept lists answer every later start, however many
// charges, removals and batches came between: no sale is read whole, the
// summary is not loaded, and a list reads about the rows it hands out.
TEST(IndicesVentas, AReopenedCompleteStoreReadsWhatAListShows) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(3);
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, fmt::format("v{:03}", i))));
  }
  EXPECT_FALSE(almacen.ledger().indices_completos());
  // The emptying step (nothing to empty), then 150 sales 7 a step, the last
  // with the completion entry.
  EXPECT_EQ(llenar(almacen.ledger(), 7), 23);
  for (int ronda = 0; ronda < 3; ++ronda) {
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    ASSERT_TRUE(ledger.indices_completos());
    EXPECT_EQ(indices_distintos(ledger), "") << "ronda " << ronda;
    const std::uint64_t antes = ledger.entradas_leidas_indices();
    auto cinco = ledger.cargar_ventas(5);
    ASSERT_TRUE(cinco.has_value());
    EXPECT_EQ(cinco->size(), 5u);
    // The five rows, the one looked at after them, and the one read ahead
    // to know that the place of that one ends (the damaged tree has none).
    EXPECT_EQ(ledger.entradas_leidas_indices() - antes, 7u);
    EXPECT_FALSE(ledger.resumen_al_dia());
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(ledger.guardar_venta(firmable(g, fmt::format("r{}-{}", ronda, i))));
      ASSERT_TRUE(ledger.quitar_venta(fmt::format("v{:03}", ronda * 10 + i)));
    }
    Tanda tanda;
    ASSERT_TRUE(ledger.guardar_venta(firmable(g, "t" + std::to_string(ronda)), tanda));
    tanda.quitar(Arbol::Ventas, bytes_de("r0-0"));
    ASSERT_TRUE(ledger.asentar(std::move(tanda)));
    ASSERT_TRUE(ledger.cargar_cuentas_abiertas().has_value());
    EXPECT_FALSE(ledger.resumen_al_dia());
    // Nothing to fill: the charges wrote their rows.
    EXPECT_EQ(llenar(ledger, 7), 1);
    EXPECT_EQ(listas_del_ledger(ledger), listas_leidas(ledger));
  }
}

// Lists this program cannot trust are not used: the summary answers, as
// without them, and the next fill makes them again.
TEST(IndicesVentas, AbsentOrUnreadableListsAreRebuilt) {
  using Cambio = void (*)(const Ledger&);
  struct Caso {
    const char* nombre;
    Cambio cambio;
  };
  static constexpr std::uint8_t kCompleto[] = {0};
  const Caso casos[] = {
      {"no completion entry",
       [](const Ledger& l) {
         ASSERT_TRUE(
             l.db().open_tree(kArbolIndicesCompleto)->remove(std::span(kCompleto)).has_value());
       }},
      {"a completion entry of another version",
       [](const Ledger& l) {
         const std::uint8_t v[] = {2, 0, 0, 0, 1};
         poner_crudo(l, kArbolIndicesCompleto, kCompleto, v);
       }},
      {"a place that does not end its id",
       [](const Ledger& l) {
         const std::uint8_t k[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'x'};
         const std::uint8_t v[] = {0};
         poner_crudo(l, kArbolVentasPorFecha, k, v);
       }},
      {"a row cut short",
       [](const Ledger& l) {
         kovra::Iter it = l.db().open_tree(kArbolVentasPorFecha)->iter();
         auto e = it.next_back();
         ASSERT_TRUE(e && e->has_value());
         const auto k = (*e)->first.as_bytes();
         const auto v = (*e)->second.as_bytes();
         poner_crudo(l, kArbolVentasPorFecha, k, v.first(v.size() - 1));
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    AlmacenTemporal almacen;
    prueba::VentasAleatorias g(13);
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "v" + std::to_string(i))));
    }
    (void)llenar(almacen.ledger(), 8);
    ASSERT_TRUE(almacen.ledger().indices_completos());
    c.cambio(almacen.ledger());
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    // The first list may fail (the trees found unreadable are dropped then);
    // from the next on every answer is right.
    (void)ledger.cargar_ventas(Ledger::kTodos);
    EXPECT_EQ(listas_del_ledger(ledger), listas_leidas(ledger));
    EXPECT_FALSE(ledger.indices_completos());
    (void)llenar(ledger, 8);
    EXPECT_EQ(indices_distintos(ledger), "");
    almacen.reabrir();
    EXPECT_TRUE(almacen.ledger().indices_completos());
    EXPECT_EQ(listas_del_ledger(almacen.ledger()), listas_leidas(almacen.ledger()));
  }
}

// A restore, and the undoing at an open of one cut short, replace the sales
// around the store layer: the lists stop claiming to follow them before the
// first tree is written, every answer is right from the first call, and the
// next fill makes them again from what the store then holds.
TEST(IndicesVentas, ARestoreDropsTheListsAndTheNextFillMakesThemAgain) {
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
    const prueba::ListasVentas con_a = listas_leidas(almacen.ledger());
    for (int i = 0; i < 25; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "b" + std::to_string(i))));
      ASSERT_TRUE(almacen.ledger().quitar_venta("a" + std::to_string(i % 7)));
    }
    (void)llenar(almacen.ledger(), 10);
    ASSERT_TRUE(almacen.ledger().indices_completos());
    if (como == Como::Restaurada) {
      ASSERT_TRUE(almacen.ledger().restaurar_backup(archivo).has_value());
      EXPECT_FALSE(almacen.ledger().indices_completos());
      EXPECT_EQ(listas_del_ledger(almacen.ledger()), con_a);
      std::filesystem::remove(archivo);
    }
    almacen.reabrir();
    const Ledger& ledger = almacen.ledger();
    EXPECT_FALSE(ledger.indices_completos());
    EXPECT_EQ(listas_del_ledger(ledger), con_a);
    (void)llenar(ledger, 10);
    EXPECT_EQ(indices_distintos(ledger), "");
    EXPECT_EQ(listas_del_ledger(ledger), con_a);
  }
}

// Backups carry the fifteen trees alone: a store with its lists complete
// writes the very bytes it wrote without them.
TEST(IndicesVentas, ABackupIsTheSameWithOrWithoutTheLists) {
  prueba::respaldo_igual_con_y_sin_llenar(&Ledger::paso_indices, &Ledger::indices_completos);
}

// Sales saved, removed and batched between the fill's steps, and now and
// then a write around the store layer (which starts the fill again): the
// lists end complete and exact, through the loop a start runs.
TEST(IndicesVentas, TheFillStaysExactWithChargesBetweenItsSteps) {
  for (std::uint64_t semilla = 1; semilla <= 6; ++semilla) {
    SCOPED_TRACE(semilla);
    AlmacenTemporal almacen;
    prueba::VentasAleatorias g(semilla);
    const Ledger& ledger = almacen.ledger();
    for (int i = 0; i < 60; ++i) (void)ledger.guardar_venta(g.venta(g.id()));
    const bool alrededor = semilla % 2 == 0;
    int escrituras_alrededor = 0;
    ASSERT_NO_FATAL_FAILURE(prueba::llenar_entre_cobros(almacen, g, &Ledger::paso_indices, alrededor,
                                                        escrituras_alrededor));
    ASSERT_TRUE(ledger.indices_completos());
    EXPECT_EQ(indices_distintos(ledger), "");
  }
  // The start's loop over the store mutex.
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(29);
  for (int i = 0; i < 50; ++i) (void)almacen.ledger().guardar_venta(g.venta(g.id()));
  BaseDatos base(Ledger(almacen.ledger().db()));
  EXPECT_EQ(llenar_indices_ventas(base, 6), Ledger::PasoResumen::Completo);
  EXPECT_EQ(indices_distintos(*base.bloquear()), "");
  EXPECT_EQ(llenar_indices_ventas(base, 6), Ledger::PasoResumen::Completo);
}

}  // namespace
}  // namespace velmora
