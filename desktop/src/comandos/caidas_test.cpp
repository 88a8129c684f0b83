// A shop's books through crashes. A child process (this test binary run
// again) works a shop through the command frame (`invocar`), as the page
// does, and is killed at random moments, or loses its power just before each
// change it makes to its files during one operation (the engine's power-loss
// file system: what was not synced is lost or torn). After every crash the
// store is reopened and its books must hold:
//   - every product's stock is its stock at creation plus its movements, and
//     a perishable product's stock is what its batches hold;
//   - every sale, kept or voided, has its lines' movements, a void gives all
//     of them back, and no movement names a sale that is neither kept nor
//     voided;
//   - a voided sale is in `anulaciones` and gone from `ventas`;
//   - a kept change has its rounding (a voided one its counter-rounding too),
//     and no rounding names an unknown sale;
//   - an account's movements are its lines;
//   - the open shift's totals are the sums of the sales, settlements and part
//     payments stored;
//   - every operation the child was answered for is there.
//
// Rounds (environment), short by default so that CI stays cheap:
//   VELMORA_CAIDAS_RONDAS    kills at random moments of mixed work (16)
//   VELMORA_CAIDAS_CORTES    set: power cuts before every change of every kind
//                            of operation and right after it, eight draws of
//                            what survives each (default: a sale of many
//                            lines, two draws each)
// VELMORA_CAIDAS_SEMILLA changes the seeds.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <kovra/kovra.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "caidas_prueba.hpp"
#include "almacen_prueba.hpp"
#include "comandos/invocar.hpp"
#include "comandos/preparacion.hpp"
#include "comandos_prueba.hpp"
#include "crash_child.hpp"
#include "db/base_datos.hpp"
#include "db/historial_bloques.hpp"
#include "db/resumen_ventas.hpp"
#include "indices_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/anulacion.hpp"
#include "models/lote.hpp"
#include "models/movimiento_stock.hpp"
#include "models/redondeo.hpp"
#include "models/tiempo_unix.hpp"
#include "negocio_prueba.hpp"
#include "power_loss_env.hpp"
#include "ventas_enteras_prueba.hpp"
#include "servicios/venta/cobro.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "servicios/venta/registrar_redondeo.hpp"
#include "servicios/venta/ticket.hpp"
#include "tasa_bcv/servicio_tasa.hpp"
#include "temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using prueba::D;
using namespace prueba::caidas;

// ---- the books ----

Decimal suma(const Decimal& a, const Decimal& b) {
  return a.sumar(b).value();
}

// The units a line took out of stock.
Decimal unidades(const Catalogo& catalogo, std::string_view sku, const Decimal& cantidad,
                 std::string_view modo) {
  const auto fila = catalogo.buscar_sku(sku);
  if (!fila || modo != "paquete" || !catalogo.es_caja(*fila)) return cantidad;
  return cantidad.multiplicar(Decimal::desde_entero(*catalogo.unidades_por_caja(*fila))).value();
}

// sku -> units, per line of `v`.
std::map<std::string, Decimal> unidades_de(const Catalogo& catalogo, const Venta& v) {
  std::map<std::string, Decimal> salida;
  const LineasVenta& l = v.lineas;
  for (std::size_t i = 0; i < l.skus.size(); ++i) {
    const std::string sku(l.skus[i].como_texto());
    const std::string modo = i < l.modos_venta.size() ? l.modos_venta[i] : "unidad";
    salida[sku] = suma(salida[sku], unidades(catalogo, sku, l.cantidades[i], modo));
  }
  return salida;
}

// What a reopened store holds, and every rule of the books it breaks.
struct Libros {
  std::vector<std::string> faltas;
  std::set<std::string> ventas;      // ids in `ventas`
  std::set<std::string> anuladas;    // ids of the sales in `anulaciones`
  void falta(std::string f) { faltas.push_back(std::move(f)); }
};

Libros leer_libros(const fs::path& carpeta) {
  Libros libros;
  auto db = config_tienda(carpeta, false).open();
  if (!db) {
    libros.falta("reopen: " + db.error().to_string());
    return libros;
  }
  const Ledger ledger(std::move(*db));
  ledger.usar_textos(escritores_textos_listas());
  const Catalogo catalogo = ledger.cargar_catalogo().value();
  std::vector<MovimientoStock> movimientos;
  for (const auto& [clave, valor] : prueba::volcar_arbol(ledger, Arbol::Movimientos)) {
    movimientos.push_back(decodificar_movimiento(valor).value());
  }
  std::vector<Anulacion> anulaciones;
  for (const auto& [clave, valor] : prueba::volcar_arbol(ledger, Arbol::Anulaciones)) {
    anulaciones.push_back(decodificar_anulacion(valor).value());
  }
  const std::vector<Venta> ventas = ledger.cargar_ventas(Ledger::kTodos).value();
  const std::vector<Redondeo> redondeos = ledger.cargar_redondeos(Ledger::kTodos).value();
  const TablaLotes lotes = ledger.cargar_lotes().value();
  const std::optional<Jornada> jornada = ledger.cargar_jornada_abierta().value();

  // Stock: its start plus its movements; bread: what its batches hold.
  std::map<std::string, Decimal> movido;
  for (const MovimientoStock& m : movimientos) movido[m.sku] = suma(movido[m.sku], m.cantidad);
  for (const auto& [sku, inicial] : kStockInicial) {
    const Decimal stock = catalogo.stock(*catalogo.buscar_sku(sku));
    if (stock != suma(D(inicial), movido[sku])) {
      libros.falta(fmt::format("{}: stock {} but {} plus its movements {}", sku, stock.texto(),
                               inicial, movido[sku].texto()));
    }
  }
  Decimal en_lotes;
  for (std::size_t i = 0; i < lotes.size(); ++i) {
    if (lotes.skus[i] == "PAN") en_lotes = suma(en_lotes, lotes.disponibles[i]);
  }
  if (catalogo.stock(*catalogo.buscar_sku("PAN")) != en_lotes) {
    libros.falta(fmt::format("PAN: stock {} but its batches hold {}",
                             catalogo.stock(*catalogo.buscar_sku("PAN")).texto(), en_lotes.texto()));
  }

  // Movements per record they name, per product, by kind.
  std::map<std::string, std::map<std::string, Decimal>> salidas, vueltas;
  for (const MovimientoStock& m : movimientos) {
    if (!m.referencia) continue;
    auto& donde = m.tipo == TipoMovimiento::Venta ? salidas : vueltas;
    donde[*m.referencia][m.sku] = suma(donde[*m.referencia][m.sku], m.cantidad);
  }
  std::set<std::string> conocidos;
  auto negado = [](std::map<std::string, Decimal> m) {
    for (auto& [sku, d] : m) d = d.negado();
    return m;
  };
  auto iguales = [](const std::map<std::string, Decimal>& a, const std::map<std::string, Decimal>& b) {
    std::set<std::string> claves;
    for (const auto& [k, v] : a) claves.insert(k);
    for (const auto& [k, v] : b) claves.insert(k);
    for (const std::string& k : claves) {
      const auto x = a.find(k);
      const auto y = b.find(k);
      if ((x == a.end() ? Decimal() : x->second) != (y == b.end() ? Decimal() : y->second)) return false;
    }
    return true;
  };
  for (const Venta& v : ventas) {
    libros.ventas.insert(v.id);
    conocidos.insert(v.id);
    if (v.es_cuenta) {
      // An account's movements are its lines: taken out, less what came back.
      std::map<std::string, Decimal> neto = salidas[v.id];
      for (const auto& [sku, d] : vueltas[v.id]) neto[sku] = suma(neto[sku], d);
      if (!iguales(neto, negado(unidades_de(catalogo, v)))) {
        libros.falta("account " + v.id + ": its movements are not its lines");
      }
    } else if (v.canal == "venta") {
      if (!iguales(salidas[v.id], negado(unidades_de(catalogo, v))) || !vueltas[v.id].empty()) {
        libros.falta("sale " + v.id + ": its movements are not its lines");
      }
    }
  }
  for (const Anulacion& a : anulaciones) {
    libros.anuladas.insert(a.venta.id);
    conocidos.insert(a.venta.id);
    if (libros.ventas.contains(a.venta.id)) libros.falta("sale " + a.venta.id + " both kept and voided");
    if (!iguales(salidas[a.venta.id], negado(unidades_de(catalogo, a.venta))) ||
        !iguales(vueltas[a.venta.id], unidades_de(catalogo, a.venta))) {
      libros.falta("void of " + a.venta.id + ": its stock is not all back");
    }
  }
  for (const auto& [id, m] : salidas) {
    if (!conocidos.contains(id)) libros.falta("stock taken out for " + id + ", which is not stored");
  }
  for (const auto& [id, m] : vueltas) {
    if (!conocidos.contains(id)) libros.falta("stock given back for " + id + ", which is not stored");
  }

  // Roundings: one for each ticket's cent and each kept change, and one more
  // against each when voided.
  std::map<std::string, std::vector<Decimal>> por_venta;
  for (const Redondeo& r : redondeos) por_venta[r.venta_id].push_back(r.monto_bs);
  auto redondeo_de = [&](const Venta& v, bool anulada) {
    const CobroAlCentimo c = al_centimo(v).value();
    std::vector<Decimal> propios;
    if (!c.redondeo_bs.es_cero()) propios.push_back(c.redondeo_bs);
    if (v.estado_vuelto == kVueltoRetenido && c.vuelto_bs.signo() > 0) propios.push_back(c.vuelto_bs);
    std::vector<Decimal> esperado = propios;
    if (anulada) {
      for (const Decimal& r : propios) esperado.push_back(r.negado());
    }
    std::vector<Decimal> hay = por_venta[v.id];
    std::sort(hay.begin(), hay.end());
    std::sort(esperado.begin(), esperado.end());
    if (hay != esperado) {
      libros.falta("sale " + v.id + ": its roundings are not its cent and its kept change");
    }
  };
  for (const Venta& v : ventas) redondeo_de(v, false);
  for (const Anulacion& a : anulaciones) redondeo_de(a.venta, true);
  for (const auto& [id, r] : por_venta) {
    if (!conocidos.contains(id)) libros.falta("rounding of " + id + ", which is not stored");
  }

  // The shift: the sums of what it took in.
  if (!jornada) {
    libros.falta("no open shift");
    return libros;
  }
  Decimal usd, bs, pagado, retenido;
  std::uint32_t tickets = 0;
  for (const Venta& v : ventas) {
    const bool cuenta_cerrada = v.es_cuenta && v.estado == EstadoVenta::Cerrada;
    if (v.canal != "venta" && v.canal != kCanalAbono && !cuenta_cerrada) continue;
    usd = suma(usd, v.total_usd);
    bs = suma(bs, al_centimo(v).value().cobrado_bs);
    if (v.canal != kCanalAbono) ++tickets;
    if (v.estado_vuelto == kVueltoPagado) pagado = suma(pagado, vuelto_de_jornada(v));
    if (v.estado_vuelto == kVueltoRetenido) retenido = suma(retenido, vuelto_de_jornada(v));
  }
  const Jornada& j = *jornada;
  if (j.ventasTotalUsd != usd || j.ventasTotalBs != bs || j.ticketsEmitidos != tickets ||
      j.vueltoPagadoBs != pagado || j.vueltoRetenidoBs != retenido) {
    libros.falta(fmt::format(
        "shift: {} USD, {} Bs, {} tickets, change {} paid and {} kept; its records: {} USD, {} Bs, "
        "{} tickets, {} and {}",
        j.ventasTotalUsd.texto(), j.ventasTotalBs.texto(), j.ticketsEmitidos,
        j.vueltoPagadoBs.texto(), j.vueltoRetenidoBs.texto(), usd.texto(), bs.texto(), tickets,
        pagado.texto(), retenido.texto()));
  }
  return libros;
}

::testing::AssertionResult libros_cuadran(const fs::path& carpeta, const kovra::ChildRun& hijo) {
  const Libros l = leer_libros(carpeta);
  std::vector<std::string> faltas = l.faltas;
  for (const kovra::ChildLine& linea : hijo.lines) {
    if (linea.tag == 'V' && !l.ventas.contains(linea.text) && !l.anuladas.contains(linea.text)) {
      faltas.push_back("charged sale " + linea.text + " is gone");
    }
    if (linea.tag == 'X' && !l.anuladas.contains(linea.text)) {
      faltas.push_back("voided sale " + linea.text + " is not voided");
    }
  }
  if (faltas.empty()) return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure();
  for (const std::string& f : faltas) r << "\n  " << f;
  return r;
}

// The shop in `carpeta` opened as a start opens it, or none with the failure
// in `resultado`.
std::optional<Ledger> abrir_como_al_arrancar(const fs::path& carpeta,
                                             ::testing::AssertionResult& resultado) {
  auto db = config_tienda(carpeta, false).open();
  if (!db) {
    resultado = ::testing::AssertionFailure() << "open: " << db.error().to_string();
    return std::nullopt;
  }
  std::optional<Ledger> ledger(std::in_place, std::move(*db));
  ledger->usar_textos(escritores_textos_listas());
  return ledger;
}

// A copy the store keeps beside the sales, read in `carpeta` opened as a
// start opens it: when `completa` says the copy is complete, `resultado`
// takes what `diferencia` finds amiss in it ("" for nothing). Whether it was
// complete.
bool copia_cuadra(const fs::path& carpeta, ::testing::AssertionResult& resultado,
                  bool (Ledger::*completa)() const,
                  const std::function<std::string(const Ledger&)>& diferencia) {
  const std::optional<Ledger> abierto = abrir_como_al_arrancar(carpeta, resultado);
  if (!abierto || !(*abierto.*completa)()) return false;
  if (const std::string mal = diferencia(*abierto); !mal.empty()) {
    resultado = ::testing::AssertionFailure() << mal;
  }
  return true;
}

// The sales summary's copy in the store (db/resumen_guardado.hpp), when it
// is complete: a start loads from it exactly what reading every sale gives.
// Whether it was complete.
bool resumen_cuadra(const fs::path& carpeta, ::testing::AssertionResult& resultado) {
  return copia_cuadra(carpeta, resultado, &Ledger::resumen_guardado_completo,
                      [](const Ledger& ledger) -> std::string {
                        auto cargado = ledger.resumen_ventas();
                        ResumenVentas entero;
                        auto ventas = ledger.arbol(Arbol::Ventas);
                        if (!cargado || !ventas || !entero.al_dia(*ventas)) {
                          return "the summary could not be read";
                        }
                        if ((*cargado)->lecturas_completas() != 0) {
                          return "the complete copy was not loaded";
                        }
                        if (prueba::volcar_resumen(**cargado) != prueba::volcar_resumen(entero)) {
                          return "the copy's rows are not the sales'";
                        }
                        return "";
                      });
}

// The history's blocks (db/historial_bloques.hpp), when they are complete:
// exactly the rows the sales call for. Whether they were complete.
bool historial_cuadra(const fs::path& carpeta, ::testing::AssertionResult& resultado) {
  return copia_cuadra(carpeta, resultado, &Ledger::historial_bloques_completo,
                      [](const Ledger& ledger) -> std::string {
                        auto ventas = ledger.arbol(Arbol::Ventas);
                        auto bloques = ledger.db().open_tree(kArbolHistorial);
                        if (!ventas || !bloques) return "the trees could not be opened";
                        if (!historial_igual_a_ventas(*bloques, *ventas)) {
                          return "the history's blocks are not the sales'";
                        }
                        return "";
                      });
}

// The store's kept sales lists (db/indices_ventas.hpp), when they are
// complete: each list what reading every sale gives, and no entry more.
// Whether they were complete.
bool indices_cuadran(const fs::path& carpeta, ::testing::AssertionResult& resultado) {
  return copia_cuadra(carpeta, resultado, &Ledger::indices_completos,
                      [](const Ledger& ledger) -> std::string {
                        const std::string mal = prueba::indices_distintos(ledger);
                        return mal.empty() ? "" : "the kept lists: " + mal;
                      });
}

kovra::ChildPlan plan_hijo(const fs::path& carpeta, std::uint64_t semilla) {
  kovra::ChildPlan plan;
  plan.filter = "CaidasHijo.Trabajo";
  plan.env = {"VELMORA_CAIDAS_DIR=" + carpeta.string(),
              "VELMORA_CAIDAS_SEMILLA_HIJO=" + std::to_string(semilla)};
  return plan;
}

// A child that runs `op` alone (on the id `id`) and ends by itself.
kovra::ChildPlan plan_operacion(const fs::path& carpeta, std::uint64_t semilla, const Operacion& op,
                                const std::string& id) {
  kovra::ChildPlan plan = plan_hijo(carpeta, semilla);
  plan.kill = kovra::ChildPlan::Kill::Never;
  plan.env.push_back("VELMORA_CAIDAS_OPERACION=" + std::string(op.nombre));
  plan.env.push_back("VELMORA_CAIDAS_ID=" + id);
  return plan;
}

::testing::AssertionResult acabo_como_se_planeo(const kovra::ChildRun& hijo,
                                                const kovra::ChildPlan& plan, char ultima = 'C') {
  if (hijo.ended_as_planned(plan.kill, ultima)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the child " << hijo.how_it_ended();
}

TEST(CaidasTienda, KilledAtAnyMomentOfItsWorkTheShopKeepsItsBooks) {
  kovra::TempDir dir;
  const fs::path carpeta = dir / "tienda";
  ASSERT_NO_FATAL_FAILURE(montar(carpeta));
  const std::uint64_t rondas = numero_de("VELMORA_CAIDAS_RONDAS", 16);
  std::mt19937_64 rng(numero_de("VELMORA_CAIDAS_SEMILLA", 20261217));
  std::uint64_t respondidas = 0;
  std::uint64_t completas = 0;
  std::uint64_t historiales = 0;
  std::uint64_t indices_completos = 0;
  for (std::uint64_t i = 0; i < rondas; ++i) {
    kovra::ChildPlan plan = plan_hijo(carpeta, rng());
    // After a few answered operations, at any moment of the next ones.
    plan.acks = rng() % 8;
    plan.delay = std::chrono::microseconds(rng() % 20000);
    const kovra::ChildRun hijo = kovra::run_child(plan);
    ASSERT_TRUE(acabo_como_se_planeo(hijo, plan)) << "round " << i;
    for (const kovra::ChildLine& l : hijo.lines) respondidas += l.tag == 'A';
    ASSERT_TRUE(libros_cuadran(carpeta, hijo)) << "round " << i;
    ::testing::AssertionResult resumen = ::testing::AssertionSuccess();
    completas += resumen_cuadra(carpeta, resumen);
    ASSERT_TRUE(resumen) << "round " << i;
    ::testing::AssertionResult historial = ::testing::AssertionSuccess();
    historiales += historial_cuadra(carpeta, historial);
    ASSERT_TRUE(historial) << "round " << i;
    ::testing::AssertionResult indices = ::testing::AssertionSuccess();
    indices_completos += indices_cuadran(carpeta, indices);
    ASSERT_TRUE(indices) << "round " << i;
  }
  const Libros l = leer_libros(carpeta);
  std::printf("[ caidas   ] %llu kills, %llu operations answered; the store holds %zu sales and "
              "accounts, %zu voids; the summary's copy complete after %llu, the kept lists "
              "after %llu\n",
              static_cast<unsigned long long>(rondas), static_cast<unsigned long long>(respondidas),
              l.ventas.size(), l.anuladas.size(), static_cast<unsigned long long>(completas),
              static_cast<unsigned long long>(indices_completos));
  EXPECT_GT(respondidas, 0u);
  EXPECT_GT(completas, 0u);
  EXPECT_GT(historiales, 0u);
  EXPECT_GT(indices_completos, 0u);
}

// Every tree of the store in `carpeta`, as bytes.
prueba::Volcado volcar(const fs::path& carpeta) {
  auto db = config_tienda(carpeta, false).open();
  EXPECT_TRUE(db.has_value());
  if (!db) return {};
  return prueba::volcar_almacen(Ledger(std::move(*db)));
}

// A store made ready for `op`: the shop, and what the operation works on (the
// id it names).
std::string preparar(const fs::path& carpeta, const Operacion& op) {
  montar(carpeta);
  auto db = config_tienda(carpeta, false).open();
  EXPECT_TRUE(db.has_value());
  Tienda t(std::move(*db));
  const std::string nombre = op.nombre;
  std::string id;
  if (nombre == "anulacion") {
    id = t.llamar_y_leer("registrar_venta",
                         fmt::format(R"({{"items":{},{}}})",
                                     lineas_json({{"PAN", 2}, {"CAJA", 1}, {"PAN", 1}}), cobro_json(2)),
                         "ventaId");
  } else if (nombre == "consumo" || nombre == "quitar_consumo" || nombre == "abono" ||
             nombre == "cierre" || nombre == "anulacion_abono") {
    id = t.llamar_y_leer("abrir_cuenta", R"({"etiqueta":"Mesa 1"})", "ventaId");
    for (const char* sku : {"PAN", "LECHE"}) {
      EXPECT_TRUE(t.llamar("agregar_consumo",
                           fmt::format(R"({{"ventaId":"{}","sku":"{}","cantidad":"3"}})", id, sku))
                      .exito);
    }
    if (nombre == "cierre" || nombre == "anulacion_abono") {
      EXPECT_TRUE(t.llamar("abonar_cuenta", fmt::format(R"({{"ventaId":"{}","montoUsd":1}})", id)).exito);
    }
    if (nombre == "anulacion_abono") {
      // The part payment of a settled account.
      EXPECT_TRUE(t.llamar("cerrar_cuenta", fmt::format(R"({{"ventaId":"{}",{}}})", id, cobro_json(0)))
                      .exito);
      id.clear();
      auto v = leer_json(t.llamar("listar_ventas", "{}").json);
      for (const JsonValor& x : v->elementos()) {
        if (x.buscar("canal")->como_texto() == kCanalAbonoCuenta) id = x.buscar("ventaId")->como_texto();
      }
      EXPECT_FALSE(id.empty());
    }
  } else if (nombre == "merma") {
    auto v = leer_json(t.llamar("listar_lotes", "{}").json);
    id = v->elementos().at(0).buscar("id")->como_texto();
  }
  EXPECT_TRUE(t.estado->base_datos->bloquear()->flush().has_value());
  return id;
}

TEST(CaidasTienda, APowerCutBeforeAnyChangeOfAnOperationLeavesItWholeOrAbsent) {
  kovra::TempDir dir;
  const bool todos = std::getenv("VELMORA_CAIDAS_CORTES") != nullptr;
  // A cut keeps a random part of what was not synced: several draws each.
  const std::uint64_t semillas = todos ? 8 : 2;
  std::mt19937_64 rng(numero_de("VELMORA_CAIDAS_SEMILLA", 20261218));
  std::uint64_t cortes = 0, enteras = 0, ausentes = 0;
  for (const Operacion& op : operaciones()) {
    if (!todos && std::string(op.nombre) != "venta_grande") continue;
    SCOPED_TRACE(op.nombre);
    const fs::path listo = dir / (std::string(op.nombre) + "_lista");
    const std::string id = preparar(listo, op);
    ASSERT_TRUE(leer_libros(listo).faltas.empty());
    const prueba::Volcado antes = volcar(listo);
    // How many changes it makes: an uncut run on a copy.
    const fs::path carpeta = dir / "tienda";
    auto copia = [&] {
      fs::remove_all(carpeta);
      fs::copy(listo, carpeta, fs::copy_options::recursive);
    };
    copia();
    const kovra::ChildPlan plan = plan_operacion(carpeta, rng(), op, id);
    const kovra::ChildRun contada = kovra::run_child(plan);
    ASSERT_TRUE(acabo_como_se_planeo(contada, plan, 'D'));
    const std::uint64_t cambios = std::stoull(contada.last('F')->text);
    ASSERT_GT(cambios, 0u);
    // Before each change, and once more after the last one.
    for (std::uint64_t n = 1; n <= cambios + 1; ++n) {
      for (std::uint64_t s = 0; s < semillas; ++s) {
        copia();
        kovra::ChildPlan cortado = plan_operacion(carpeta, rng(), op, id);
        cortado.env.push_back("VELMORA_CAIDAS_CORTE=" + std::to_string(n));
        const kovra::ChildRun hijo = kovra::run_child(cortado);
        ASSERT_TRUE(acabo_como_se_planeo(hijo, cortado, 'C')) << "cut before change " << n;
        ASSERT_TRUE(libros_cuadran(carpeta, hijo)) << "cut before change " << n;
        ++cortes;
        (volcar(carpeta) == antes ? ausentes : enteras) += 1;
      }
    }
  }
  std::printf("[ caidas   ] %llu power cuts: the operation whole after %llu, absent after %llu\n",
              static_cast<unsigned long long>(cortes), static_cast<unsigned long long>(enteras),
              static_cast<unsigned long long>(ausentes));
  EXPECT_GT(cortes, 0u);
}

}  // namespace
}  // namespace velmora
