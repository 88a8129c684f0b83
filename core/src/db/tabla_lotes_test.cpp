/*
 * Tries the batch table's choices on small hand-built tables at a fixed `kAhora`, so that expiries
 * a second to either side are exact and no clock is read. The tests fill the fixture's table
 * through `lote`, whose call order sets the row numbers from 0, and read what is left through
 * `disponible`.
 */
#include "db/tabla_lotes.hpp"

#include <gtest/gtest.h>

#include "decimal_prueba.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kAhora = 1700000000;
constexpr std::int64_t kDia = 86400;

using prueba::D;

class TablaLotesTest : public ::testing::Test {
 protected:
  void lote(std::string id, std::string sku, std::string_view disponible, std::int64_t caduce) {
    tabla.agregar(
        Lote{std::move(id), std::move(sku), kAhora - kDia, D(disponible), D(disponible), caduce});
  }
  // An unknown id makes `value()` throw, which fails the test.
  std::string disponible(std::string_view id) const {
    return buscar_lote(tabla, id).value().second.texto();
  }
  TablaLotes tabla;
};

TEST_F(TablaLotesTest, EarliestExpiryFirstAcrossBatches) {
  lote("A", "PAN", "5", kAhora + 2 * kDia);
  lote("B", "PAN", "3", kAhora + kDia);
  lote("C", "QUESO", "9", kAhora + 1);  // another code
  // B expires before A and gives its 3, then A gives the missing 1. C expires before both, so it
  // would be taken first if the code were not compared.
  const auto tocados = tabla.descontar_fefo("PAN", D("4"), kAhora);
  ASSERT_TRUE(tocados.has_value());
  ASSERT_EQ(tocados->size(), 2u);
  EXPECT_EQ((*tocados)[0].id, "B");
  EXPECT_EQ((*tocados)[0].cantidad.texto(), "3");
  EXPECT_EQ((*tocados)[1].id, "A");
  EXPECT_EQ((*tocados)[1].cantidad.texto(), "1");
  EXPECT_EQ(disponible("B"), "0");
  EXPECT_EQ(disponible("A"), "4");
  EXPECT_EQ(disponible("C"), "9");
}

TEST_F(TablaLotesTest, EqualExpiryTakesTheLowerPositionFirst) {
  lote("L1", "PAN", "2", kAhora + kDia);
  lote("L2", "PAN", "2", kAhora + kDia);
  const auto tocados = tabla.descontar_fefo("PAN", D("3"), kAhora);
  ASSERT_TRUE(tocados.has_value());
  ASSERT_EQ(tocados->size(), 2u);
  EXPECT_EQ((*tocados)[0].id, "L1");
  EXPECT_EQ((*tocados)[1].id, "L2");
  EXPECT_EQ(disponible("L2"), "1");
}

TEST_F(TablaLotesTest, BatchExpiringNowIsNotTaken) {
  lote("HOY", "PAN", "10", kAhora);
  // An expiry equal to `kAhora` is not later than it, so nothing can be taken and the whole 2 is
  // reported missing.
  const auto r = tabla.descontar_fefo("PAN", D("2"), kAhora);
  ASSERT_FALSE(r.has_value());
  const auto* s = std::get_if<ErrorNegocio::StockInsuficiente>(&r.error().tipo);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->disponible.texto(), "0");
  EXPECT_EQ(s->solicitado.texto(), "2");
  EXPECT_EQ(disponible("HOY"), "10");
}

TEST_F(TablaLotesTest, ShortfallReportsTheQuantityStillMissing) {
  lote("A", "PAN", "1.5", kAhora + kDia);
  lote("VACIO", "PAN", "0", kAhora + 1);
  lote("VENCIDO", "PAN", "8", kAhora - 1);
  // Only A can give: 1.5 of the 4, leaving 2.5. VACIO has the earliest valid expiry, so if empty
  // batches were not skipped it would be chosen in every pass, give 0 and keep the loop from
  // ending.
  const auto r = tabla.descontar_fefo("PAN", D("4"), kAhora);
  ASSERT_FALSE(r.has_value());
  const auto* s = std::get_if<ErrorNegocio::StockInsuficiente>(&r.error().tipo);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->disponible.texto(), "0");
  EXPECT_EQ(s->solicitado.texto(), "2.5");
}

TEST_F(TablaLotesTest, TakingAWholeBatchStopsThere) {
  lote("A", "PAN", "3", kAhora + kDia);
  lote("B", "PAN", "3", kAhora + 2 * kDia);
  // 3.0 against a stock of 3 is the same value at another scale. The remainder must compare as
  // zero, or B would be taken from too.
  const auto tocados = tabla.descontar_fefo("PAN", D("3.0"), kAhora);
  ASSERT_TRUE(tocados.has_value());
  ASSERT_EQ(tocados->size(), 1u);
  EXPECT_EQ((*tocados)[0].id, "A");
  EXPECT_TRUE(buscar_lote(tabla, "A")->second.es_cero());
  EXPECT_EQ(disponible("B"), "3");
}

TEST_F(TablaLotesTest, BuscarLoteComparesIdBytes) {
  // The batch is already expired at `kAhora`, which a lookup by id does not consider.
  lote("abc", "PAN", "1", kAhora);
  EXPECT_FALSE(buscar_lote(tabla, "ABC").has_value());
  EXPECT_FALSE(buscar_lote(tabla, "ab").has_value());
  EXPECT_EQ(buscar_lote(tabla, "abc")->first, "abc");
}

TEST_F(TablaLotesTest, GivingBackChoosesEarliestValidElseLatestExpired) {
  lote("V_TARDE", "PAN", "1", kAhora + 2 * kDia);
  lote("V_VACIO", "PAN", "0", kAhora + kDia);  // empty, still valid: it counts
  lote("X_VIEJO", "PAN", "5", kAhora - 2 * kDia);
  lote("X_RECIENTE", "PAN", "5", kAhora);  // expiring now is expired
  lote("Y1", "QUESO", "1", kAhora - kDia);
  lote("Y2", "QUESO", "1", kAhora - 3 * kDia);
  lote("Y3", "QUESO", "1", kAhora - kDia);
  // Rows 0 and 1 are valid now, and row 1 expires a day sooner. Three days on both have expired as
  // well, and row 0 has the latest expiry of the four.
  EXPECT_EQ(tabla.lote_para_devolver("PAN", kAhora), 1u);
  EXPECT_EQ(tabla.lote_para_devolver("QUESO", kAhora), 4u);  // latest expiry, lower position
  EXPECT_EQ(tabla.lote_para_devolver("PAN", kAhora + 3 * kDia), 0u);  // all expired by then
  EXPECT_FALSE(tabla.lote_para_devolver("LECHE", kAhora).has_value());
}

}  // namespace
}  // namespace velmora
