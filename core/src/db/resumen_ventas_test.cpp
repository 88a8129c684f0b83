#include "db/resumen_ventas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "almacen_prueba.hpp"
#include "db/base_datos.hpp"
#include "db/firmas.hpp"
#include "db/ledger.hpp"
#include "db/resumen_aparte.hpp"
#include "db/tanda.hpp"
#include "larga_prueba.hpp"
#include "ventas_aleatorias_prueba.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;
using prueba::EntradaVenta;
using prueba::larga;
using prueba::volcar_resumida;

std::span<const std::uint8_t> bytes_de(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string texto(const std::vector<Venta>& ventas) {
  std::string s;
  for (const Venta& v : ventas) {
    const Bytes b = codificar_venta(v);
    s.append(reinterpret_cast<const char*>(b.data()), b.size());
    s += '\n';
  }
  return s;
}

// A sales list as the plain computation gives it: every value decoded, a
// damaged one failing the list, the lists' order, the first `limite` of
// those `quedar` keeps, down to the first older than `desde`.
template <class Quedar>
std::expected<std::vector<Venta>, std::string> lista_entera(const std::vector<EntradaVenta>& e,
                                                            std::uint64_t limite,
                                                            std::int64_t desde, Quedar quedar) {
  if (const ErrorCodificacion* d = prueba::primer_danado(e)) {
    return std::unexpected(texto_db_error(DbError(*d)));
  }
  std::vector<Venta> r;
  for (const EntradaVenta* x : prueba::en_orden_de_listas(e)) {
    if (r.size() >= limite || x->venta->fecha_unix < desde) break;
    if (quedar(*x->venta)) r.push_back(*x->venta);
  }
  return r;
}

std::expected<std::vector<Venta>, std::string> como_texto_de_error(
    std::expected<std::vector<Venta>, DbError> r) {
  if (!r) return std::unexpected(texto_db_error(r.error()));
  return std::move(*r);
}

void comprobar_listas(const Ledger& ledger, prueba::VentasAleatorias& g, const std::string& paso) {
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(ledger);
  const auto cualquiera = [](const Venta&) { return true; };
  const auto abierta = [](const Venta& v) {
    return v.es_cuenta && v.estado == EstadoVenta::Abierta;
  };
  constexpr std::int64_t kSiempre = std::numeric_limits<std::int64_t>::min();
  const std::uint64_t limites[] = {0, 1, 3, 1 + g.numero(60), Ledger::kTodos};
  for (std::uint64_t limite : limites) {
    auto esperada = lista_entera(enteras, limite, kSiempre, cualquiera);
    auto leida = como_texto_de_error(ledger.cargar_ventas(limite));
    ASSERT_EQ(esperada.has_value(), leida.has_value()) << paso << " limite " << limite;
    if (!esperada) {
      EXPECT_EQ(leida.error(), esperada.error()) << paso;
      return;  // every list fails alike while a damaged value is stored
    }
    EXPECT_EQ(texto(*leida), texto(*esperada)) << paso << " limite " << limite;
  }
  static const std::int64_t desdes[] = {-10, 0, 100, 150, 200, 301};
  const std::int64_t desde = g.de(desdes);
  auto esperada = lista_entera(enteras, 5, desde, cualquiera);
  auto leida = como_texto_de_error(ledger.cargar_ventas_desde(5, desde));
  ASSERT_TRUE(esperada && leida) << paso;
  EXPECT_EQ(texto(*leida), texto(*esperada)) << paso << " desde " << desde;
  esperada = lista_entera(enteras, Ledger::kTodos, kSiempre, abierta);
  leida = como_texto_de_error(ledger.cargar_cuentas_abiertas());
  ASSERT_TRUE(esperada && leida) << paso;
  EXPECT_EQ(texto(*leida), texto(*esperada)) << paso << " cuentas abiertas";
}

// The summary's rows in both of its orders, and its damaged entries, against
// every value decoded whole.
void comprobar_resumen(const Ledger& ledger, const std::string& paso) {
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(ledger);
  auto resumen = ledger.resumen_ventas();
  ASSERT_TRUE(resumen.has_value()) << paso;
  std::vector<PagoResumido> pagos;
  std::vector<std::string> esperadas;
  for (const EntradaVenta& e : enteras) {
    if (e.venta) esperadas.push_back(e.clave + " " + volcar_resumida(resumir_venta(*e.venta, pagos)));
  }
  std::vector<std::string> leidas;
  (*resumen)->recorrer_por_clave([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    leidas.push_back(std::string(reinterpret_cast<const char*>(clave.data()), clave.size()) + " " +
                     volcar_resumida(v));
    return true;
  });
  EXPECT_EQ(leidas, esperadas) << paso;

  esperadas.clear();
  for (const EntradaVenta* e : prueba::en_orden_de_listas(enteras)) {
    esperadas.push_back(e->clave);
  }
  leidas.clear();
  (*resumen)->recorrer_recientes([&](std::span<const std::uint8_t> clave, const VentaResumida&) {
    leidas.emplace_back(reinterpret_cast<const char*>(clave.data()), clave.size());
    return true;
  });
  EXPECT_EQ(leidas, esperadas) << paso << " (orden de las listas)";

  // Read field by field, each row is its whole view.
  std::vector<std::string> por_lectura;
  (*resumen)->leer_por_clave([&](const ResumenVentas::Lectura& l) {
    const VentaResumida v = l.venta();
    EXPECT_EQ(l.id(), v.id);
    EXPECT_EQ(l.etiqueta(), v.etiqueta);
    EXPECT_EQ(l.canal(), v.canal);
    EXPECT_EQ(l.fecha_unix(), v.fecha_unix);
    EXPECT_EQ(l.fecha_apertura_unix(), v.fecha_apertura_unix);
    EXPECT_EQ(l.es_cuenta(), v.es_cuenta);
    EXPECT_EQ(l.es_cuenta_abierta(), v.es_cuenta_abierta());
    EXPECT_EQ(l.sello(), v.sello);
    EXPECT_EQ(l.pagos().size(), v.pagos.size());
    por_lectura.push_back(std::string(reinterpret_cast<const char*>(l.clave().data()),
                                      l.clave().size()) +
                          " " + volcar_resumida(v));
    return true;
  });
  std::vector<std::string> por_clave;
  (*resumen)->recorrer_por_clave([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    por_clave.push_back(std::string(reinterpret_cast<const char*>(clave.data()), clave.size()) +
                        " " + volcar_resumida(v));
    return true;
  });
  EXPECT_EQ(por_lectura, por_clave) << paso;

  // The history's time order: the settlement time when above 0, else the
  // opening time, descending; then the id descending, the key ascending.
  std::vector<const EntradaVenta*> vivas;
  for (const EntradaVenta& e : enteras) {
    if (e.venta) vivas.push_back(&e);
  }
  const auto tiempo = [](const Venta& v) { return v.fecha_unix > 0 ? v.fecha_unix : v.fecha_apertura_unix; };
  std::sort(vivas.begin(), vivas.end(), [&](const EntradaVenta* a, const EntradaVenta* b) {
    if (tiempo(*a->venta) != tiempo(*b->venta)) return tiempo(*a->venta) > tiempo(*b->venta);
    if (a->venta->id != b->venta->id) return a->venta->id > b->venta->id;
    return a->clave < b->clave;
  });
  esperadas.clear();
  for (const EntradaVenta* e : vivas) esperadas.push_back(e->clave);
  const auto clave_de = [](const ResumenVentas::Lectura& l) {
    return std::string(reinterpret_cast<const char*>(l.clave().data()), l.clave().size());
  };
  leidas.clear();
  (*resumen)->leer_por_tiempo([&](const ResumenVentas::Lectura& l) {
    leidas.push_back(clave_de(l));
    return true;
  });
  EXPECT_EQ(leidas, esperadas) << paso << " (orden del historial)";
  // A walk stopped after its first rows.
  leidas.clear();
  (*resumen)->leer_por_tiempo([&](const ResumenVentas::Lectura& l) {
    leidas.push_back(clave_de(l));
    return leidas.size() < 3;
  });
  EXPECT_EQ(leidas, std::vector<std::string>(esperadas.begin(),
                                             esperadas.begin() + std::min<std::size_t>(3, esperadas.size())))
      << paso;

  // The rows settled within a period, in the same order.
  const std::pair<std::int64_t, std::int64_t> periodos[] = {
      {1, std::numeric_limits<std::int64_t>::max()}, {100, 200}, {150, 150}, {250, 120}, {301, 400}};
  for (const auto& [desde, hasta] : periodos) {
    esperadas.clear();
    for (const EntradaVenta* e : vivas) {
      if (e->venta->fecha_unix >= desde && e->venta->fecha_unix <= hasta) esperadas.push_back(e->clave);
    }
    leidas.clear();
    (*resumen)->leer_liquidadas(desde, hasta, [&](const ResumenVentas::Lectura& l) {
      leidas.push_back(clave_de(l));
      return true;
    });
    EXPECT_EQ(leidas, esperadas) << paso << " liquidadas " << desde << ".." << hasta;
  }

  const ErrorCodificacion* esperado = prueba::primer_danado(enteras);
  const ErrorCodificacion* leido = (*resumen)->primer_danado();
  ASSERT_EQ(esperado == nullptr, leido == nullptr) << paso;
  if (esperado != nullptr) {
    EXPECT_EQ(leido->texto, esperado->texto) << paso;
  }

  // The reads over every sale take the summary whole or fail with that error.
  auto integro = ledger.resumen_ventas_integro();
  ASSERT_EQ(integro.has_value(), esperado == nullptr) << paso;
  if (esperado == nullptr) {
    EXPECT_EQ(*integro, *resumen) << paso;
  } else {
    EXPECT_EQ(texto_db_error(integro.error()), texto_db_error(DbError(*esperado))) << paso;
  }
}

// A random shop: sales saved and removed through the store layer, records
// written and removed around it straight in the engine (new, replaced,
// damaged), backups restored, the store opened again as after a crash; after
// every few steps the summary and every list read through it are what
// reading the whole tree gives.
TEST(ResumenVentas, FollowsEveryWriteOfARandomShop) {
  AlmacenTemporal almacen;
  const std::string respaldo = almacen.carpeta().native() + "-prueba.backup";
  prueba::VentasAleatorias g(20240611);
  std::map<std::string, int> hechos;
  std::string recorrido;  // the steps since the last check
  const int pasos = larga() ? 20000 : 600;
  for (int paso = 0; paso < pasos; ++paso) {
    const Ledger& ledger = almacen.ledger();
    // A handle of a tree keeps the store open: none is held across a reopen.
    std::optional<kovra::Tree> t = *ledger.arbol(Arbol::Ventas);
    const std::uint64_t que = g.numero(100);
    std::string nombre;
    if (que < 8) {
      nombre = "tanda de varias";
      // Sales saved and removed (a key now and then twice) with a shift, in
      // one batch, as a charge or a void writes them.
      Tanda tanda;
      for (std::uint64_t i = 1 + g.numero(4); i > 0; --i) {
        if (g.uno_en(3)) {
          tanda.quitar(Arbol::Ventas, bytes_de(g.id()));
        } else {
          (void)ledger.guardar_venta(g.venta(g.id()), tanda);  // an unsignable one is left out
        }
      }
      Jornada j;
      j.id = "J1";
      j.estado = "abierta";
      j.inicioUnix = static_cast<std::int64_t>(paso);
      ASSERT_TRUE(ledger.guardar_jornada(j, tanda).has_value());
      ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
    } else if (que < 45) {
      nombre = "guardar_venta";
      // A sale whose lines leave the decimal range cannot be signed, so the
      // store layer refuses it; such values come in only around it.
      const Venta v = g.venta(g.id());
      ASSERT_EQ(ledger.guardar_venta(v).has_value(), calcular_firma_venta(v).has_value());
    } else if (que < 60) {
      nombre = "quitar_venta";
      ASSERT_TRUE(ledger.quitar_venta(g.id()).has_value());
    } else if (que < 70) {
      nombre = "escrita en el motor";
      const Venta v = g.venta(g.id());
      const std::string clave = g.uno_en(3) ? g.id() : v.id;  // now and then under another key
      const Bytes b = codificar_venta(v);
      ASSERT_TRUE(t->insert(clave, std::string_view(reinterpret_cast<const char*>(b.data()),
                                                    b.size())));
    } else if (que < 75) {
      nombre = "danada en el motor";
      const Bytes b = g.danado(g.venta(g.id()));
      ASSERT_TRUE(t->insert(g.id(), std::string_view(reinterpret_cast<const char*>(b.data()),
                                                     b.size())));
    } else if (que < 80) {
      nombre = "quitada en el motor";
      ASSERT_TRUE(t->remove(g.id()).has_value());
    } else if (que < 85) {
      nombre = "leida";  // a read between writes brings the summary up to date
      ASSERT_TRUE(ledger.resumen_ventas().has_value());
    } else if (que < 90) {
      nombre = "copia de respaldo";
      ASSERT_TRUE(ledger.escribir_backup(respaldo).has_value());
    } else if (que < 93) {
      if (!std::filesystem::exists(respaldo)) continue;
      // A backup taken while a damaged sale was stored does not restore
      // (nothing changes then); the next one may.
      nombre = ledger.restaurar_backup(respaldo) ? "restaurada" : "restauracion rechazada";
    } else if (que < 96) {
      nombre = "reabierta";
      t.reset();
      almacen.reabrir();
    } else {
      nombre = "vaciada en el motor";
      if (!g.uno_en(4)) continue;
      ASSERT_TRUE(t->clear().has_value());
    }
    ++hechos[nombre];
    recorrido += " " + nombre;
    // Checked after one step in three, so that steps also follow each other
    // with no read between (a write around the store layer, then one through it).
    if (!g.uno_en(3)) continue;
    const std::string donde = "paso " + std::to_string(paso) + " (" + recorrido + ")";
    recorrido.clear();
    comprobar_resumen(almacen.ledger(), donde);
    comprobar_listas(almacen.ledger(), g, donde);
    if (::testing::Test::HasFailure()) break;
  }
  std::filesystem::remove(respaldo);
  // Every kind of step came up.
  EXPECT_GE(hechos.size(), 10u);
  EXPECT_EQ(hechos.count("restaurada"), 1u);
}

// The store layer's own writes move the summary along with them; only a
// change it did not make sends the next use back to the whole tree.
TEST(ResumenVentas, ReadsTheWholeTreeOnlyAfterChangesItDidNotMake) {
  AlmacenTemporal almacen;
  const Ledger& ledger = almacen.ledger();
  prueba::VentasAleatorias g(7);
  // Sales that the store layer signs and saves.
  const auto venta = [&g](std::string id) {
    while (true) {
      Venta v = g.venta(id);
      if (calcular_firma_venta(v)) return v;
    }
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ledger.guardar_venta(venta("v" + std::to_string(i))));
  auto resumen = ledger.resumen_ventas();
  ASSERT_TRUE(resumen.has_value());
  const std::uint64_t primera = (*resumen)->lecturas_completas();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(ledger.guardar_venta(venta("w" + std::to_string(i))));
    ASSERT_TRUE(ledger.quitar_venta("v" + std::to_string(i)));
    ASSERT_TRUE(ledger.cargar_ventas(5).has_value());
  }
  EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), primera);
  EXPECT_EQ((*ledger.resumen_ventas())->filas(), 20u);

  // A batch of several sales, a removal and a record of another tree, as a
  // charge or a void writes them, moves it along too.
  Tanda tanda;
  ASSERT_TRUE(ledger.guardar_venta(venta("x1"), tanda));
  ASSERT_TRUE(ledger.guardar_venta(venta("x2"), tanda));
  tanda.quitar(Arbol::Ventas, bytes_de("w0"));
  Jornada j;
  j.id = "J1";
  j.estado = "abierta";
  ASSERT_TRUE(ledger.guardar_jornada(j, tanda));
  ASSERT_TRUE(ledger.asentar(std::move(tanda)));
  EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), primera);
  EXPECT_EQ((*ledger.resumen_ventas())->filas(), 21u);
  auto ventas = ledger.cargar_ventas(Ledger::kTodos);
  ASSERT_TRUE(ventas.has_value());
  EXPECT_EQ(ventas->size(), 21u);

  ASSERT_TRUE(ledger.arbol(Arbol::Ventas)->insert("x", "y"));
  EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), primera + 1);
  EXPECT_NE((*ledger.resumen_ventas())->primer_danado(), nullptr);
}

// A summary read whole apart from the store mutex is taken only while no
// write came between the count read under the mutex and the hand-over, and
// only when the store's own is not current already; taken, the store reads
// nothing whole at its next use.
TEST(ResumenVentas, TakesASummaryReadApartOnlyWhileNoWriteCameBetween) {
  enum class Entre { Nada, Venta, LecturaPropia, CuentaPosterior };
  struct Caso {
    const char* nombre;
    Entre entre;
    bool tomado;
  };
  const Caso casos[] = {
      {"nothing between", Entre::Nada, true},
      {"a sale saved between", Entre::Venta, false},
      {"the store's own read first", Entre::LecturaPropia, false},
      {"a count later than the reading's own", Entre::CuentaPosterior, false},
  };
  for (const Caso& c : casos) {
    AlmacenTemporal almacen;
    prueba::VentasAleatorias g(11);
    const auto venta = [&g](std::string id) {
      while (true) {
        Venta v = g.venta(id);
        if (calcular_firma_venta(v)) return v;
      }
    };
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(venta("v" + std::to_string(i))));
    }
    // A store layer that has read nothing yet, as at a start.
    const Ledger ledger(almacen.ledger().db());
    EXPECT_FALSE(ledger.resumen_al_dia()) << c.nombre;
    auto arbol = ledger.arbol(Arbol::Ventas);
    ASSERT_TRUE(arbol.has_value());
    std::uint64_t cuenta = arbol->write_count();
    ResumenVentas leido;
    ASSERT_TRUE(leido.al_dia(*arbol).has_value());
    switch (c.entre) {
      case Entre::Nada:
        break;
      case Entre::Venta:
        ASSERT_TRUE(ledger.guardar_venta(venta("entre")));
        break;
      case Entre::LecturaPropia:
        ASSERT_TRUE(ledger.resumen_ventas().has_value());
        break;
      case Entre::CuentaPosterior:
        ASSERT_TRUE(ledger.guardar_venta(venta("entre")));
        cuenta = arbol->write_count();
        break;
    }
    EXPECT_EQ(ledger.adoptar_resumen(std::move(leido), cuenta), c.tomado) << c.nombre;
    EXPECT_EQ(ledger.resumen_al_dia(), c.tomado || c.entre == Entre::LecturaPropia) << c.nombre;
    comprobar_resumen(ledger, c.nombre);
    // One reading of the whole tree in every case: the one taken, or the
    // store's own.
    EXPECT_EQ((*ledger.resumen_ventas())->lecturas_completas(), 1u) << c.nombre;
    comprobar_listas(ledger, g, c.nombre);
  }
}

// The reading apart over a store handle: taken once, and not again while
// the store's summary stays current.
TEST(ResumenVentas, AReadingApartIsTakenOnceAndThenDeclined) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(5);
  for (int i = 0; i < 20; ++i) {
    Venta v = g.venta("v" + std::to_string(i));
    if (calcular_firma_venta(v)) {
      ASSERT_TRUE(almacen.ledger().guardar_venta(v));
    }
  }
  BaseDatos base(Ledger(almacen.ledger().db()));
  EXPECT_TRUE(leer_resumen_aparte(base));
  EXPECT_FALSE(leer_resumen_aparte(base));
  auto acceso = base.bloquear();
  EXPECT_TRUE(acceso->resumen_al_dia());
  EXPECT_EQ((*acceso->resumen_ventas())->lecturas_completas(), 1u);
  comprobar_resumen(*acceso, "aparte");
}

// The reading apart on a thread of its own while sales are saved on
// another: whichever of them comes first, the summary the store then holds
// is what reading the whole tree gives.
TEST(ResumenVentas, ConcurrentReadingApartWhileSalesAreSavedLeavesTheSummaryExact) {
  AlmacenTemporal almacen;
  prueba::VentasAleatorias g(9);
  const auto venta = [&g](std::string id) {
    while (true) {
      Venta v = g.venta(id);
      if (calcular_firma_venta(v)) return v;
    }
  };
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(almacen.ledger().guardar_venta(venta("v" + std::to_string(i))));
  }
  for (int ronda = 0; ronda < 4; ++ronda) {
    BaseDatos base(Ledger(almacen.ledger().db()));
    std::vector<Venta> nuevas;
    for (int i = 0; i < 40; ++i) nuevas.push_back(venta(fmt::format("r{}-{}", ronda, i)));
    std::thread aparte([&base] { (void)leer_resumen_aparte(base); });
    // No assertion may leave before the join.
    for (Venta& v : nuevas) EXPECT_TRUE(base.bloquear()->guardar_venta(std::move(v)));
    aparte.join();
    auto acceso = base.bloquear();
    comprobar_resumen(*acceso, fmt::format("ronda {}", ronda));
  }
}

}  // namespace
}  // namespace velmora
