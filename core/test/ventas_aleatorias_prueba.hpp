#pragma once
// Test helper: random sale records from a seed, for the tests that run a
// random shop against the plain computation. The draws favour what breaks
// orderings and sums: few distinct times (ties, 0 for an open account, a
// negative one), ids that differ only in case or by a prefix, labels and
// customers with accents and blanks, channels that differ only in case, lines
// whose totals leave the decimal range, and damaged values.
//
// Thread safety: one test thread.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"

namespace velmora::prueba {

class VentasAleatorias {
 public:
  explicit VentasAleatorias(std::uint64_t semilla) : g_(semilla) {}

  std::uint64_t numero(std::uint64_t n) { return g_() % n; }
  bool uno_en(std::uint64_t n) { return numero(n) == 0; }
  template <class T, std::size_t N>
  const T& de(const T (&opciones)[N]) {
    return opciones[numero(N)];
  }

  // An id of a small pool, so that writes land on records already stored.
  std::string id() {
    static const char* const prefijos[] = {"v", "V", "v-", "ab", "AB", "ab0"};
    return std::string(de(prefijos)) + std::to_string(numero(40));
  }

  Venta venta(std::string id_venta) {
    static const char* const etiquetas[] = {"", "", "Mesa 1", "José Pérez", " jose perez ",
                                            "Ñandú", "Taller Norte", "  "};
    static const char* const canales[] = {"venta", "venta", "deuda", "deuda", "Deuda",
                                          "activa", "abono", "saldo_a_favor"};
    static const char* const clientes[] = {"Ana", "JOSÉ", "Luis", ""};
    static const char* const metodos[] = {"EFECTIVO", "ZELLE", "PAGO MOVIL", "efectivo"};
    static const std::int64_t tiempos[] = {0, 100, 100, 200, 200, 300, 1'700'000'000, -5};
    static const char* const cantidades[] = {"1", "2", "0.250", "3.5"};
    static const char* const precios[] = {"1.50", "8", "0.01", "79228162514264337593543950335"};
    Venta v;
    v.id = std::move(id_venta);
    v.etiqueta = de(etiquetas);
    v.es_cuenta = uno_en(2);
    v.estado = uno_en(2) ? EstadoVenta::Abierta : EstadoVenta::Cerrada;
    const std::uint64_t lineas = numero(4);
    for (std::uint64_t i = 0; i < lineas; ++i) {
      // The largest price goes in seldom: its totals leave the decimal range.
      const char* precio = uno_en(12) ? precios[3] : precios[numero(3)];
      v.lineas.agregar(*Sku::nuevo("S" + std::to_string(numero(5))), *Nombre::nuevo("Producto"),
                       D(de(cantidades)), D(precio), D(uno_en(2) ? "36.5" : "40"), "unidad");
    }
    v.total_usd = D(std::to_string(numero(50)) + ".25");
    v.total_bs = D(std::to_string(numero(2000)));
    const std::uint64_t pagos = numero(3);
    for (std::uint64_t i = 0; i < pagos; ++i) {
      v.pagos.push_back(PagoVenta{de(metodos), "BS", D("1"), D("36.5"), std::nullopt, std::nullopt});
    }
    v.fecha_apertura_unix = de(tiempos);
    v.fecha_unix = de(tiempos);
    v.canal = de(canales);
    if (!uno_en(3)) v.cliente = de(clientes);
    if (uno_en(2)) v.abonos_usd = D(std::to_string(numero(30)));
    if (uno_en(3)) v.nota = "nota";
    return v;
  }

  // A value that no sale decodes from: cut short, or a byte changed.
  Bytes danado(const Venta& v) {
    Bytes b = codificar_venta(v);
    if (uno_en(2)) {
      b.resize(numero(b.size()));
    } else {
      b[numero(b.size())] ^= static_cast<std::uint8_t>(1 + numero(255));
    }
    return b;
  }

 private:
  static Decimal D(const std::string& t) { return *Decimal::parsear(t); }

  std::mt19937_64 g_;
};

}  // namespace velmora::prueba
