// The child of the shop's crash test (caidas_test.cpp): this test binary run
// again, it opens the shop's store and works it through the command frame
// (`invocar`), as the page does, until it is killed, or runs one operation
// over the engine's power-loss file system and loses its power before one of
// its changes. It reports each step to its parent (crash_child.hpp).

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <kovra/kovra.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// ---- the child ----

// What the child reports, one line per event (crash_child.hpp):
//   O            the store is open
//   A <n>        the n-th operation was answered as done
//   V <id>       a sale was charged; X <id>: a sale was voided
//   F <n>        the one operation made n changes to its files
//   C            its power went out; D: the work is done
//   E <text>     an error of its own; it then exits with code 2

// Mixed work of a shop, drawn from `semilla`, until the child is killed.
class Obra {
 public:
  Obra(Tienda& t, const kovra::ChildReporter& informe, std::uint64_t semilla)
      : t_(t), informe_(informe), rng_(semilla), semilla_(semilla) {
    // What earlier children left: the sales and part payments to void (a
    // part payment only once its account is settled), the open accounts, the
    // batches.
    if (auto v = leer_json(t_.llamar("listar_ventas", "{}").json)) {
      for (const JsonValor& x : v->elementos()) {
        const JsonValor* canal = x.buscar("canal");
        if (canal == nullptr) continue;
        if (canal->como_texto() == kCanalVentaDirecta) {
          ventas_.push_back(x.buscar("ventaId")->como_texto());
        } else if (canal->como_texto() == kCanalAbonoCuenta) {
          abonos_.push_back(x.buscar("ventaId")->como_texto());
        }
      }
    }
    if (auto v = leer_json(t_.llamar("listar_cuentas", "{}").json)) {
      for (const JsonValor& x : v->elementos()) cuentas_.push_back(x.buscar("ventaId")->como_texto());
    }
    leer_lotes();
  }

  [[noreturn]] void trabajar() {
    for (;;) paso();
  }

 private:
  void leer_lotes() {
    lotes_.clear();
    if (auto v = leer_json(t_.llamar("listar_lotes", "{}").json)) {
      for (const JsonValor& x : v->elementos()) lotes_.push_back(x.buscar("id")->como_texto());
    }
  }
  int entre(int a, int b) { return a + static_cast<int>(rng_() % static_cast<std::uint64_t>(b - a + 1)); }
  const char* un_producto() { return kProductos[static_cast<std::size_t>(entre(0, 2))]; }
  template <class V>
  const std::string* uno_de(const V& v) {
    return v.empty() ? nullptr : &v[rng_() % v.size()];
  }
  void hecho() { informe_.line('A', std::to_string(++hechas_)); }

  void paso() {
    const int r = entre(0, 99);
    if (r < 40) return vender();
    if (r < 48) return anular();
    if (r < 56) return abrir_cuenta();
    if (r < 68) return consumir();
    if (r < 72) return quitar_consumo();
    if (r < 76) return abonar();
    if (r < 81) return cerrar_cuenta();
    if (r < 88) return mover("compra_stock", "LECHE", entre(5, 30));
    if (r < 91) return mover("reducir_stock", "LECHE", 1);
    if (r < 94) return mermar();
    return hornear();
  }

  void vender() {
    std::vector<std::pair<std::string, int>> lineas;
    const int n = entre(1, 4);
    for (int i = 0; i < n; ++i) {
      const char* sku = un_producto();
      lineas.emplace_back(sku, entre(1, 3));
    }
    // Now and then the same product twice.
    if (entre(0, 3) == 0) lineas.push_back(lineas.front());
    const std::string id = t_.llamar_y_leer(
        "registrar_venta",
        fmt::format(R"({{"items":{},{},"idempotencyKey":"k-{}-{}"}})", lineas_json(lineas),
                    cobro_json(entre(0, 2)), semilla_, hechas_),
        "ventaId");
    if (id.empty()) return;
    ventas_.push_back(id);
    informe_.line('V', id);
    hecho();
  }
  void anular() {
    const std::string* id = uno_de(entre(0, 3) == 0 ? abonos_ : ventas_);
    if (id == nullptr) return;
    const std::string venta = *id;
    if (!t_.llamar("eliminar_venta", fmt::format(R"({{"ventaId":"{}"}})", venta)).exito) return;
    std::erase(ventas_, venta);
    std::erase(abonos_, venta);
    informe_.line('X', venta);
    hecho();
  }
  void abrir_cuenta() {
    const std::string id = t_.llamar_y_leer(
        "abrir_cuenta", fmt::format(R"({{"etiqueta":"Mesa {}"}})", entre(1, 20)), "ventaId");
    if (id.empty()) return;
    cuentas_.push_back(id);
    hecho();
  }
  void consumir() {
    const std::string* id = uno_de(cuentas_);
    if (id == nullptr) return;
    const char* sku = un_producto();
    if (t_.llamar("agregar_consumo",
                  fmt::format(R"({{"ventaId":"{}","sku":"{}","cantidad":"{}"{}}})", *id, sku,
                              entre(1, 3), modo_venta_json(sku)))
            .exito) {
      hecho();
    }
  }
  void quitar_consumo() {
    const std::string* id = uno_de(cuentas_);
    if (id == nullptr) return;
    const std::string parcial = entre(0, 1) ? R"(,"cantidad":"1")" : "";
    if (t_.llamar("eliminar_consumo",
                  fmt::format(R"({{"ventaId":"{}","consumoId":"consumo-0"{}}})", *id, parcial))
            .exito) {
      hecho();
    }
  }
  void abonar() {
    const std::string* id = uno_de(cuentas_);
    if (id == nullptr) return;
    if (t_.llamar("abonar_cuenta", fmt::format(R"({{"ventaId":"{}","montoUsd":{}}})", *id, entre(1, 2)))
            .exito) {
      hecho();
    }
  }
  void cerrar_cuenta() {
    const std::string* id = uno_de(cuentas_);
    if (id == nullptr) return;
    const std::string cuenta = *id;
    if (!t_.llamar("cerrar_cuenta",
                   fmt::format(R"({{"ventaId":"{}",{}}})", cuenta, cobro_json(entre(0, 2))))
             .exito) {
      return;
    }
    std::erase(cuentas_, cuenta);
    hecho();
  }
  void mover(const char* comando, const char* sku, int cantidad) {
    if (t_.llamar(comando, fmt::format(R"({{"sku":"{}","cantidad":"{}"}})", sku, cantidad)).exito) {
      hecho();
    }
  }
  void mermar() {
    const std::string* lote = uno_de(lotes_);
    if (lote == nullptr) return;
    if (t_.llamar("registrar_merma",
                  fmt::format(R"({{"sku":"PAN","cantidad":"1","loteId":"{}"}})", *lote))
            .exito) {
      hecho();
    }
  }
  void hornear() {
    if (t_.llamar("crear_lote", fmt::format(R"({{"sku":"PAN","cantidad":"40","caduceUnix":{}}})",
                                            ahora_unix() + 30 * kDia))
            .exito) {
      leer_lotes();
      hecho();
    }
  }

  Tienda& t_;
  const kovra::ChildReporter& informe_;
  std::mt19937_64 rng_;
  std::uint64_t semilla_;
  std::uint64_t hechas_ = 0;
  std::vector<std::string> ventas_;
  std::vector<std::string> abonos_;
  std::vector<std::string> cuentas_;
  std::vector<std::string> lotes_;
};

// The child's side: opens the store and runs mixed work until it is killed,
// or (VELMORA_CAIDAS_OPERACION) one operation over the power-loss file
// system, cut before its VELMORA_CAIDAS_CORTE-th change or, when it makes
// fewer, right after it (0: not cut; it reports how many changes the
// operation made).
TEST(CaidasHijo, Trabajo) {
  const char* carpeta = std::getenv("VELMORA_CAIDAS_DIR");
  if (carpeta == nullptr) GTEST_SKIP() << "runs only as the child of the shop's crash test";
  const kovra::ChildReporter informe;
  const std::uint64_t semilla = numero_de("VELMORA_CAIDAS_SEMILLA_HIJO", 1);
  const std::string operacion = texto_de("VELMORA_CAIDAS_OPERACION");

  std::shared_ptr<kovra::PowerLossEnv> corriente;
  kovra::Config cfg = config_tienda(carpeta, operacion.empty());
  if (!operacion.empty()) {
    corriente = std::make_shared<kovra::PowerLossEnv>(semilla);
    cfg.env(corriente);
  }
  auto db = cfg.open();
  if (!db) informe.fail(2, "open: " + db.error().to_string());
  Tienda t(std::move(*db));
  informe.line('O');
  if (operacion.empty()) {
    // As at the program's start: the reads prepared, and the summary's copy
    // filled, on a thread of their own while the work goes on.
    std::thread([estado = t.estado] { comandos::preparar_consultas(*estado); }).detach();
    Obra(t, informe, semilla).trabajar();
  }

  const Operacion* op = nullptr;
  for (const Operacion& o : operaciones()) {
    if (o.nombre == operacion) op = &o;
  }
  if (op == nullptr) informe.fail(2, "no such operation " + operacion);
  const std::uint64_t antes = corriente->changes();
  const std::uint64_t corte = numero_de("VELMORA_CAIDAS_CORTE", 0);
  if (corte > 0) corriente->cut_before_change(antes + corte);
  const Respuesta r = t.llamar(op->comando, op->argumentos(texto_de("VELMORA_CAIDAS_ID")));
  if (corte > 0) {
    // Cut before a change it did not come to: the power goes out right after
    // the operation. Either way this waits for the cut's rewrite of the files.
    (void)corriente->power_loss();
    informe.line('C');
    std::_Exit(0);
  }
  if (!r.exito) informe.fail(2, op->comando + ": " + r.json);
  informe.line('F', std::to_string(corriente->changes() - antes));
  informe.line('D');
  std::_Exit(0);
}

}  // namespace
}  // namespace velmora
