#include "models/venta_resumida.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decimal_prueba.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::volcar_resumida;

Venta venta_base() {
  Venta v;
  v.id = "c0a8f0e2-5b1e-4c61-9d27-2f1b8a3e6d40";
  v.estado = EstadoVenta::Cerrada;
  v.lineas.agregar(*Sku::nuevo("A1"), *Nombre::nuevo("Pan de año"), D("2"), D("1.50"), D("36.5"),
                   "unidad");
  v.lineas.agregar(*Sku::nuevo("B2"), *Nombre::nuevo("Queso"), D("0.250"), D("8.00"), D("40"),
                   "docena");
  v.tasa_del_dia = D("36.5");
  v.total_usd = D("5.00");
  v.total_bs = D("182.500");
  v.monto_recibido_bs = D("200");
  v.vuelto_bs = D("17.50");
  v.pagos.push_back(PagoVenta{"EFECTIVO", "BS", D("2"), D("73"), std::nullopt, std::nullopt});
  v.pagos.push_back(PagoVenta{"ZELLE", "USD", D("3"), D("109.5"), D("36.5"), std::string("z-1")});
  v.estado_vuelto = "RETENIDO";
  v.fecha_apertura_unix = 1700000000;
  v.fecha_unix = 1700000100;
  v.firma_sha256 = std::string(64, 'f');
  v.canal = "venta";
  v.cliente = "Ana";
  return v;
}

// The kinds of record the store holds: a direct sale, an open tab (whose
// totals come from its lines), an open debt with part payments, a settled
// debt, a part payment, a record with no lines and no optionals.
std::vector<Venta> ventas_de_ejemplo() {
  std::vector<Venta> v(6, venta_base());
  v[1].es_cuenta = true;
  v[1].estado = EstadoVenta::Abierta;
  v[1].etiqueta = "Mesa 4";
  v[1].canal = "activa";
  v[1].fecha_unix = 0;
  v[1].pagos.clear();
  v[2] = v[1];
  v[2].canal = "deuda";
  v[2].etiqueta = "José Pérez";
  v[2].abonos_usd = D("1.25");
  v[2].abonos_bs = D("45.6");
  v[3] = v[2];
  v[3].estado = EstadoVenta::Cerrada;
  v[3].fecha_unix = 1700900000;
  v[4].canal = std::string(kCanalAbono);
  v[4].lineas = {};
  v[4].nota = v[2].id;
  v[5].lineas = {};
  v[5].pagos.clear();
  v[5].cliente.reset();
  v[5].estado_vuelto.reset();
  v[5].id = "x";
  return v;
}

TEST(VentaResumida, ReadsWhatTheFullDecoderReads) {
  for (const Venta& venta : ventas_de_ejemplo()) {
    const Bytes b = codificar_venta(venta);
    std::vector<PagoResumido> pagos;
    auto corta = resumir_venta(b, pagos);
    ASSERT_TRUE(corta.has_value()) << corta.error().texto;
    auto entera = decodificar_venta(b);
    ASSERT_TRUE(entera.has_value());
    std::vector<PagoResumido> pagos_enteros;
    EXPECT_EQ(volcar_resumida(*corta), volcar_resumida(resumir_venta(*entera, pagos_enteros)));
  }
}

TEST(VentaResumida, AnOpenAccountsTotalsAreItsLinesAtEachLinesRate) {
  const Venta tab = ventas_de_ejemplo()[1];
  const Bytes b = codificar_venta(tab);
  std::vector<PagoResumido> pagos;
  auto v = resumir_venta(b, pagos);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(texto_decimal(*v->lineas.total_usd()), "5.00000");      // 3.00 + 2.0000
  EXPECT_EQ(texto_decimal(*v->lineas.total_bs()), "189.50000");  // 109.500 + 80.00000
}

// Whatever the bytes, the short reading refuses exactly what the full decoder
// refuses, with its text, and reads the same fields from what it accepts:
// every cut of each example, and every byte of it set to a few values that
// break lengths, tags, counts, digits and UTF-8.
TEST(VentaResumida, RefusesExactlyWhatTheFullDecoderRefuses) {
  const std::uint8_t valores[] = {0x00, 0x01, 0x02, 0x07, 0x2D, 0x2E, 0x39, 0x65, 0x80, 0xC3, 0xFF};
  std::size_t aceptadas = 0;
  std::size_t rechazadas = 0;
  for (const Venta& venta : ventas_de_ejemplo()) {
    const Bytes original = codificar_venta(venta);
    std::vector<Bytes> variantes;
    for (std::size_t corte = 0; corte < original.size(); ++corte) {
      variantes.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(corte));
    }
    for (std::size_t i = 0; i < original.size(); ++i) {
      for (std::uint8_t x : valores) {
        if (original[i] == x) continue;
        Bytes b = original;
        b[i] = x;
        variantes.push_back(std::move(b));
      }
    }
    for (const Bytes& b : variantes) {
      std::vector<PagoResumido> pagos;
      auto corta = resumir_venta(b, pagos);
      auto entera = decodificar_venta(b);
      ASSERT_EQ(corta.has_value(), entera.has_value())
          << (entera ? "" : entera.error().texto) << (corta ? "" : corta.error().texto);
      if (!entera) {
        EXPECT_EQ(corta.error().texto, entera.error().texto);
        ++rechazadas;
        continue;
      }
      std::vector<PagoResumido> pagos_enteros;
      EXPECT_EQ(volcar_resumida(*corta), volcar_resumida(resumir_venta(*entera, pagos_enteros)));
      ++aceptadas;
    }
  }
  // Both outcomes were met many times over.
  EXPECT_GT(aceptadas, 100u);
  EXPECT_GT(rechazadas, 1000u);
}

}  // namespace
}  // namespace velmora
