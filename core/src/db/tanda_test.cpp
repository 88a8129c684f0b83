/*
 * Checks a `Tanda` alone first, for what it keeps of repeated writes, and then against a temporary
 * store, for what reads show before `asentar` and what the store holds after it. The store tests
 * save some rows, collect changes to them in a tanda, and compare reads made through the tanda
 * with reads of the store itself.
 */
#include "db/tanda.hpp"

#include <gtest/gtest.h>

#include "almacen_prueba.hpp"
#include "db/generacion_deudas.hpp"
#include "db/ledger.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;
using prueba::D;

// The span does not own its bytes, so the text must outlive it; the string literals passed here
// do.
std::span<const std::uint8_t> b(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

Lote lote(std::string id, std::string_view disponible) {
  return Lote{std::move(id), "PAN", 1, D("9"), D(disponible), 2'000'000'000};
}

Jornada jornada(std::string id, std::string estado, std::int64_t inicio) {
  Jornada j;
  j.id = std::move(id);
  j.estado = std::move(estado);
  j.inicioUnix = inicio;
  return j;
}

TEST(Tanda, KeepsTheLastWriteOfAKeyInKeyOrder) {
  Tanda t;
  EXPECT_TRUE(t.vacia());
  t.escribir(Arbol::Lotes, b("b"), {1});
  t.escribir(Arbol::Lotes, b("ab"), {2});
  t.quitar(Arbol::Lotes, b("a"));
  t.escribir(Arbol::Lotes, b("b"), {3});
  t.quitar(Arbol::Lotes, b("ab"));
  t.escribir(Arbol::Productos, b("a"), {4});
  // Six calls leave four changes: a, ab and b in one tree, and a in the other. A rewritten key
  // counts once, and a removal counts like a write.
  EXPECT_EQ(t.escrituras(), 4u);
  std::vector<std::string> claves;
  for (const auto& [clave, valor] : t.cambios(Arbol::Lotes)) claves.emplace_back(clave.begin(), clave.end());
  // Removed keys are listed too, as changes still to be made. ab stands between a and b because a
  // key comes before the longer ones that start with it.
  EXPECT_EQ(claves, (std::vector<std::string>{"a", "ab", "b"}));
  ASSERT_NE(t.pendiente(Arbol::Lotes, b("b")), nullptr);
  EXPECT_EQ(*t.pendiente(Arbol::Lotes, b("b")), Bytes{3});
  ASSERT_NE(t.pendiente(Arbol::Lotes, b("ab")), nullptr);
  EXPECT_FALSE(t.pendiente(Arbol::Lotes, b("ab"))->has_value());
  EXPECT_EQ(t.pendiente(Arbol::Lotes, b("c")), nullptr);
  // b was written in another tree; each tree has its own keys.
  EXPECT_EQ(t.pendiente(Arbol::Ventas, b("b")), nullptr);
}

class AsentarTest : public ::testing::Test {
 protected:
  AlmacenTemporal almacen;
  Ledger& ledger = almacen.ledger();
};

// A read through a tanda is the store as the tanda would leave it: stored
// keys it replaces or removes, and keys of its own before, among and after
// the stored ones, in key order.
TEST_F(AsentarTest, ReadsThroughATandaSeeItsWritesInTheirPlace) {
  for (const char* id : {"L2", "L4", "L6"}) almacen.guardar(lote(id, "1"));
  Tanda t;
  // L2 goes from 1 to 3 through the ledger's own call, so that way of filling a tanda is tried
  // beside the raw writes that follow.
  ASSERT_TRUE(ledger.actualizar_disponible_lote("L2", D("3"), t).has_value());
  for (const auto& [id, d] : {std::pair{"L1", "5"}, std::pair{"L4", "7"}, std::pair{"L5", "8"},
                              std::pair{"L9", "9"}}) {
    t.escribir(Arbol::Lotes, b(id), codificar_lote(lote(id, d)));
  }
  t.quitar(Arbol::Lotes, b("L6"));
  const TablaLotes vista = ledger.cargar_lotes(t).value();
  EXPECT_EQ(vista.ids, (std::vector<std::string>{"L1", "L2", "L4", "L5", "L9"}));
  std::vector<std::string> disponibles;
  for (const Decimal& d : vista.disponibles) disponibles.push_back(d.texto());
  EXPECT_EQ(disponibles, (std::vector<std::string>{"5", "3", "7", "8", "9"}));
  // The store itself is untouched until the tanda is written, and then it
  // holds what the read showed.
  EXPECT_EQ(ledger.cargar_lotes().value().ids, (std::vector<std::string>{"L2", "L4", "L6"}));
  ASSERT_TRUE(ledger.asentar(std::move(t)).has_value());
  const TablaLotes escrita = ledger.cargar_lotes().value();
  EXPECT_EQ(escrita.ids, vista.ids);
  // The written rows are compared with the earlier view and not with fixed lists, so the read
  // through the tanda and the stored result must agree.
  EXPECT_EQ(escrita.disponibles, vista.disponibles);
}

TEST_F(AsentarTest, TheOpenShiftIsReadAsTheTandaLeavesIt) {
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j1", "abierta", 10)).has_value());
  Tanda t;
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j1", "cerrada", 10), t).has_value());
  // The stored j1 is still open at this point; the closed copy in the tanda has to hide it.
  EXPECT_FALSE(ledger.cargar_jornada_abierta(t).value().has_value());
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j2", "abierta", 20), t).has_value());
  EXPECT_EQ(ledger.cargar_jornada_abierta(t).value()->id, "j2");
  // Without the tanda the answer is still j1, since neither pending change has been written.
  EXPECT_EQ(ledger.cargar_jornada_abierta().value()->id, "j1");
}

TEST_F(AsentarTest, WritesEveryTreeOfTheTandaAndSurvivesAReopen) {
  almacen.guardar(lote("L1", "1"));
  Venta cuenta;
  cuenta.id = "C1";
  cuenta.es_cuenta = true;
  Tanda t;
  const Venta firmada = ledger.guardar_venta(cuenta, t).value();
  // 64 characters is the length of a SHA-256 digest in hex. The same text is looked for again
  // after the reopen.
  EXPECT_EQ(firmada.firma_sha256.size(), 64u);
  t.quitar(Arbol::Lotes, b("L1"));
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j1", "abierta", 1), t).has_value());
  EXPECT_TRUE(t.mueve_deudas());
  // Read after the writes are collected and just before `asentar`, so the step of one measured
  // below is that call's alone. The test looks at the step and not at the value, which other tests
  // may have moved.
  const std::uint64_t antes = generacion_deudas();
  ASSERT_TRUE(ledger.asentar(std::move(t)).has_value());
  EXPECT_EQ(generacion_deudas(), antes + 1);
  almacen.reabrir();
  // Asked for again after the reopen, as the fixture's reference was bound before it.
  Ledger& l = almacen.ledger();
  EXPECT_EQ(l.cargar_venta("C1").value()->firma_sha256, firmada.firma_sha256);
  EXPECT_EQ(l.cargar_lotes().value().size(), 0u);
  EXPECT_EQ(l.cargar_jornada_abierta().value()->id, "j1");
  // An empty tanda writes nothing and moves nothing.
  const auto volcado = almacen.volcar_todo();
  ASSERT_TRUE(l.asentar(Tanda()).has_value());
  EXPECT_EQ(almacen.volcar_todo(), volcado);
  EXPECT_EQ(generacion_deudas(), antes + 1);
}

}  // namespace
}  // namespace velmora
