#include "db/arbol_en_memoria.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "almacen_prueba.hpp"
#include "db/ledger.hpp"
#include "db/tanda.hpp"
#include "decimal_prueba.hpp"
#include "larga_prueba.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"
#include "models/movimiento_stock.hpp"
#include "models/reloj.hpp"
#include "producto_prueba.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;
using prueba::D;
using prueba::larga;

std::string_view texto(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The whole tree read and decoded the plain way, as one text: each entry's
// key and the record's encoding, or the decoder's error.
template <class T>
std::string entera(const Ledger& ledger, Arbol arbol, Decodificado<T> (*decodificar)(std::span<const std::uint8_t>),
                   Bytes (*codificar)(const T&)) {
  std::string s;
  for (const auto& [clave, valor] : prueba::volcar_arbol(ledger, arbol)) {
    auto r = decodificar(valor);
    s += std::string(texto(clave)) + "=" +
         (r ? std::string(texto(codificar(*r))) : "error " + r.error().texto) + "\n";
  }
  return s;
}

template <class T>
std::string en_memoria(const ArbolEnMemoria<T>& m, Bytes (*codificar)(const T&)) {
  std::string s;
  for (const auto& e : m.entradas()) {
    s += std::string(texto(e.clave)) + "=" +
         (e.registro ? std::string(texto(codificar(*e.registro))) : "error " + e.registro.error().texto) +
         "\n";
  }
  return s;
}

Bytes producto_codificado(const Producto& p) { return codificar_producto(p); }

// The tree as `tanda` would leave it, read the plain way.
std::map<Bytes, Bytes, Tanda::OrdenBytes> con_tanda(const Ledger& ledger, Arbol arbol,
                                                    const Tanda& tanda) {
  std::map<Bytes, Bytes, Tanda::OrdenBytes> m;
  for (auto& [clave, valor] : prueba::volcar_arbol(ledger, arbol)) m.emplace(clave, valor);
  for (const auto& [clave, valor] : tanda.cambios(arbol)) {
    if (valor) {
      m.insert_or_assign(clave, *valor);
    } else {
      m.erase(clave);
    }
  }
  return m;
}

// The reads of an operation (the batch table, the open shift, one product,
// one batch) through a random tanda over the store as it is, against the
// plain reads of each tree with the tanda's writes laid over it.
void comprobar_lecturas_con_tanda(const Ledger& l, const std::function<std::uint64_t(std::uint64_t)>& numero,
                                  const std::string& donde) {
  Tanda tanda;
  for (std::uint64_t i = numero(6); i > 0; --i) {
    const std::string sku = "P" + std::to_string(numero(12));
    switch (numero(6)) {
      case 0:
        tanda.escribir(Arbol::Productos, bytes(sku),
                       codificar_producto(prueba::producto(sku, std::to_string(numero(50)))));
        break;
      case 1:
        tanda.quitar(Arbol::Productos, bytes(sku));
        break;
      case 2: {
        Lote lote;
        lote.id = "L" + std::to_string(numero(12));
        lote.sku = sku;
        lote.disponible = D(std::to_string(numero(9)));
        lote.caduce_unix = static_cast<std::int64_t>(numero(4)) * 100;
        tanda.escribir(Arbol::Lotes, bytes(lote.id), codificar_lote(lote));
        break;
      }
      case 3:
        tanda.quitar(Arbol::Lotes, bytes("L" + std::to_string(numero(12))));
        break;
      case 4: {
        Jornada j;
        j.id = "J" + std::to_string(numero(7));
        j.estado = numero(2) == 0 ? "abierta" : "cerrada";
        j.inicioUnix = static_cast<std::int64_t>(numero(4)) * 10;
        tanda.escribir(Arbol::Jornadas, bytes(j.id), codificar_jornada(j));
        break;
      }
      default:
        tanda.quitar(Arbol::Jornadas, bytes("J" + std::to_string(numero(7))));
        break;
    }
  }

  TablaLotes plana;
  for (const auto& [clave, valor] : con_tanda(l, Arbol::Lotes, tanda)) {
    plana.agregar(*decodificar_lote(valor));
  }
  auto tabla = l.cargar_lotes(tanda);
  ASSERT_TRUE(tabla.has_value()) << donde;
  EXPECT_EQ(tabla->ids, plana.ids) << donde;
  EXPECT_EQ(tabla->disponibles, plana.disponibles) << donde;

  std::optional<Jornada> abierta;
  std::optional<std::string> danada;
  for (const auto& [clave, valor] : con_tanda(l, Arbol::Jornadas, tanda)) {
    auto j = decodificar_jornada(valor);
    if (!j) {
      danada = j.error().texto;
      break;
    }
    if (j->estado == "abierta" && (!abierta || j->inicioUnix > abierta->inicioUnix)) abierta = *j;
  }
  auto leida = l.cargar_jornada_abierta(tanda);
  ASSERT_EQ(leida.has_value(), !danada) << donde;
  if (leida) {
    EXPECT_EQ(leida->has_value() ? (*leida)->id : "-", abierta ? abierta->id : "-") << donde;
  } else {
    EXPECT_EQ(texto_db_error(leida.error()), texto_db_error(DbError(ErrorCodificacion{*danada})))
        << donde;
  }

  const auto productos = con_tanda(l, Arbol::Productos, tanda);
  for (int i = 0; i < 12; ++i) {
    const std::string sku = "P" + std::to_string(i);
    const auto it = productos.find(bytes(sku));
    auto uno = l.cargar_producto_binario(sku, tanda);
    if (it == productos.end()) {
      ASSERT_TRUE(uno.has_value()) << donde << " " << sku;
      EXPECT_FALSE(uno->has_value()) << donde << " " << sku;
      continue;
    }
    auto plano = decodificar_producto(it->second);
    ASSERT_EQ(uno.has_value(), plano.has_value()) << donde << " " << sku;
    if (uno) {
      ASSERT_TRUE(uno->has_value()) << donde << " " << sku;
      EXPECT_EQ(texto(codificar_producto(**uno)), texto(codificar_producto(*plano)))
          << donde << " " << sku;
    }
  }
}

// One store batch of a few writes of the three kept trees: products (a
// stock, a new one, a removal, a value that does not decode), batches and
// shifts, as the operations' tandas write them.
void asentar_al_azar(const Ledger& ledger, const std::function<std::uint64_t(std::uint64_t)>& numero) {
  Tanda tanda;
  for (std::uint64_t i = numero(4) + 1; i > 0; --i) {
    const std::string sku = "P" + std::to_string(numero(12));
    switch (numero(7)) {
      case 0:
      case 1:
        tanda.escribir(Arbol::Productos, bytes(sku),
                       codificar_producto(prueba::producto(sku, std::to_string(numero(50)))));
        break;
      case 2:
        if (numero(4) == 0) {
          tanda.escribir(Arbol::Productos, bytes(sku), Bytes{'x'});
        } else {
          tanda.quitar(Arbol::Productos, bytes(sku));
        }
        break;
      case 3: {
        // Refused when the batch is not stored, as a sale's line would be.
        (void)ledger.actualizar_disponible_lote("L" + std::to_string(numero(10)),
                                                D(std::to_string(numero(9))), tanda);
        break;
      }
      case 4: {
        Lote l;
        l.id = "L" + std::to_string(numero(10));
        l.sku = sku;
        l.disponible = D(std::to_string(numero(9)));
        l.caduce_unix = static_cast<std::int64_t>(numero(4)) * 100;
        tanda.escribir(Arbol::Lotes, bytes(l.id), codificar_lote(l));
        break;
      }
      case 5:
        tanda.quitar(Arbol::Lotes, bytes("L" + std::to_string(numero(10))));
        break;
      default: {
        Jornada j;
        j.id = "J" + std::to_string(numero(6));
        j.estado = numero(2) == 0 ? "abierta" : "cerrada";
        j.inicioUnix = static_cast<std::int64_t>(numero(4)) * 10;
        (void)ledger.guardar_jornada(j, tanda);
        break;
      }
    }
  }
  ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
}

// Products, batches and shifts written, replaced, damaged and removed straight
// in the engine, through the store layer's stock steps and through store
// batches of every kind, the store opened again now and then: every few steps
// the kept products are what decoding the whole tree gives, and the
// catalogue, the batch table and the open shift read through what is kept
// (moved along by the batches, or read again) are those of the plain reads.
TEST(ArbolEnMemoria, FollowsEveryWriteOfTheSmallTrees) {
  AlmacenTemporal almacen;
  std::mt19937_64 g(424242);
  const auto numero = [&g](std::uint64_t n) { return g() % n; };
  const int pasos = larga() ? 20000 : 600;
  for (int paso = 0; paso < pasos; ++paso) {
    const Ledger& ledger = almacen.ledger();
    const std::string sku = "P" + std::to_string(numero(12));
    const std::uint64_t que = numero(140);
    if (que >= 100) {
      ASSERT_NO_FATAL_FAILURE(asentar_al_azar(ledger, numero));
    } else if (que < 30) {
      almacen.guardar(prueba::producto(sku, std::to_string(numero(50)),
                                       numero(3) == 0 ? kCapacidadPerecedero : kCapacidadUnidad));
    } else if (que < 40) {
      auto m = MovimientoStock::nuevo(sku, D(std::to_string(numero(5))), TipoMovimiento::Compra,
                                      std::nullopt);
      ASSERT_TRUE(m.has_value());
      Tanda tanda;
      // Refused when the product is not stored.
      if (ledger.aplicar_movimiento(std::move(*m), tanda)) {
        ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
      }
    } else if (que < 45) {
      almacen.poner(Arbol::Productos, sku, numero(2) == 0 ? "{no binario" : "");
    } else if (que < 52) {
      ASSERT_TRUE(ledger.arbol(Arbol::Productos)->remove(sku).has_value());
    } else if (que < 70) {
      Lote l;
      l.id = "L" + std::to_string(numero(10));
      l.sku = sku;
      l.disponible = D(std::to_string(numero(9)));
      l.caduce_unix = static_cast<std::int64_t>(numero(4)) * 100;
      almacen.guardar(l);
    } else if (que < 75) {
      ASSERT_TRUE(ledger.arbol(Arbol::Lotes)->remove("L" + std::to_string(numero(10))));
    } else if (que < 90) {
      Jornada j;
      j.id = "J" + std::to_string(numero(6));
      j.estado = numero(2) == 0 ? "abierta" : (numero(2) == 0 ? "Abierta" : "cerrada");
      j.inicioUnix = static_cast<std::int64_t>(numero(4)) * 10;
      ASSERT_TRUE(ledger.guardar_jornada(j).has_value());
    } else if (que < 93) {
      almacen.poner(Arbol::Jornadas, "J" + std::to_string(numero(6)), "x");
    } else if (que < 95) {
      ASSERT_TRUE(ledger.arbol(Arbol::Jornadas)->remove("J" + std::to_string(numero(6))));
    } else {
      almacen.reabrir();
    }
    if (numero(3) != 0) continue;
    const Ledger& l = almacen.ledger();
    const std::string donde = "paso " + std::to_string(paso);
    // Before the whole-tree reads below the kept trees may be behind their
    // counts; after them they are current.
    const bool tanda_antes = numero(2) == 0;
    if (tanda_antes) comprobar_lecturas_con_tanda(l, numero, donde + " (tanda antes)");

    auto productos = l.productos_en_memoria();
    ASSERT_TRUE(productos.has_value()) << donde;
    EXPECT_EQ(en_memoria(**productos, producto_codificado),
              entera<Producto>(l, Arbol::Productos, decodificar_producto, producto_codificado))
        << donde;

    // The catalogue, the batch table and the open shift against the plain
    // reads of each whole tree (values that do not decode fail them alike).
    const auto lista = prueba::volcar_arbol(l, Arbol::Productos);
    std::vector<Producto> todos;
    std::optional<std::string> fallo;
    for (const auto& [clave, valor] : lista) {
      auto p = decodificar_producto(valor);
      if (!p) {
        fallo = p.error().texto;
        break;
      }
      todos.push_back(std::move(*p));
    }
    auto catalogo = l.cargar_catalogo();
    ASSERT_EQ(catalogo.has_value(), !fallo) << donde;
    if (catalogo) {
      const Catalogo plano = Catalogo::desde_productos(todos);
      ASSERT_EQ(catalogo->filas(), plano.filas()) << donde;
      for (std::size_t i = 0; i < plano.filas(); ++i) {
        EXPECT_EQ(catalogo->sku_texto(i), plano.sku_texto(i)) << donde;
        EXPECT_EQ(catalogo->stock(i), plano.stock(i)) << donde;
        EXPECT_EQ(catalogo->capacidades(i), plano.capacidades(i)) << donde;
      }
    }

    TablaLotes plana;
    for (const auto& [clave, valor] : prueba::volcar_arbol(l, Arbol::Lotes)) {
      plana.agregar(*decodificar_lote(valor));
    }
    auto tabla = l.cargar_lotes();
    ASSERT_TRUE(tabla.has_value()) << donde;
    EXPECT_EQ(tabla->ids, plana.ids) << donde;
    EXPECT_EQ(tabla->skus, plana.skus) << donde;
    EXPECT_EQ(tabla->disponibles, plana.disponibles) << donde;
    EXPECT_EQ(tabla->caducidades, plana.caducidades) << donde;

    std::optional<Jornada> abierta;
    bool danada = false;
    for (const auto& [clave, valor] : prueba::volcar_arbol(l, Arbol::Jornadas)) {
      auto j = decodificar_jornada(valor);
      if (!j) {
        danada = true;
        break;
      }
      if (j->estado == "abierta" && (!abierta || j->inicioUnix > abierta->inicioUnix)) abierta = *j;
    }
    auto leida = l.cargar_jornada_abierta();
    ASSERT_EQ(leida.has_value(), !danada) << donde;
    if (leida) {
      EXPECT_EQ(leida->has_value(), abierta.has_value()) << donde;
      if (*leida && abierta) {
        EXPECT_EQ((*leida)->id, abierta->id) << donde;
      }
    }
    if (!tanda_antes) comprobar_lecturas_con_tanda(l, numero, donde + " (tanda despues)");
    if (::testing::Test::HasFailure()) break;
  }
}

// A tree whose count has not moved is not read; one write decodes one entry
// again, and a write of the value already stored neither reads nor decodes.
TEST(ArbolEnMemoria, DecodesOnlyWhatChanged) {
  AlmacenTemporal almacen;
  static int decodificados = 0;
  ArbolEnMemoria<Producto> m([](std::span<const std::uint8_t> b) {
    ++decodificados;
    return decodificar_producto(b);
  });
  for (int i = 0; i < 50; ++i) almacen.guardar(prueba::producto("P" + std::to_string(i), "1"));
  auto t = almacen.ledger().arbol(Arbol::Productos);
  ASSERT_TRUE(t.has_value());
  struct Paso {
    const char* que;
    std::function<void()> hacer;
    int decodifica;
    bool mueve_generacion;
  };
  const std::vector<Paso> pasos = {
      {"first read", [] {}, 50, true},
      {"nothing written", [] {}, 0, false},
      {"one product changed", [&] { almacen.guardar(prueba::producto("P7", "2")); }, 1, true},
      {"the same value again", [&] { almacen.guardar(prueba::producto("P7", "2")); }, 0, false},
      {"one removed", [&] { ASSERT_TRUE(t->remove("P3").has_value()); }, 0, true},
      {"one added", [&] { almacen.guardar(prueba::producto("P99", "1")); }, 1, true},
  };
  for (const Paso& p : pasos) {
    p.hacer();
    const int antes = decodificados;
    const std::uint64_t generacion = m.generacion();
    ASSERT_TRUE(m.al_dia(*t).has_value()) << p.que;
    EXPECT_EQ(decodificados - antes, p.decodifica) << p.que;
    EXPECT_EQ(m.generacion() != generacion, p.mueve_generacion) << p.que;
  }
  EXPECT_EQ(m.entradas().size(), 50u);
}

// A store batch moves the kept products along by what it wrote: none of them
// reads the tree again, however many products the shop has, and the
// catalogue built over them follows; a write around the store layer before
// the batch makes the next use read the tree once, and what it reads is
// right.
TEST(ArbolEnMemoria, AStoreBatchMovesTheKeptProductsAlongWithoutReadingTheTree) {
  AlmacenTemporal almacen;
  for (int i = 0; i < 200; ++i) almacen.guardar(prueba::producto("P" + std::to_string(i), "10"));
  const Ledger& l = almacen.ledger();
  struct Caso {
    const char* que;
    std::function<void(Tanda&)> escribir;
    bool por_fuera;  // a product written straight into the engine first
    std::uint64_t lecturas;
  };
  const auto movimiento = [&l](std::string_view sku, std::string_view cantidad) {
    return [&l, sku = std::string(sku), cantidad = std::string(cantidad)](Tanda& t) {
      auto m = MovimientoStock::nuevo(sku, D(cantidad), TipoMovimiento::Compra, std::nullopt);
      ASSERT_TRUE(m.has_value());
      ASSERT_TRUE(l.aplicar_movimiento(std::move(*m), t).has_value());
    };
  };
  const std::vector<Caso> casos = {
      {"one product's stock", movimiento("P7", "5"), false, 0},
      {"two products' stock", [&](Tanda& t) { movimiento("P1", "1")(t); movimiento("P150", "2")(t); },
       false, 0},
      {"the value already stored", [](Tanda& t) {
         t.escribir(Arbol::Productos, bytes("P3"), codificar_producto(prueba::producto("P3", "10")));
       },
       false, 0},
      {"a product added and one removed", [](Tanda& t) {
         t.escribir(Arbol::Productos, bytes("P99a"), codificar_producto(prueba::producto("P99a", "1")));
         t.quitar(Arbol::Productos, bytes("P42"));
       },
       false, 0},
      {"after a write around the store layer", movimiento("P8", "1"), true, 1},
      {"a value that does not decode", [](Tanda& t) {
         t.escribir(Arbol::Productos, bytes("P5"), Bytes{'x'});
       },
       false, 0},
      {"the damaged value replaced", [](Tanda& t) {
         t.escribir(Arbol::Productos, bytes("P5"), codificar_producto(prueba::producto("P5", "3")));
       },
       false, 0},
  };
  ASSERT_TRUE(l.cargar_catalogo().has_value());
  for (const Caso& c : casos) {
    const std::uint64_t antes = (*l.productos_en_memoria())->lecturas_completas();
    if (c.por_fuera) almacen.guardar(prueba::producto("P9", "77"));
    Tanda tanda;
    ASSERT_NO_FATAL_FAILURE(c.escribir(tanda));
    ASSERT_TRUE(l.asentar(std::move(tanda)).has_value()) << c.que;
    auto productos = l.productos_en_memoria();
    ASSERT_TRUE(productos.has_value()) << c.que;
    EXPECT_EQ((*productos)->lecturas_completas() - antes, c.lecturas) << c.que;
    EXPECT_EQ(en_memoria(**productos, producto_codificado),
              entera<Producto>(l, Arbol::Productos, decodificar_producto, producto_codificado))
        << c.que;
    auto catalogo = l.catalogo_en_memoria();
    ASSERT_EQ(catalogo.has_value(), (*productos)->primer_error() == nullptr) << c.que;
    if (!catalogo) continue;
    std::vector<Producto> todos;
    for (const auto& [clave, valor] : almacen.volcar(Arbol::Productos)) {
      todos.push_back(*decodificar_producto(valor));
    }
    const Catalogo plano = Catalogo::desde_productos(todos);
    ASSERT_EQ((*catalogo)->filas(), plano.filas()) << c.que;
    for (std::size_t i = 0; i < plano.filas(); ++i) {
      EXPECT_EQ((*catalogo)->sku_texto(i), plano.sku_texto(i)) << c.que;
      EXPECT_EQ((*catalogo)->stock(i), plano.stock(i)) << c.que;
    }
  }
}

// The open shift as a walk of the whole tree finds it: "abierta" with the
// latest start, of equal starts the first in key order; its id, or "-".
std::string abierta_plana(const Ledger& l) {
  std::optional<Jornada> abierta;
  for (const auto& [clave, valor] : prueba::volcar_arbol(l, Arbol::Jornadas)) {
    auto j = decodificar_jornada(valor);
    if (!j) return "error";
    if (j->estado == "abierta" && (!abierta || j->inicioUnix > abierta->inicioUnix)) abierta = *j;
  }
  return abierta ? abierta->id : "-";
}

// The open shift's key is kept and moved along by the batches: a charge,
// which reads the open shift twice and rewrites its totals, walks no shift,
// nor does a batch that opens an older or a later shift in place, or one of
// an equal start and a smaller key. Closing the open shift, adding a shift,
// a write around the store layer, opening the store again and a restore
// are followed by one walk at the next read. Each answer is the walk's.
TEST(ArbolEnMemoria, TheOpenShiftIsFoundWithoutWalkingTheShifts) {
  RelojFijo reloj(1'700'000'000);
  AlmacenTemporal almacen;
  almacen.guardar(prueba::producto("P1", "100"));
  const auto jornada = [](std::string id, bool abierta, std::int64_t inicio, std::uint32_t tickets = 0) {
    Jornada j;
    j.id = std::move(id);
    j.estado = abierta ? "abierta" : "cerrada";
    j.inicioUnix = inicio;
    j.ticketsEmitidos = tickets;
    return j;
  };
  for (const Jornada& j : {jornada("J0", false, 10), jornada("J1", true, 100), jornada("J2", false, 20)}) {
    ASSERT_TRUE(almacen.ledger().guardar_jornada(j).has_value());
  }
  const std::filesystem::path respaldo = almacen.carpeta() / "jornadas.backup";
  // A batch of the store layer, with a product's stock beside the shifts.
  const auto en_tanda = [&almacen](std::vector<Jornada> jornadas) {
    return [&almacen, jornadas = std::move(jornadas)] {
      const Ledger& l = almacen.ledger();
      Tanda t;
      auto m = MovimientoStock::nuevo("P1", D("-1"), TipoMovimiento::Venta, std::nullopt);
      ASSERT_TRUE(m.has_value());
      ASSERT_TRUE(l.aplicar_movimiento(std::move(*m), t).has_value());
      for (const Jornada& j : jornadas) ASSERT_TRUE(l.guardar_jornada(j, t).has_value());
      ASSERT_TRUE(l.asentar(std::move(t)).has_value());
    };
  };
  struct Paso {
    const char* que;
    std::function<void()> hacer;
    std::uint64_t recorridos;
    const char* abierta;
  };
  const std::vector<Paso> pasos = {
      {"first read", [] {}, 1, "J1"},
      {"a charge adds to the open shift", en_tanda({jornada("J1", true, 100, 1)}), 0, "J1"},
      {"the backup taken", [&] {
         ASSERT_TRUE(almacen.ledger().escribir_backup(respaldo.string()).has_value());
       }, 0, "J1"},
      {"an older shift opened", en_tanda({jornada("J0", true, 50)}), 0, "J1"},
      {"a later shift opened", en_tanda({jornada("J2", true, 200)}), 0, "J2"},
      {"the open shift closed", en_tanda({jornada("J2", false, 200)}), 1, "J1"},
      {"an equal start of a smaller key", en_tanda({jornada("J0", true, 100)}), 0, "J0"},
      {"the open shift's start moved", en_tanda({jornada("J0", true, 40)}), 1, "J1"},
      {"a shift of a later start added", en_tanda({jornada("J3", true, 300)}), 1, "J3"},
      {"a charge again", en_tanda({jornada("J3", true, 300, 1)}), 0, "J3"},
      {"closed around the store layer", [&] {
         ASSERT_TRUE(almacen.ledger().guardar_jornada(jornada("J3", false, 300)).has_value());
       }, 1, "J1"},
      {"a value that does not decode", [&] { almacen.poner(Arbol::Jornadas, "J2", "x"); }, 0, "error"},
      {"the damaged value replaced", en_tanda({jornada("J2", true, 500)}), 1, "J2"},
      {"the store opened again", [&] { almacen.reabrir(); }, 1, "J2"},
      {"the backup restored", [&] {
         ASSERT_TRUE(almacen.ledger().restaurar_backup(respaldo.string()).has_value());
       }, 1, "J1"},
  };
  for (const Paso& p : pasos) {
    ASSERT_NO_FATAL_FAILURE(p.hacer()) << p.que;
    const Ledger& l = almacen.ledger();
    const std::uint64_t antes = l.recorridos_jornada_abierta();
    // Read twice, as a charge does.
    for (int vez = 0; vez < 2; ++vez) {
      auto leida = l.cargar_jornada_abierta();
      const std::string id = !leida ? "error" : (*leida ? (*leida)->id : "-");
      EXPECT_EQ(id, abierta_plana(l)) << p.que;
      EXPECT_EQ(id, p.abierta) << p.que;
      if (leida && *leida) {
        for (const auto& [clave, valor] : prueba::volcar_arbol(l, Arbol::Jornadas)) {
          if (texto(clave) != (*leida)->id) continue;
          EXPECT_EQ(texto(codificar_jornada(**leida)), texto(valor)) << p.que;
        }
      }
    }
    EXPECT_EQ(l.recorridos_jornada_abierta() - antes, p.recorridos) << p.que;
  }
}

}  // namespace
}  // namespace velmora
