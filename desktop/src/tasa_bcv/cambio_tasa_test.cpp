/*
 * Follows a new rate through its three destinations: the rate in memory, the event in the store
 * and the cache file. The fixtures use a real store and a fixed clock, so times and JSON answers
 * can be compared exactly. Further tests take away the file or the store, and the last two run
 * changes from several threads to check that no event is lost and that the file agrees with the
 * rate in force.
 */
#include "tasa_bcv/cambio_tasa.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "db/arboles.hpp"
#include "decimal_prueba.hpp"
#include "models/reloj.hpp"
#include "tasa_bcv/cache_tasa.hpp"
#include "tasa_prueba.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using prueba::D;
using prueba::tasa;

// A rate service over a real store in a temporary folder, its cache file
// beside the store, and the clock fixed.
class CambioTasa : public ::testing::Test {
 protected:
  // The starting rate is a parameter so that a derived fixture can begin with one; by default
  // there is none.
  explicit CambioTasa(std::optional<TasaActual> inicial = std::nullopt) : entorno_(inicial) {}

  ServicioTasa& servicio() { return *entorno_.servicio_tasa; }
  fs::path ruta_cache() { return servicio().ruta_cache(); }
  std::string cache() {
    std::ifstream f(ruta_cache(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The limit of 100 leaves room for the largest count asked for here, the 80 events of the test
  // with four threads. A failed load is reported and gives an empty list, so the caller's size
  // check fails instead of reading a missing value.
  std::vector<EventoTasaBcv> eventos() {
    auto e = entorno_.base_datos->bloquear()->cargar_eventos_tasa(100);
    EXPECT_TRUE(e.has_value());
    return e.value_or(std::vector<EventoTasaBcv>{});
  }

  // Declared before `entorno_`, so it is built before the store and destroyed after it.
  RelojFijo reloj_{1700000000};
  prueba::TasaTemporal entorno_;
};

// Starts with a manual rate of 40 in force. Its source is in lower case, which must count as
// manual just like the "MANUAL" the program writes.
class CambioTasaConManual : public CambioTasa {
 protected:
  CambioTasaConManual() : CambioTasa(tasa("manual", "40")) {}
};

TEST_F(CambioTasa, FetchedRateGoesToMemoryStoreAndCacheFile) {
  // The eight decimal places must survive in the answer, the event and the file alike.
  TasaInfo info = tomar_tasa_bcv(servicio(), D("36.50800000"), false);
  EXPECT_EQ(
      serializar_tasa_info(info),
      R"({"valor":"36.50800000","fechaUnix":1700000000,"fluctuacionPct":null,"direccion":null,"fuente":"BCV"})");
  const auto ev = eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].valor.texto(), "36.50800000");
  EXPECT_EQ(ev[0].fecha_unix, 1700000000);
  EXPECT_EQ(ev[0].fuente_usada(), "BCV");
  // `registrar_evento_tasa` does not set this field, yet the event read back from the store must
  // have it filled.
  EXPECT_EQ(ev[0].firma.size(), 64u);
  EXPECT_EQ(cache(), R"({"valor":"36.50800000","fecha_unix":1700000000,"fuente":"BCV"})");
}

TEST_F(CambioTasa, SameFetchedValueAnHourLaterIsRecordedAgainAsStable) {
  (void)tomar_tasa_bcv(servicio(), D("36.5"), false);
  reloj_.fijar(1700003600);
  // 36.50 equals 36.5 in value, hence the stable direction, but it is still a new rate: it gets
  // its own event, and the file takes its time and its two decimal places.
  TasaInfo info = tomar_tasa_bcv(servicio(), D("36.50"), false);
  EXPECT_EQ(info.direccion, DireccionTasa::estable);
  EXPECT_EQ(info.fecha_unix, 1700003600);
  const auto ev = eventos();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].fecha_unix, 1700003600);  // newest first
  EXPECT_EQ(ev[1].fecha_unix, 1700000000);
  EXPECT_EQ(cache(), R"({"valor":"36.50","fecha_unix":1700003600,"fuente":"BCV"})");
}

TEST_F(CambioTasaConManual, UnforcedFetchKeepsTheManualRateAndWritesNothing) {
  // A dump of the whole store, so that a write to any tree would be noticed, not only a new rate
  // event.
  const auto antes = entorno_.volcar_todo();
  TasaInfo info = tomar_tasa_bcv(servicio(), D("36.5"), false);
  EXPECT_EQ(
      serializar_tasa_info(info),
      R"({"valor":"40","fechaUnix":1600000000,"fluctuacionPct":null,"direccion":null,"fuente":"manual"})");
  EXPECT_EQ(entorno_.volcar_todo(), antes);
  EXPECT_FALSE(fs::exists(ruta_cache()));
}

TEST_F(CambioTasaConManual, ForcedFetchReplacesTheManualRate) {
  // The change is measured against the replaced manual rate: (36 - 40) / 40 = -10 %.
  TasaInfo info = tomar_tasa_bcv(servicio(), D("36"), true);
  EXPECT_EQ(
      serializar_tasa_info(info),
      R"({"valor":"36","fechaUnix":1700000000,"fluctuacionPct":"-10.0","direccion":"bajo","fuente":"BCV"})");
  ASSERT_EQ(eventos().size(), 1u);
  EXPECT_EQ(cache(), R"({"valor":"36","fecha_unix":1700000000,"fuente":"BCV"})");
  EXPECT_FALSE(servicio().tasa_manual_en_vigor());
}

TEST_F(CambioTasa, ManualRateGoesToStoreCacheFileAndMemory) {
  TasaInfo info = tomar_tasa_manual(servicio(), D("36.5"));
  EXPECT_EQ(
      serializar_tasa_info(info),
      R"({"valor":"36.5","fechaUnix":1700000000,"fluctuacionPct":null,"direccion":null,"fuente":"MANUAL"})");
  EXPECT_EQ(cache(), R"({"valor":"36.5","fecha_unix":1700000000,"fuente":"MANUAL"})");
  auto ev = eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].fuente_usada(), "MANUAL");
  EXPECT_TRUE(servicio().tasa_manual_en_vigor());

  // A second manual rate compares with the first.
  reloj_.fijar(1700000060);
  // (40.15 - 36.5) / 36.5 = 3.65 / 36.5, exactly 10 %.
  info = tomar_tasa_manual(servicio(), D("40.15"));
  EXPECT_EQ(
      serializar_tasa_info(info),
      R"({"valor":"40.15","fechaUnix":1700000060,"fluctuacionPct":"10.0","direccion":"subio","fuente":"MANUAL"})");
  EXPECT_EQ(eventos().size(), 2u);
}

TEST_F(CambioTasa, CacheFileThatCannotBeWrittenChangesNothingElse) {
  // The temporary file can still be written, but renaming a file over a folder fails; the callers
  // drop that error.
  fs::create_directory(ruta_cache());  // a folder where the file should be
  TasaInfo info = tomar_tasa_manual(servicio(), D("36.5"));
  EXPECT_EQ(info.valor, D("36.5"));
  EXPECT_EQ(eventos().size(), 1u);
  // Forced, because the manual rate just set would otherwise make the fetch return early without
  // an event.
  info = tomar_tasa_bcv(servicio(), D("37"), true);
  EXPECT_EQ(info.fuente, "BCV");
  EXPECT_EQ(eventos().size(), 2u);
}

TEST(CambioTasaSinAlmacen, ServiceWithoutStoreOrFileChangesMemoryOnly) {
  RelojFijo reloj(1700000000);
  // With neither a store nor a cache path, both the event and the file step return at once without
  // an error.
  ServicioTasa servicio(tasa("BCV", "32"));
  // (40 - 32) / 32 = 25 %. The manual 40 that follows equals the rate it replaces, so it is
  // stable.
  EXPECT_EQ(tomar_tasa_bcv(servicio, D("40"), false).fluctuacion_pct, D("25.00"));
  EXPECT_EQ(tomar_tasa_manual(servicio, D("40")).direccion, DireccionTasa::estable);
}

using CambioTasaConcurrent = CambioTasa;

// Fetched and manual rates taken from several threads at once: each is
// recorded once and the file is left holding one whole record.
TEST_F(CambioTasaConcurrent, ChangesAreEachRecordedAndTheFileStaysWhole) {
  constexpr int kPorHilo = 20;
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h) {
    hilos.emplace_back([this, h] {
      for (int i = 0; i < kPorHilo; ++i) {
        // Each thread has its own range: thread 0 takes 100 to 119, thread 1 takes 200 to 219, and
        // so on.
        const Decimal valor = Decimal::desde_entero(100 * (h + 1) + i);
        // Even threads fetch and odd ones set by hand. The fetches are forced because an unforced
        // one would be skipped while a manual rate is in force, and the count of events would then
        // vary from run to run.
        if (h % 2 == 0) {
          (void)tomar_tasa_bcv(servicio(), valor, true);
        } else {
          (void)tomar_tasa_manual(servicio(), valor);
        }
      }
    });
  }
  for (auto& t : hilos) t.join();
  EXPECT_EQ(eventos().size(), 4u * kPorHilo);
  auto final = leer_cache_tasa(ruta_cache());
  // Which change comes last depends on the scheduling, so only a readable record is required, not
  // a given value.
  ASSERT_TRUE(final.has_value()) << final.error();
}

// However fetched and manual rates interleave, the file ends holding the rate
// in force: a fetch that swapped before a manual rate and wrote after it
// must not leave its own value behind (a restart would lose the manual rate).
TEST_F(CambioTasaConcurrent, TheFileEndsWithTheRateInForce) {
  // Repeated because each round can interleave the two threads differently.
  for (int vuelta = 0; vuelta < 20; ++vuelta) {
    std::thread bcv([this] {
      // Unforced on purpose: these fetches may land before the manual rate but cannot replace it
      // afterwards.
      for (int i = 0; i < 10; ++i) (void)tomar_tasa_bcv(servicio(), Decimal::desde_entero(30 + i), false);
    });
    std::thread manual([this, vuelta] {
      (void)tomar_tasa_manual(servicio(), Decimal::desde_entero(100 + vuelta));
    });
    bcv.join();
    manual.join();
    auto archivo = leer_cache_tasa(ruta_cache());
    ASSERT_TRUE(archivo.has_value()) << archivo.error();
    // Both threads have been joined, so the rate cannot change between reading the file and
    // reading it here.
    const std::optional<TasaActual> vigente = servicio().tasa_vigente();
    ASSERT_TRUE(vigente.has_value());
    EXPECT_EQ(*archivo, (CacheTasa{vigente->valor, vigente->fecha_unix, vigente->fuente}));
    // Whatever the order, the manual rate ends in force: it replaces any earlier fetch, and later
    // unforced fetches leave it alone.
    EXPECT_EQ(archivo->fuente, "MANUAL");
    // No temporary file is left beside it.
    EXPECT_FALSE(fs::exists(fs::path(ruta_cache()) += ".tmp"));
    // The next round starts from a fetched rate again.
    (void)tomar_tasa_bcv(servicio(), Decimal::desde_entero(30), true);
  }
}

}  // namespace
}  // namespace velmora
