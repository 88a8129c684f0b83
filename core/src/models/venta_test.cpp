/*
 * Pins the stored byte form of a sale, and of an annulment that embeds one, against bytes written
 * out by hand, then checks the arithmetic over a sale's lines. One sample sale exists twice, as an
 * object and as hex text, and the two must describe the same record field by field. The damage and
 * compatibility tests edit a copy of that text, turn it into bytes with `hex` and decode the
 * result. The totals tests build their own lines and touch no bytes.
 */
#include "models/venta.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"
#include "models/anulacion.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

// A direct sale of two lines paid in bolivars, without change settlement.
Venta venta_de_ejemplo() {
  Venta v;
  v.id = "v1";
  v.estado = EstadoVenta::Cerrada;
  v.lineas.agregar(*Sku::nuevo("A1"), *Nombre::nuevo("Pan"), D("2"), D("1.50"), D("36.5"),
                   "unidad");
  v.lineas.agregar(*Sku::nuevo("B2"), *Nombre::nuevo("Queso"), D("0.250"), D("8.00"), D("36.5"),
                   "unidad");
  v.tasa_del_dia = D("36.5");
  // The stored totals are set by hand, so they have to agree with the lines: 2 x 1.50 + 0.250 x
  // 8.00 = 5.00, times 36.5 = 182.500, and 200 received leaves 17.50.
  v.total_usd = D("5.00");
  v.total_bs = D("182.500");
  v.monto_recibido_bs = D("200");
  v.vuelto_bs = D("17.50");
  v.pagos.push_back(PagoVenta{"Efectivo", "BS", D("5.00"), D("200"), std::nullopt, std::nullopt});
  v.fecha_apertura_unix = 1700000000;
  v.fecha_unix = 1700000100;
  v.firma_sha256 = "ab";
  v.canal = "venta";
  v.cliente = "Ana";
  return v;
}

// Lines are stored by column: six lists, each led by its own eight-byte little-endian count, while
// a payment's fields stay together. Decimals are texts, which keeps their scale. An optional is a
// tag byte, 01 followed by the value or 00 alone. Times are eight little-endian bytes: 00F15365
// then zeros is 0x6553F100, or 1700000000. Other tests search this text literally, so even its
// spacing matters.
const char* const kVentaDeEjemplo =
    R"("v1" "" 00 01000000
       0200000000000000 "A1" "B2"
       0200000000000000 "Pan" "Queso"
       0200000000000000 "2" "0.250"
       0200000000000000 "1.50" "8.00"
       0200000000000000 "36.5" "36.5"
       0200000000000000 "unidad" "unidad"
       "36.5" "5.00" "182.500" "200" "17.50"
       0100000000000000 "Efectivo" "BS" "5.00" "200" 00 00
       00 00 00 00
       00F1536500000000 64F1536500000000
       "ab" "venta" 01 "Ana" 00 00 00)";

TEST(Venta, StoredFormIsByteExact) {
  prueba::comprobar_formato(
      venta_de_ejemplo(), codificar_venta, [](auto b) { return decodificar_venta(b); },
      hex(kVentaDeEjemplo));
}

TEST(Venta, DecodedFieldsKeepScaleAndOptionals) {
  auto v = decodificar_venta(hex(kVentaDeEjemplo));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->estado, EstadoVenta::Cerrada);
  EXPECT_EQ(v->lineas.nombres[1].como_texto(), "Queso");
  EXPECT_EQ(texto_decimal(v->lineas.cantidades[1]), "0.250");
  EXPECT_EQ(v->cliente, "Ana");
  EXPECT_FALSE(v->estado_vuelto.has_value());
  EXPECT_EQ(v->fecha_unix, 1700000100);
}

// No length or marker surrounds the embedded sale, so its decoder must stop exactly at its last
// byte for the fields after it to be read. The empty `motivo` is stored as 01 and an empty text,
// distinct from the absent `jornada_anulacion_id`, a lone 00.
TEST(Anulacion, HoldsTheSaleExactlyAsStoredAlone) {
  Anulacion a{.id = "n1",
              .venta = venta_de_ejemplo(),
              .fecha_anulacion_unix = 1700000200,
              .jornada_id = "j1",
              .jornada_anulacion_id = std::nullopt,
              .operador = "Luis",
              .motivo = std::string(),
              .firma_sha256 = "cd"};
  Bytes esperado = hex(R"("n1")");
  const Bytes venta = hex(kVentaDeEjemplo);
  esperado.insert(esperado.end(), venta.begin(), venta.end());
  const Bytes cola = hex(R"(C8F1536500000000 01 "j1" 00 01 "Luis" 01 "" "cd")");
  esperado.insert(esperado.end(), cola.begin(), cola.end());
  prueba::comprobar_formato(
      a, codificar_anulacion, [](auto b) { return decodificar_anulacion(b); }, esperado);
}

// Edits applied to the example's bytes and the failure they must produce.
struct CasoDano {
  const char* que;
  std::string buscar;
  std::string poner;
  std::string texto;
};

TEST(Venta, RefusesDamagedValuesWithTheirTexts) {
  // `hex` computes the length of each quoted text, so a replacement may be longer or shorter
  // without shifting later fields. List counts are written by hand: the cases that drop or add an
  // element change the count too, which keeps the bytes readable and leaves the mismatch between
  // columns as the only failure.
  const CasoDano casos[] = {
      {"estado index 2", R"("" 00 01000000)", R"("" 00 02000000)",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"es_cuenta byte 5", R"("" 00 01000000)", R"("" 05 01000000)",
       "invalid u8 while decoding bool, expected 0 or 1, found 5"},
      {"single decimal not a decimal", R"("36.5" "5.00")", R"("36.5" "5,0x")",
       "invalid value: string \"5,0x\", expected a Decimal type representing a fixed-point number"},
      {"listed decimal not a decimal", R"("2" "0.250")", R"("2" "abcde")",
       "invalid decimal: unexpected character"},
      {"cliente tag 2", R"("venta" 01 "Ana")", R"("venta" 02 "Ana")",
       "tag for enum is not valid, found 2"},
      {"one name fewer than codes", R"(0200000000000000 "Pan" "Queso")",
       R"(0100000000000000 "Pan")",
       "lineas de venta incoherentes: skus 2, nombres 1, cantidades 2, precios 2, tasas 2, modos "
       "2"},
      {"one rate more than codes", R"(0200000000000000 "36.5" "36.5")",
       R"(0300000000000000 "36.5" "36.5" "1")",
       "lineas de venta incoherentes: skus 2, nombres 2, cantidades 2, precios 2, tasas 3, modos "
       "2"},
      {"more modes than lines", R"(0200000000000000 "unidad" "unidad")",
       R"(0300000000000000 "unidad" "unidad" "paquete")",
       "lineas de venta incoherentes: skus 2, nombres 2, cantidades 2, precios 2, tasas 2, modos "
       "3"},
      {"empty code", R"("A1" "B2")", R"("" "B2")", "SKU invalido: longitud 1-32"},
  };
  for (const auto& c : casos) {
    std::string texto = kVentaDeEjemplo;
    // Only the first match is edited, so `buscar` needs enough context to single out its field.
    // The assertion stops a stale pattern before `replace` would throw on `npos`.
    const auto pos = texto.find(c.buscar);
    ASSERT_NE(pos, std::string::npos) << c.que;
    texto.replace(pos, c.buscar.size(), c.poner);
    auto v = decodificar_venta(hex(texto));
    ASSERT_FALSE(v.has_value()) << c.que;
    EXPECT_EQ(v.error().texto, c.texto) << c.que;
  }
}

TEST(Venta, FewerModesThanLinesIsAnOlderRecord) {
  std::string texto = kVentaDeEjemplo;
  const std::string modos = R"(0200000000000000 "unidad" "unidad")";
  texto.replace(texto.find(modos), modos.size(), R"(0100000000000000 "unidad")");
  auto v = decodificar_venta(hex(texto));
  ASSERT_TRUE(v.has_value()) << v.error().texto;
  // The short list is kept as read, not padded: two codes but one mode, so code that indexes
  // `modos_venta` by line must check its size first.
  EXPECT_EQ(v->lineas.skus.size(), 2u);
  EXPECT_EQ(v->lineas.modos_venta.size(), 1u);
}

TEST(Venta, ScientificDecimalTextReadsAsItsValue) {
  std::string texto = kVentaDeEjemplo;
  // 13 is the length of the searched text, quotes and space included. Searching for both amounts
  // skips the payment's own "200".
  texto.replace(texto.find(R"("200" "17.50")"), 13, R"("1.5e3" "17.50")");
  auto v = decodificar_venta(hex(texto));
  ASSERT_TRUE(v.has_value()) << v.error().texto;
  EXPECT_EQ(v->monto_recibido_bs, D("1500"));
}

TEST(LineasVenta, TotalsAreExactAtEachLinesOwnRate) {
  LineasVenta l;
  EXPECT_TRUE(l.totales()->total_usd.es_cero());
  l.agregar(*Sku::nuevo("A"), *Nombre::nuevo("a"), D("3"), D("0.10"), D("36.50"), "unidad");
  l.agregar(*Sku::nuevo("B"), *Nombre::nuevo("b"), D("0.5"), D("2"), D("40"), "paquete");
  auto t = l.totales();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(texto_decimal(t->total_usd), "1.30");
  // The scale shows that nothing is rounded: 0.30 x 36.50 gives 10.9500, and adding 40.0 keeps the
  // four decimals. A single rate of 36.50 for both lines would give 47.45 instead.
  EXPECT_EQ(texto_decimal(t->total_bs), "50.9500");  // 0.30 x 36.50 + 1.0 x 40
  EXPECT_EQ(t->lineas, 2u);
}

TEST(LineasVenta, TotalThatDoesNotFitIsAnError) {
  LineasVenta l;
  // Doubling the largest magnitude leaves the decimal range, and both ways of asking for the total
  // must report it.
  const Decimal enorme = *Decimal::desde_partes(Decimal::kMagnitudMaxima, false, 0);
  l.agregar(*Sku::nuevo("A"), *Nombre::nuevo("a"), enorme, D("2"), D("1"), "unidad");
  EXPECT_FALSE(l.total_usd().has_value());
  EXPECT_FALSE(l.totales().has_value());
}

TEST(EstadoVenta, DisplayTexts) {
  EXPECT_EQ(texto_estado_venta(EstadoVenta::Abierta), "Abierta");
  EXPECT_EQ(texto_estado_venta(EstadoVenta::Cerrada), "Cerrada");
}

}  // namespace
}  // namespace velmora
