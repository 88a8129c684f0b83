/*
 * Builds a store ready for selling before each test, then drives the account commands with JSON
 * text and checks their answers. The sending helpers assemble the arguments by plain concatenation
 * and go through `c`, so ids returned by opening an account feed the later calls. Results are read
 * back by two routes: through a command's answer, or straight from the store, which shows what was
 * really written.
 */
#pragma once
// The fixture of the customer-account command tests: a bar with a shift open,
// a rate in force and a shelf of products (boxes, weighed, perishable, kept
// without stock), the commands written as the page sends them, and the
// answers the refusals give. Test code only.
//
// Thread safety: one fixture per test, used from the test's thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "tasa_prueba.hpp"
#include "ventas_prueba.hpp"

namespace velmora::prueba::cuentas {

constexpr std::int64_t kAhora = 1'700'000'100;
constexpr std::uint16_t kBar = 6;  // weighed and perishable goods, customer accounts

// The whole error answer, for exact comparison. `regla` goes in unescaped, so it must hold no
// character that JSON would escape.
inline std::string violacion(std::string_view regla) {
  return R"j({"message":"violacion de negocio: )j" + std::string(regla) +
         R"j(","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j";
}

// One wording covers both an unknown id and an account already closed, so tests of either case
// expect the same text.
inline std::string inexistente(std::string_view id) {
  return violacion("cuenta abierta inexistente o ya cerrada: " + std::string(id));
}

// `json` must parse, since the result is dereferenced unchecked; an absent key gives "(none)"
// instead.
inline std::string campo(const std::string& json, std::string_view clave) {
  auto v = leer_json(json);
  const JsonValor* m = v->buscar(clave);
  return m == nullptr ? "(none)" : m->como_texto();
}

inline Producto con_precio(Producto p, std::string_view precio) {
  p.precio_usd = D(precio);
  return p;
}

class Cuentas : public ::testing::Test {
 protected:
  // A derived fixture may pass another rate or none, but the shift keeps its own start rate of
  // 36.50. At the default rate, RON at 1.50 comes to 1.50 × 36.5 = 54.75.
  explicit Cuentas(std::optional<TasaActual> tasa = prueba::tasa("BCV", "36.5")) : c(std::move(tasa)) {
    prueba::poner_negocio(*c.estado, "Bar", kBar);
    prueba::poner_turno(*c.estado);
    prueba::poner_producto(*c.estado, con_precio(prueba::producto("RON", "10"), "1.50"));
    Producto caja = con_precio(prueba::producto("CAJA", "60"), "1.00");
    caja.es_caja = true;
    caja.unidades_por_caja = 6;
    prueba::poner_producto(*c.estado, caja);
    prueba::poner_producto(*c.estado, con_precio(prueba::producto("VINO", "10"), "20"));
    prueba::poner_producto(*c.estado, con_precio(prueba::producto("CENA", "10"), "100"));
    prueba::poner_producto(*c.estado, con_precio(prueba::producto("QUESO", "10", kCapacidadPesable), "2"));
    // HIELO and PAN both start at zero, but only HIELO carries the `sin_stock` flag.
    Producto hielo = prueba::producto("HIELO", "0");
    hielo.sin_stock = true;
    prueba::poner_producto(*c.estado, hielo);
    prueba::poner_producto(*c.estado,
                           prueba::producto("PAN", "0", kCapacidadUnidad | kCapacidadPerecedero));
  }

  // `argumentos` is the inside of the object, without braces; an empty text sends `{}`.
  std::string abrir(std::string_view argumentos = R"("etiqueta":"Mesa 4")") {
    return campo(c.ok("abrir_cuenta", "{" + std::string(argumentos) + "}"), "ventaId");
  }

  // The quantity travels as JSON text. `extra` is pasted after it, so it must begin with a comma,
  // as in `,"clave":"valor"`.
  std::string agregar(const std::string& id, std::string_view sku, std::string_view cantidad,
                      std::string_view extra = "") {
    return c.ok("agregar_consumo", R"({"ventaId":")" + id + R"(","sku":")" + std::string(sku) +
                                       R"(","cantidad":")" + std::string(cantidad) + "\"" +
                                       std::string(extra) + "}");
  }

  std::string quitar(const std::string& id, std::string_view consumo, std::string_view extra = "") {
    return c.ok("eliminar_consumo", argumentos_quitar(id, consumo, extra));
  }
  // The error answered to a removal that must be refused, which must leave
  // the store as it was.
  std::string quitar_rechazado(const std::string& id, std::string_view consumo,
                               std::string_view extra = "") {
    // The dump is taken before the command, so any tree the refusal touched shows up as a
    // difference.
    const auto antes = c.entorno.volcar_todo();
    std::string error = c.error("eliminar_consumo", argumentos_quitar(id, consumo, extra));
    EXPECT_EQ(c.entorno.volcar_todo(), antes) << consumo << extra;
    return error;
  }
  // Shared by both removal helpers, so accepted and refused removals send the same shape.
  static std::string argumentos_quitar(const std::string& id, std::string_view consumo,
                                       std::string_view extra) {
    return R"({"ventaId":")" + id + R"(","consumoId":")" + std::string(consumo) + "\"" +
           std::string(extra) + "}";
  }

  std::string cerrar(const std::string& id, std::string_view recibido, std::string_view extra = "") {
    return c.ok("cerrar_cuenta", R"({"ventaId":")" + id + R"(","montoRecibidoBs":")" +
                                     std::string(recibido) + "\"" + std::string(extra) + "}");
  }

  // "(none)" means the SKU is not listed, which differs from a listed product with stock "0".
  std::string stock(std::string_view sku) {
    auto lista = leer_json(c.ok("listar_productos"));
    for (const JsonValor& p : lista->elementos()) {
      if (p.buscar("sku")->como_texto() == sku) return p.buscar("stock")->como_texto();
    }
    return "(none)";
  }

  Venta venta(const std::string& id) {
    auto v = c.estado->base_datos->bloquear()->cargar_venta(id);
    // The outer value tells that the read succeeded, the inner one that the sale exists.
    EXPECT_TRUE(v.has_value() && v->has_value()) << id;
    return **v;
  }

  // Nothing is filtered by state: open accounts and settled sales come back together.
  std::vector<Venta> ventas() {
    std::vector<Venta> lista;
    for (const auto& [clave, valor] : c.entorno.volcar(Arbol::Ventas)) {
      lista.push_back(*decodificar_venta(valor));
    }
    return lista;
  }

  std::size_t movimientos() { return c.entorno.volcar(Arbol::Movimientos).size(); }

  // Declared before `c`, so it is built first and outlives it. Its time is 100 seconds after the
  // shift's start at 1700000000.
  RelojFijo reloj{kAhora};
  prueba::Comandos c;
};

}  // namespace velmora::prueba::cuentas
