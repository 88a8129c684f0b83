// Shops run through the commands themselves (charges, tabs and debts, part
// payments, their corrections and voids, settlements, products without stock
// control, bakery batches, restores), checked against the plain computations
// of consultas_resumen_prueba.hpp and against a store layer that keeps nothing
// in memory.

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

// --- a shop run through the commands -----------------------------------------

constexpr std::int64_t kApertura = 1'700'000'100;
constexpr std::uint16_t kBar = 6;  // weighed and perishable goods, customer accounts

std::string texto_json(const std::string& json, std::string_view clave) {
  auto v = leer_json(json);
  const JsonValor* m = v ? v->buscar(clave) : nullptr;
  return m == nullptr ? std::string() : m->como_texto();
}

std::string comillas(std::string_view t) { return "\"" + std::string(t) + "\""; }

// A shop the till, the accounts and the owner run through the commands as the
// page calls them: charges of products with and without stock control (some
// refused for want of stock, some paid over with change), accounts and debts
// with consumptions added and taken back, part payments and their
// corrections, settlements (an over-paid one leaves a credit balance), voids
// of anything stored (a part payment is refused while its account is open),
// stock bought, bread baked in batches, backups made and restored, and the
// clock moving on. Every
// write goes the commands' own way, so what the store layer keeps current
// must follow each of them.
class TiendaPorComandos {
 public:
  explicit TiendaPorComandos(std::uint64_t semilla)
      : g_(semilla), aleatorio_(semilla), c_(prueba::tasa("BCV", "36.5")) {
    prueba::poner_negocio(*c_.estado, "Bar", kBar);
    prueba::poner_turno(*c_.estado);
    Producto ron = prueba::producto("RON", "12");
    ron.precio_usd = *Decimal::parsear("1.50");
    prueba::poner_producto(*c_.estado, ron);
    Producto queso = prueba::producto("QUESO", "5", kCapacidadPesable);
    queso.precio_usd = *Decimal::parsear("2");
    prueba::poner_producto(*c_.estado, queso);
    // Sold without stock control: never refused for want of it.
    Producto hielo = prueba::producto("HIELO", "0");
    hielo.precio_usd = *Decimal::parsear("0.75");
    hielo.sin_stock = true;
    prueba::poner_producto(*c_.estado, hielo);
    // Sold from its batches, oldest expiry first.
    prueba::poner_producto(*c_.estado,
                           prueba::producto("PAN", "0", kCapacidadUnidad | kCapacidadPerecedero));
  }

  AppState& estado() { return *c_.estado; }

  void paso() {
    ahora_ += static_cast<std::int64_t>(g_.numero(400));
    reloj_.fijar(ahora_);
    switch (g_.numero(17)) {
      case 0: case 1: case 2: cobrar(); break;
      case 3: case 4: abrir(); break;
      case 5: case 6: case 7: consumir(); break;
      case 8: quitar_consumo(); break;
      case 9: abonar(); break;
      case 10: corregir(); break;
      case 11: case 12: liquidar(); break;
      case 13: anular(); break;
      case 14: if (g_.uno_en(2)) convertir(); else comprar(); break;
      case 15: hornear(); break;
      default: respaldar_o_restaurar(); break;
    }
  }

  // What the page reads, answered with what the store layer keeps in memory
  // and then by a store layer over the same store that keeps nothing yet
  // (every tree read again).
  void comparar_con_memoria_fria(const std::string& donde) {
    const auto leer = [&] {
      std::vector<std::string> r;
      for (const char* nombre : {"listar_ventas", "listar_cuentas", "listar_productos",
                                 "listar_lotes", "obtener_jornada_actual", "datos_panel",
                                 "buscar_historial", "buscar_deudas"}) {
        r.push_back(json_de(c_.llamar(nombre)));
      }
      return r;
    };
    const std::vector<std::string> en_memoria = leer();
    const Ledger guardado = [&] {
      auto acceso = c_.estado->base_datos->bloquear();
      Ledger actual = *acceso;
      Ledger frio(acceso->db());
      frio.usar_textos(actual.escritores_textos());
      *acceso = std::move(frio);
      return actual;
    }();
    const std::vector<std::string> frio = leer();
    *c_.estado->base_datos->bloquear() = guardado;
    EXPECT_EQ(en_memoria, frio) << donde;
  }

  // How many calls of each kind succeeded.
  std::map<std::string, int> hechos;

 private:
  bool llamar(const std::string& tipo, std::string_view nombre, const std::string& argumentos,
              std::string* json = nullptr) {
    const Respuesta r = c_.llamar(nombre, argumentos);
    if (r.exito) ++hechos[tipo];
    if (json != nullptr) *json = r.json;
    return r.exito;
  }

  std::string items() {
    static const char* const skus[] = {"RON", "HIELO", "QUESO", "PAN"};
    static const char* const cantidades[] = {"1", "2", "0.350", "3"};
    std::string s = "[";
    const std::uint64_t n = 1 + g_.numero(3);
    for (std::uint64_t i = 0; i < n; ++i) {
      s += fmt::format(R"({}{{"sku":"{}","cantidad":"{}"}})", i == 0 ? "" : ",", g_.de(skus),
                       g_.de(cantidades));
    }
    return s + "]";
  }

  // Bolívars that pay `total` exactly, or over by 10 (change is due).
  std::string recibido(const std::string& total_bs) {
    if (total_bs.empty() || g_.uno_en(2)) return total_bs;
    return texto_decimal(*Decimal::parsear(total_bs)->sumar(*Decimal::parsear("10")));
  }

  void cobrar() {
    const std::string lista = items();
    std::string previa;
    if (!llamar("previa", "previsualizar_cobro", R"({"items":)" + lista + "}", &previa)) return;
    llamar("cobro", "registrar_venta",
           fmt::format(R"({{"items":{},"montoRecibidoBs":"{}"}})", lista,
                       recibido(texto_json(previa, "totalBs"))));
  }

  void abrir() {
    static const char* const etiquetas[] = {"Mesa 1", "José Pérez", "Ñandú", "Taller Norte"};
    static const char* const clientes[] = {"Ana", "JOSÉ", "Luis"};
    std::string argumentos = R"({"etiqueta":)" + comillas(g_.de(etiquetas));
    if (g_.uno_en(3)) argumentos += R"(,"tipo":"deuda")";
    if (g_.uno_en(2)) argumentos += R"(,"cliente":)" + comillas(g_.de(clientes));
    llamar("cuenta", "abrir_cuenta", argumentos + "}");
  }

  // An open account's id and its reply in the accounts' list, or none.
  std::optional<JsonValor> una_cuenta() {
    auto lista = leer_json(c_.ok("listar_cuentas"));
    if (!lista || lista->elementos().empty()) return std::nullopt;
    const auto& todas = lista->elementos();
    return todas[g_.numero(todas.size())];
  }

  static std::string id_de(const JsonValor& cuenta) {
    return R"("ventaId":)" + comillas(cuenta.buscar("ventaId")->como_texto());
  }

  void consumir() {
    static const char* const skus[] = {"RON", "HIELO", "QUESO"};
    static const char* const cantidades[] = {"1", "2", "0.500"};
    if (auto cuenta = una_cuenta()) {
      llamar("consumo", "agregar_consumo",
             fmt::format(R"({{{},"sku":"{}","cantidad":"{}"}})", id_de(*cuenta), g_.de(skus),
                         g_.de(cantidades)));
    }
  }

  void quitar_consumo() {
    auto cuenta = una_cuenta();
    if (!cuenta) return;
    const auto& consumos = cuenta->buscar("consumos")->elementos();
    if (consumos.empty()) return;
    const JsonValor& consumo = consumos[g_.numero(consumos.size())];
    llamar("consumo quitado", "eliminar_consumo",
           fmt::format(R"({{{},"consumoId":{}}})", id_de(*cuenta),
                       comillas(consumo.buscar("id")->como_texto())));
  }

  void abonar() {
    if (auto cuenta = una_cuenta()) {
      llamar("abono", "abonar_cuenta",
             fmt::format(R"({{{},"montoUsd":{}}})", id_de(*cuenta), 1 + g_.numero(3)));
    }
  }

  void corregir() {
    if (auto cuenta = una_cuenta()) {
      llamar("abono corregido", "editar_abono_cuenta",
             fmt::format(R"({{{},"nuevoAbonoUsd":{}}})", id_de(*cuenta), g_.numero(4)));
    }
  }

  void liquidar() {
    if (auto cuenta = una_cuenta()) liquidar(*cuenta);
  }

  void liquidar(const JsonValor& cuenta) {
    std::string previa;
    if (!llamar("previa", "previsualizar_cierre_cuenta", "{" + id_de(cuenta) + "}", &previa)) {
      return;
    }
    llamar("liquidacion", "cerrar_cuenta",
           fmt::format(R"({{{},"montoRecibidoBs":"{}"}})", id_de(cuenta),
                       recibido(texto_json(previa, "totalBs"))));
  }

  void convertir() {
    if (auto cuenta = una_cuenta()) {
      llamar("deuda", "convertir_cuenta_a_deuda", "{" + id_de(*cuenta) + R"(,"cliente":"Luis"})");
    }
  }

  // Any stored record, a part payment one time in two.
  void anular() {
    std::vector<std::string> ids;
    std::vector<std::string> abonos;
    {
      auto acceso = c_.estado->base_datos->bloquear();
      for (const prueba::EntradaVenta& e : prueba::ventas_enteras(*acceso)) {
        ids.push_back(e.clave);
        if (e.venta && e.venta->canal == kCanalAbono) abonos.push_back(e.clave);
      }
    }
    const std::vector<std::string>& de = !abonos.empty() && g_.uno_en(2) ? abonos : ids;
    if (de.empty()) return;
    const std::string id = de[g_.numero(de.size())];
    const bool abono = std::find(abonos.begin(), abonos.end(), id) != abonos.end();
    llamar(abono ? "abono anulado" : "anulacion", "eliminar_venta",
           R"({"ventaId":)" + comillas(id) + "}");
  }

  void comprar() { llamar("compra", "compra_stock", R"({"sku":"RON","cantidad":"6"})"); }

  void hornear() {
    llamar("lote", "crear_lote",
           fmt::format(R"({{"sku":"PAN","cantidad":"{}","caduceUnix":{}}})", 2 + g_.numero(4),
                       ahora_ + 3600 * static_cast<std::int64_t>(1 + g_.numero(48))));
  }

  // A backup now and then; else the day's end: every tab settled, the shift
  // closed, the last backup restored (its shift is open again).
  void respaldar_o_restaurar() {
    if (!respaldado_ || g_.uno_en(2)) {
      respaldado_ = llamar("respaldo", "crear_respaldo", "{}") || respaldado_;
      return;
    }
    auto lista = leer_json(c_.ok("listar_cuentas"));
    for (const JsonValor& cuenta : lista->elementos()) {
      if (cuenta.buscar("tipo")->como_texto() != "deuda") liquidar(cuenta);
    }
    if (!llamar("cierre", "cerrar_jornada", "{}")) return;
    llamar("restauracion", "restaurar_desde_respaldo", "{}");
    if (!prueba::turno_abierto(*c_.estado)) prueba::poner_turno(*c_.estado);
  }

  prueba::VentasAleatorias g_;
  std::int64_t ahora_ = kApertura;
  RelojFijo reloj_{kApertura};
  AleatorioFijo aleatorio_;
  prueba::Comandos c_;
  bool respaldado_ = false;
};

// The sales lists the store layer reads through the summary, against every
// value decoded whole.
void comparar_listas(AppState& estado, const std::string& donde) {
  auto acceso = estado.base_datos->bloquear();
  const std::vector<EntradaVenta> enteras = prueba::ventas_enteras(*acceso);
  ASSERT_EQ(prueba::primer_danado(enteras), nullptr) << donde;
  const auto bytes = [](const std::expected<std::vector<Venta>, DbError>& ventas) {
    std::vector<Bytes> b;
    if (!ventas) {
      const std::string error = texto_db_error(ventas.error());
      return std::vector<Bytes>{Bytes(error.begin(), error.end())};
    }
    for (const Venta& v : *ventas) b.push_back(codificar_venta(v));
    return b;
  };
  std::vector<Venta> todas;
  std::vector<Venta> abiertas;
  for (const EntradaVenta* e : prueba::en_orden_de_listas(enteras)) {
    todas.push_back(*e->venta);
    if (e->venta->es_cuenta && e->venta->estado == EstadoVenta::Abierta) {
      abiertas.push_back(*e->venta);
    }
  }
  EXPECT_EQ(bytes(acceso->cargar_ventas(Ledger::kTodos)), bytes(todas)) << donde;
  std::vector<Venta> primeras(todas.begin(), todas.begin() + std::min<std::size_t>(todas.size(), 5));
  EXPECT_EQ(bytes(acceso->cargar_ventas(5)), bytes(primeras)) << donde;
  EXPECT_EQ(bytes(acceso->cargar_cuentas_abiertas()), bytes(abiertas)) << donde;
}

TEST(ConsultasResumen, AnswerAsThePlainComputationOverShopsRunThroughTheCommands) {
  const int tiendas = larga() ? 20 : 2;
  const int pasos = larga() ? 600 : 80;
  std::map<std::string, int> hechos;
  int con_indices = 0;
  for (int n = 0; n < tiendas; ++n) {
    TiendaPorComandos tienda(7000 + static_cast<std::uint64_t>(n));
    AppState& estado = tienda.estado();
    prueba::VentasAleatorias g(7100 + static_cast<std::uint64_t>(n));
    for (int paso = 1; paso <= pasos; ++paso) {
      tienda.paso();
      if (paso % 20 != 0) continue;
      const std::string donde = fmt::format("tienda {} paso {}", n, paso);
      con_indices += con_indices_a_veces(estado, g) ? 1 : 0;
      comparar_listas(estado, donde);
      comparar_textos(estado, donde);
      const Historial busquedas[] = {
          {},
          {.texto = "jose"},
          {.tipo = "abono"},
          {.tipo = "cuenta"},
          {.tipo = "deuda"},
          {.tipo = "liquidacion"},
          {.operador = "Ana"},
          {.preset = "hoy"},
          {.pagina = 2},
      };
      // The history's blocks now and then filled (a restore drops them, and
      // its command fills them again).
      if (paso % 40 == 0) {
        ASSERT_TRUE(bloques_llenos(estado, 7)) << donde;
      }
      const bool completos = bloques_completos(estado);
      for (const Historial& h : busquedas) {
        comparar_historial(estado, h, completos ? Tambien::Bloques : Tambien::Nada, donde);
      }
      // Kept rows first (the debt search's own cache), then built again.
      for (bool fallo : {false, true}) {
        if (fallo) avanzar_generacion_deudas();
        EXPECT_EQ(json_de(comandos::buscar_deudas(estado, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt)),
                  deudas_enteras(estado, std::nullopt, std::nullopt, std::nullopt, std::nullopt))
            << donde;
      }
      EXPECT_EQ(panel_de_comandos(estado), panel_entero(estado)) << donde;
      tienda.comparar_con_memoria_fria(donde);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(cuentas_de_comandos(estado), cuentas_enteras(estado)) << "tienda " << n;
    for (const auto& [tipo, veces] : tienda.hechos) hechos[tipo] += veces;
  }
  EXPECT_GT(con_indices, 0);
  // The shops did what they are for.
  for (const char* tipo : {"cobro", "lote", "consumo", "consumo quitado", "abono", "abono corregido",
                           "liquidacion", "abono anulado", "anulacion", "restauracion"}) {
    EXPECT_GT(hechos[tipo], 0) << tipo;
  }
}

}  // namespace
}  // namespace velmora
