/*
 * Pins the tree names and key bytes that stored data depends on. The expected values are written
 * out literally, so a change in the key layout fails here instead of leaving old records under
 * keys that are no longer looked up. The record keys are then tied back to `clave_cronologica`.
 */
#include "db/arboles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::hex;

TEST(Arboles, FifteenNamesInTheirFixedOrder) {
  // A second copy of the names on purpose: comparing `kArboles` with itself would not notice a
  // moved entry.
  const std::vector<std::string_view> esperados = {
      "tasas_bcv",  "productos", "ventas",         "movimientos",     "lotes",
      "config",     "sesiones",  "categorias",     "tasas_impuestos", "metodos_pago",
      "operadores", "jornadas",  "semaforo_stock", "anulaciones",     "redondeos"};
  // Stops the test on a length mismatch, before the loop could index past the end of `kArboles`.
  ASSERT_EQ(kArboles.size(), esperados.size());
  for (std::size_t i = 0; i < esperados.size(); ++i) {
    EXPECT_EQ(kArboles[i], esperados[i]) << i;
  }
  EXPECT_EQ(nombre_arbol(Arbol::TasasBcv), "tasas_bcv");
  EXPECT_EQ(nombre_arbol(Arbol::Jornadas), "jornadas");
  EXPECT_EQ(nombre_arbol(Arbol::Redondeos), "redondeos");
}

TEST(ClaveCronologica, BigEndianTimeThenIdBytes) {
  // 1700000000 is 0x6553F100, padded on the left to eight bytes.
  EXPECT_EQ(clave_cronologica(1700000000, "r1"), hex("00 00 00 00 65 53 f1 00 'r1'"));
  EXPECT_EQ(clave_cronologica(0, ""), hex("00 00 00 00 00 00 00 00"));
  // A UUID text makes a 44-byte key.
  EXPECT_EQ(clave_cronologica(5, "123e4567-e89b-42d3-a456-426614174000").size(), 44u);
}

TEST(ClaveCronologica, KeyOrderIsTimeOrderThenIdOrder) {
  // Sorted as the engine sorts keys (unsigned bytes, shorter prefix first).
  struct Caso {
    std::int64_t t;
    std::string id;
  };
  // The pair 255 and 256 crosses a byte boundary: written little-endian, 256 (00 01) would sort
  // before 255 (ff 00).
  const std::vector<Caso> en_orden = {
      {0, "z"},
      {1, "a"},
      {1, "ab"},
      {1, "b"},
      {255, "a"},
      {256, "a"},
      {1700000000, "a"},
      // Before 1970 the sign bit becomes the top bit: after every later time.
      {-1, "a"}};
  std::vector<Bytes> claves;
  for (const auto& c : en_orden) claves.push_back(clave_cronologica(c.t, c.id));
  EXPECT_TRUE(std::is_sorted(claves.begin(), claves.end()));
  EXPECT_EQ(clave_cronologica(-1, ""), hex("ff ff ff ff ff ff ff ff"));
}

TEST(ClaveCronologica, RecordKeys) {
  EventoTasaBcv evento;
  evento.fecha_unix = 2;
  evento.firma = std::string(64, 'a');
  EXPECT_EQ(clave_evento_tasa(evento), clave_cronologica(2, std::string(64, 'a')));
  // 8 time bytes plus the 64 characters of the signature.
  EXPECT_EQ(clave_evento_tasa(evento).size(), 72u);

  MovimientoStock m;
  m.id = "m1";
  m.fecha_unix = 3;
  EXPECT_EQ(clave_movimiento(m), hex("00 00 00 00 00 00 00 03 'm1'"));

  Anulacion a;
  a.id = "a1";
  a.fecha_anulacion_unix = 4;
  a.venta.fecha_unix = 99;  // the sale's own time is not the key's
  EXPECT_EQ(clave_anulacion(a), hex("00 00 00 00 00 00 00 04 'a1'"));

  Redondeo r;
  r.id = "r1";
  r.fecha_unix = 5;
  EXPECT_EQ(clave_redondeo(r), hex("00 00 00 00 00 00 00 05 'r1'"));
}

}  // namespace
}  // namespace velmora
