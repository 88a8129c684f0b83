/*
 * Checks signatures on two levels, first the exact text or bytes that are signed and then their
 * digest, so that a failure tells a changed layout from a changed hash. The example builders
 * return a fresh record on each call, and the tests alter its fields to show which ones count.
 * Sales sign totals worked out from their lines, with the scale of each decimal; roundings and
 * voids sign their encoding as if their own signature were empty. Expected digests are literals,
 * except for the void, whose value is built from its encoding.
 */
#include "db/firmas.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "decimal_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::hex;

using prueba::D;

// Quantity 2 has scale 0 and price 1.50 has scale 2; the literal text and digest below depend on
// these exact spellings, not just on the amounts.
Venta venta_de_ejemplo() {
  Venta v;
  v.id = "V1";
  v.estado = EstadoVenta::Abierta;
  v.lineas.agregar(Sku::nuevo("PAN").value(), Nombre::nuevo("Pan canilla").value(), D("2"),
                   D("1.50"), D("36.5"), "unidad");
  return v;
}

TEST(DigerirSha256, KnownDigestsInLowerCaseHex) {
  EXPECT_EQ(hex_minusculas(digerir_sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Each byte keeps both digits: without the padding of 00 and 0f the result would be 0ff0ff.
  EXPECT_EQ(hex_minusculas(hex("00 0f f0 ff")), "000ff0ff");
}

TEST(FirmaMovimiento, SignsIdSkuSignedQuantityKindAndTime) {
  MovimientoStock m;
  m.id = "m1";
  m.sku = "PAN";
  m.cantidad = D("-2");
  m.tipo = TipoMovimiento::Venta;
  m.referencia = "V1";  // not signed
  m.fecha_unix = 1700000000;
  EXPECT_EQ(texto_firmado_movimiento(m), "m1|PAN|-2|Venta|1700000000");
  EXPECT_EQ(calcular_firma_movimiento(m),
            "5ea589a3159737a146cf7a1fdb94be058b3a3d01bbca14e802192797ddfe7c80");

  // The sign and the leading zero of the quantity are signed, and the kind enters as its name
  // rather than as a number.
  m.cantidad = D("-0.5");
  m.tipo = TipoMovimiento::Merma;
  EXPECT_EQ(texto_firmado_movimiento(m), "m1|PAN|-0.5|Merma|1700000000");
  m.tipo = TipoMovimiento::Compra;
  m.fecha_unix = -7;
  EXPECT_EQ(texto_firmado_movimiento(m), "m1|PAN|-0.5|Compra|-7");
  m.tipo = TipoMovimiento::Ajuste;
  EXPECT_EQ(texto_firmado_movimiento(m), "m1|PAN|-0.5|Ajuste|-7");
  // The widest times and an empty code keep every field and separator.
  m.sku = "";
  m.fecha_unix = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(texto_firmado_movimiento(m), "m1||-0.5|Ajuste|-9223372036854775808");
  m.fecha_unix = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(texto_firmado_movimiento(m), "m1||-0.5|Ajuste|9223372036854775807");
}

TEST(FirmaEventoTasa, SignsOnlyTheUsedBytesOfTheSource) {
  EventoTasaBcv e;
  // The scale survives into the text, so 36.5 would be signed differently from 36.50.
  e.valor = D("36.50");
  e.fecha_unix = 1700000000;
  ASSERT_TRUE(e.fijar_fuente("BCV"));
  EXPECT_EQ(texto_firmado_evento_tasa(e), "36.50|1700000000|BCV");
  EXPECT_EQ(calcular_firma_evento_tasa(e),
            "ad0c91f754108a484f0b39cb9ebc9289c0e2f0751f0e6598d3628569ed2f40ec");
}

TEST(FirmaVenta, WorkedExample) {
  // 2 x 1.50 gives 3.00 at scale 2, and 3.00 x 36.5 gives 109.500 at scale 3: the scales add up
  // and no trailing zero is trimmed.
  const Venta v = venta_de_ejemplo();
  EXPECT_EQ(texto_firmado_venta(v).value(), "V1|3.00|109.500|Abierta|PAN21.5036.5#");
  EXPECT_EQ(calcular_firma_venta(v).value(),
            "284ca57510ae66ce1d5d1701ff5071bc950ae1e11baa95f8e7837c5fce24bb93");
}

TEST(FirmaVenta, TotalsComeFromTheLinesNotFromTheRecord) {
  Venta v = venta_de_ejemplo();
  // These stored totals disagree with the lines and are ignored: 3.00 + 1 x 2 = 5.00 dollars and
  // 109.500 + 1 x 2 x 40 = 189.500 bolivars are signed. The second line enters as LECHE, 1, 2, 40
  // with nothing between them.
  v.total_usd = D("999");
  v.total_bs = D("1");
  v.estado = EstadoVenta::Cerrada;
  v.lineas.agregar(Sku::nuevo("LECHE").value(), Nombre::nuevo("Leche").value(), D("1"), D("2"),
                   D("40"), "paquete");
  EXPECT_EQ(texto_firmado_venta(v).value(), "V1|5.00|189.500|Cerrada|PAN21.5036.5#LECHE1240#");

  // With no lines both totals are a plain 0 without decimals, and the text ends at the bar after
  // the state.
  Venta vacia;
  vacia.id = "V2";
  EXPECT_EQ(texto_firmado_venta(vacia).value(), "V2|0|0|Abierta|");
}

TEST(FirmaVenta, OnlySignedFieldsChangeTheSignature) {
  const std::string base = calcular_firma_venta(venta_de_ejemplo()).value();
  struct Caso {
    const char* nombre;
    std::function<void(Venta&)> cambio;
    bool cambia;
  };
  // The price case goes from 1.50 to 1.5, the same amount at another scale, and must still change
  // the signature, just as 2 to 2.0 does for the quantity.
  const std::vector<Caso> casos = {
      {"nada", [](Venta&) {}, false},
      {"pago",
       [](Venta& v) {
         v.pagos.push_back({"EFECTIVO", "BS", D("0"), D("109.5"), {}, {}});
       },
       false},
      {"vuelto",
       [](Venta& v) {
         v.vuelto_bs = D("3");
         v.estado_vuelto = "RETENIDO";
       },
       false},
      {"modo", [](Venta& v) { v.lineas.modos_venta[0] = "paquete"; }, false},
      {"tiempos y canal",
       [](Venta& v) {
         v.fecha_unix = 9;
         v.canal = "deuda";
         v.cliente = "Ana";
       },
       false},
      {"firma anterior", [](Venta& v) { v.firma_sha256 = "vieja"; }, false},
      {"cantidad", [](Venta& v) { v.lineas.cantidades[0] = D("3"); }, true},
      {"cantidad con otra escala", [](Venta& v) { v.lineas.cantidades[0] = D("2.0"); }, true},
      {"precio", [](Venta& v) { v.lineas.precios_usd[0] = D("1.5"); }, true},
      {"tasa", [](Venta& v) { v.lineas.tasas_bloqueadas[0] = D("36.6"); }, true},
      {"sku", [](Venta& v) { v.lineas.skus[0] = Sku::nuevo("PAM").value(); }, true},
      {"estado", [](Venta& v) { v.estado = EstadoVenta::Cerrada; }, true},
      {"id", [](Venta& v) { v.id = "V2"; }, true},
  };
  for (const auto& c : casos) {
    // A fresh sale per case keeps one change from leaking into the next.
    Venta v = venta_de_ejemplo();
    c.cambio(v);
    EXPECT_EQ(calcular_firma_venta(v).value() != base, c.cambia) << c.nombre;
  }
}

Redondeo redondeo_de_ejemplo() {
  Redondeo r;
  r.id = "r1";
  r.venta_id = "V1";
  r.monto_bs = D("1.50");
  r.tasa = D("36.5");
  r.fecha_unix = 1700000000;
  r.operador = "ana";
  return r;
}

TEST(FirmaRedondeo, DigestOfTheEncodingWithAnEmptySignature) {
  // The encoding of the example: its last eight bytes are the empty
  // signature's length.
  const Bytes firmados =
      hex("\"r1\" \"V1\" \"1.50\" 00 \"36.5\" 00 f1 53 65 00 00 00 00 00 01 \"ana\" 00 \"\"");
  // The time 1700000000 is 0x6553f100, stored low byte first in eight bytes, hence the 00 f1 53 65
  // 00 00 00 00 after the rate.
  Redondeo r = redondeo_de_ejemplo();
  // Stops the test when the layout has moved, before a digest mismatch that would not tell the
  // cause.
  ASSERT_EQ(codificar_redondeo(r), firmados);
  const std::string esperada = "1bf8840ed65bf05c6bd964d45c981b7eea7a79abaee8dd4affda31822fb6bdfd";
  EXPECT_EQ(calcular_firma_redondeo(r), esperada);
  // An old signature in the record handed over is not signed.
  r.firma_sha256 = esperada;
  EXPECT_EQ(calcular_firma_redondeo(r), esperada);
}

TEST(FirmaAnulacion, DigestOfTheEncodingWithAnEmptySignature) {
  Anulacion a;
  a.id = "a1";
  a.venta = venta_de_ejemplo();
  a.venta.firma_sha256 = std::string(64, 'f');
  a.fecha_anulacion_unix = 1700000100;
  a.motivo = "error de cobro";
  // Must be taken while the void's own signature is still empty; after the assignment below, its
  // plain encoding would no longer be the signed bytes.
  const std::string esperada = hex_minusculas(digerir_sha256(codificar_anulacion(a)));
  EXPECT_EQ(calcular_firma_anulacion(a), esperada);
  a.firma_sha256 = "cualquiera";
  EXPECT_EQ(calcular_firma_anulacion(a), esperada);
  // The voided sale's own signature is part of the signed bytes.
  a.venta.firma_sha256 = std::string(64, 'e');
  EXPECT_NE(calcular_firma_anulacion(a), esperada);
}

}  // namespace
}  // namespace velmora
