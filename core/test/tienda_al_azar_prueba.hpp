#pragma once
// Test helpers for what follows the sales (the kept lists, the history's
// blocks, the stored summary): the scenarios their tests share, each run
// with the structure's own fill and checks.
//
// `TiendaAlAzar` is a random shop over a real store. Each
// round draws one of the test's operations from a table of weights: the
// shared ones here (sales saved and removed through the store layer, alone
// and in batches; written, damaged and removed around it; a backup written
// and restored; the store opened again) and the test's own (its fill, run
// whole or cut short). Every third round or so the test's check runs with a
// line that says where the shop stands and what led there.
//
// What must hold: a seed gives the same shop every run, so a failure names a
// round that happens again; an operation that fails fatally ends the shop.
//
// Thread safety: one test thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "almacen_prueba.hpp"
#include "db/firmas.hpp"
#include "db/ledger.hpp"
#include "db/tanda.hpp"
#include "models/codificacion.hpp"
#include "models/reloj.hpp"
#include "models/venta.hpp"
#include "ventas_aleatorias_prueba.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora::prueba {

inline std::span<const std::uint8_t> bytes_de(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A sale the store layer signs and saves.
inline Venta firmable(VentasAleatorias& g, std::string id) {
  while (true) {
    Venta v = g.venta(id);
    if (calcular_firma_venta(v)) return v;
  }
}

inline Bytes leer_archivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// An entry written straight into one of the engine's trees.
inline void poner_crudo(const Ledger& ledger, std::string_view arbol,
                        std::span<const std::uint8_t> clave, std::span<const std::uint8_t> valor) {
  auto t = ledger.db().open_tree(arbol);
  ASSERT_TRUE(t.has_value());
  ASSERT_TRUE(t->insert(clave, Bytes(valor.begin(), valor.end())).has_value());
}

// One of the store handle's fill steps, and whether that fill is complete.
using PasoDeLlenado = Ledger::PasoResumen (Ledger::*)(std::size_t) const;
using LlenadoCompleto = bool (Ledger::*)() const;

// A fill run to its end through `paso`, `filas` entries a step; the steps it
// took. A step that cannot be taken, or a fill that does not end, is a
// failure.
inline int llenar_con(const Ledger& ledger, PasoDeLlenado paso, std::size_t filas) {
  for (int pasos = 1; pasos < 100000; ++pasos) {
    const Ledger::PasoResumen p = (ledger.*paso)(filas);
    EXPECT_NE(p, Ledger::PasoResumen::Imposible);
    if (p != Ledger::PasoResumen::Sigue) return pasos;
  }
  ADD_FAILURE() << "the fill did not end";
  return 0;
}

// Backups carry the fifteen trees alone: a store whose fill through `paso`
// is complete (as `completo` says) writes the very bytes it wrote before.
inline void respaldo_igual_con_y_sin_llenar(PasoDeLlenado paso, LlenadoCompleto completo) {
  const RelojFijo reloj(1'700'000'000);
  AlmacenTemporal almacen;
  VentasAleatorias g(19);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(almacen.ledger().guardar_venta(firmable(g, "v" + std::to_string(i))));
  }
  const std::string sin = almacen.carpeta().native() + "-sin.backup";
  const std::string con = almacen.carpeta().native() + "-con.backup";
  ASSERT_TRUE(almacen.ledger().escribir_backup(sin).has_value());
  (void)llenar_con(almacen.ledger(), paso, 9);
  ASSERT_TRUE((almacen.ledger().*completo)());
  ASSERT_TRUE(almacen.ledger().escribir_backup(con).has_value());
  EXPECT_EQ(leer_archivo(con), leer_archivo(sin));
  EXPECT_FALSE(leer_archivo(sin).empty());
  std::filesystem::remove(sin);
  std::filesystem::remove(con);
}

// A fill stepped through `paso`, 1 to 4 entries a step, to its end, with a
// sale saved, removed or batched between its steps, and with `alrededor`
// now and then a write around the store layer, which starts the fill again
// (three at most are written); `escrituras_alrededor` counts those drawn.
inline void llenar_entre_cobros(AlmacenTemporal& almacen, VentasAleatorias& g, PasoDeLlenado paso,
                                bool alrededor, int& escrituras_alrededor) {
  const Ledger& ledger = almacen.ledger();
  int pasos = 0;
  while ((ledger.*paso)(1 + g.numero(4)) == Ledger::PasoResumen::Sigue) {
    ASSERT_LT(++pasos, 10000);
    switch (g.numero(alrededor ? 5 : 4)) {
      case 0:
        (void)ledger.guardar_venta(g.venta(g.id()));
        break;
      case 1:
        ASSERT_TRUE(ledger.quitar_venta(g.id()));
        break;
      case 2: {
        Tanda tanda;
        (void)ledger.guardar_venta(g.venta(g.id()), tanda);
        tanda.quitar(Arbol::Ventas, bytes_de(g.id()));
        ASSERT_TRUE(ledger.asentar(std::move(tanda)));
        break;
      }
      case 3:
        break;
      default:
        // A value never stored before, so that the write changes the tree.
        if (escrituras_alrededor < 3) {
          almacen.poner(Arbol::Ventas, g.id(), "alrededor " + std::to_string(escrituras_alrededor));
        }
        ++escrituras_alrededor;
    }
  }
}

class TiendaAlAzar {
 public:
  // One row of a shop's table: drawn when the draw (0 to 99) is below
  // `hasta` and no earlier row's is. `hacer` names what it did through
  // `hecho`; a round that names nothing is not counted.
  struct Operacion {
    std::uint64_t hasta;
    std::function<void()> hacer;
  };
  // What a check is given: the store as the round left it, and where.
  using Comprobar = std::function<void(const Ledger&, const std::string& donde)>;

  // A fresh store; its backup file is `sufijo` after the store's folder.
  TiendaAlAzar(std::uint64_t semilla, std::string_view sufijo)
      : respaldo_(almacen_.carpeta().native() + std::string(sufijo)), g_(semilla) {}
  ~TiendaAlAzar() {
    std::error_code ec;
    std::filesystem::remove(respaldo_, ec);
  }
  TiendaAlAzar(const TiendaAlAzar&) = delete;
  TiendaAlAzar& operator=(const TiendaAlAzar&) = delete;

  AlmacenTemporal& almacen() { return almacen_; }
  const Ledger& ledger() { return almacen_.ledger(); }
  VentasAleatorias& g() { return g_; }

  // `pasos` rounds over `operaciones` (the last row's `hasta` is 100), with
  // `comprobar` after about one in three; a check that fails ends them.
  void recorrer(int pasos, std::span<const Operacion> operaciones, const Comprobar& comprobar) {
    std::string recorrido;
    for (int paso = 0; paso < pasos; ++paso) {
      const std::uint64_t que = g_.numero(100);
      nombre_.clear();
      for (const Operacion& o : operaciones) {
        if (que < o.hasta) {
          o.hacer();
          break;
        }
      }
      if (::testing::Test::HasFatalFailure()) return;
      if (nombre_.empty()) continue;
      ++hechos_[nombre_];
      recorrido += " " + nombre_;
      if (!g_.uno_en(3)) continue;
      const std::string donde = "paso " + std::to_string(paso) + " (" + recorrido + ")";
      recorrido.clear();
      comprobar(almacen_.ledger(), donde);
      if (::testing::Test::HasFailure()) break;
    }
  }

  // What the round did.
  void hecho(std::string nombre) { nombre_ = std::move(nombre); }
  // How many rounds did `nombre`, and how many different things were done.
  [[nodiscard]] int veces(const std::string& nombre) const {
    auto it = hechos_.find(nombre);
    return it == hechos_.end() ? 0 : it->second;
  }
  [[nodiscard]] std::size_t distintos() const { return hechos_.size(); }

  // --- the shared operations ------------------------------------------------

  // `ventas` sales saved or removed (one in `quitar_uno_en`) in one batch.
  void tanda(std::uint64_t ventas, std::uint64_t quitar_uno_en) {
    hecho("tanda");
    const Ledger& ledger = almacen_.ledger();
    Tanda tanda;
    for (std::uint64_t i = ventas; i > 0; --i) {
      if (g_.uno_en(quitar_uno_en)) {
        tanda.quitar(Arbol::Ventas, bytes_de(g_.id()));
      } else {
        (void)ledger.guardar_venta(g_.venta(g_.id()), tanda);
      }
    }
    ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
  }

  void guardar() {
    hecho("guardar_venta");
    (void)almacen_.ledger().guardar_venta(g_.venta(g_.id()));
  }

  void quitar() {
    hecho("quitar_venta");
    ASSERT_TRUE(almacen_.ledger().quitar_venta(g_.id()).has_value());
  }

  // A sale damaged, removed or written straight into the engine, around the
  // store layer, and then seen by it through `visto`; with `otras_claves`,
  // now and then under another key than its id.
  void en_el_motor(LlenadoCompleto visto, bool otras_claves = false) {
    auto t = almacen_.ledger().arbol(Arbol::Ventas);
    ASSERT_TRUE(t.has_value());
    if (g_.uno_en(3)) {
      hecho("danada en el motor");
      ASSERT_TRUE(t->insert(bytes_de(g_.id()), g_.danado(g_.venta(g_.id()))).has_value());
    } else if (g_.uno_en(2)) {
      hecho("quitada en el motor");
      ASSERT_TRUE(t->remove(g_.id()).has_value());
    } else {
      hecho("escrita en el motor");
      const Venta v = g_.venta(g_.id());
      const std::string clave = otras_claves && !g_.uno_en(2) ? g_.id() : v.id;
      ASSERT_TRUE(t->insert(bytes_de(clave), codificar_venta(v)).has_value());
    }
    (void)(almacen_.ledger().*visto)();
  }

  // The fill through `paso` run to its end, 1 to `filas` entries a step.
  void llenada(PasoDeLlenado paso, std::uint64_t filas) {
    hecho("llenada");
    (void)llenar_con(almacen_.ledger(), paso, 1 + g_.numero(filas));
  }

  // One to four steps of the fill through `paso`, 1 to 5 entries each.
  void llenada_en_parte(PasoDeLlenado paso) {
    hecho("llenada en parte");
    for (std::uint64_t i = 1 + g_.numero(4); i > 0; --i) {
      (void)(almacen_.ledger().*paso)(1 + g_.numero(5));
    }
  }

  // A backup written; now and then the damaged sales go first (through the
  // store layer), so that it restores.
  void copia_de_respaldo() {
    hecho("copia de respaldo");
    const Ledger& ledger = almacen_.ledger();
    if (g_.uno_en(2)) {
      for (const EntradaVenta& e : ventas_enteras(ledger)) {
        if (!e.venta) {
          ASSERT_TRUE(ledger.quitar_venta(e.clave).has_value());
        }
      }
    }
    ASSERT_TRUE(ledger.escribir_backup(respaldo_).has_value());
  }

  // The last backup restored, once one is written (nothing done before);
  // whether it was.
  bool restaurar() {
    if (!std::filesystem::exists(respaldo_)) return false;
    const bool restaurada = almacen_.ledger().restaurar_backup(respaldo_).has_value();
    hecho(restaurada ? "restaurada" : "restauracion rechazada");
    return restaurada;
  }

  void reabrir() {
    hecho("reabierta");
    almacen_.reabrir();
  }

 private:
  AlmacenTemporal almacen_;
  std::string respaldo_;
  VentasAleatorias g_;
  std::map<std::string, int> hechos_;
  std::string nombre_;
};

}  // namespace velmora::prueba
