/*
 * Drives the refresh with a fake fetch, a fixed clock and a temporary environment, checking the
 * answer, the number of fetches and the stored rate events. The loop runs on the test's own
 * thread, with a wait that returns at once and decides how many rounds there are. Two further
 * tests use real threads, ordered by promises rather than by sleeps: one sets a manual rate in the
 * middle of a fetch, the other watches the detached task.
 */
#include "tasa_bcv/refresco_tasa.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "consulta_prueba.hpp"
#include "decimal_prueba.hpp"
#include "models/reloj.hpp"
#include "tasa_prueba.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

using prueba::D;
using prueba::tasa;

class RefrescarTasa : public ::testing::Test {
 protected:
  // Builds a new environment in place of any earlier one, so a test may call this repeatedly. The
  // fake fetch is not rebuilt: its call counters run on, and its value goes back to 36.5, so a
  // test that needs another value sets it after this call.
  void iniciar(std::optional<TasaActual> inicial) {
    entorno_.emplace(std::move(inicial));
    consulta_.valor = D("36.5");
  }
  ServicioTasa& servicio() { return *entorno_->servicio_tasa; }
  std::size_t eventos() { return entorno_->volcar(Arbol::TasasBcv).size(); }

  RelojFijo reloj_{1700000000};
  std::optional<prueba::TasaTemporal> entorno_;
  prueba::ConsultaFalsa consulta_;
};

TEST_F(RefrescarTasa, ManualRateInForceIsAnsweredWithoutAFetch) {
  // The call counter is never reset between these sources, so zero after the last one means that
  // none of the three spellings reached the fetch.
  for (const char* fuente : {"MANUAL", "manual", "Manual"}) {
    iniciar(tasa(fuente, "40"));
    auto r = refrescar_tasa(servicio(), consulta_.funcion());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->fuente, fuente);
    EXPECT_EQ(r->valor, D("40"));
    EXPECT_EQ(consulta_.llamadas.load(), 0) << fuente;
    EXPECT_EQ(eventos(), 0u);
  }
}

TEST_F(RefrescarTasa, FirstFetchReplacesTheStartRateAndComparesWithIt) {
  iniciar(tasa("BCV", "32"));
  consulta_.valor = D("40");
  auto r = refrescar_tasa(servicio(), consulta_.funcion());
  ASSERT_TRUE(r.has_value());
  // The start rate of 32 becomes the previous value: (40 - 32) / 32 = 0.25, and times 100 that is
  // 25.00, both decimal places kept.
  EXPECT_EQ(
      serializar_tasa_info(*r),
      R"({"valor":"40","fechaUnix":1700000000,"fluctuacionPct":"25.00","direccion":"subio","fuente":"BCV"})");
  EXPECT_EQ(consulta_.llamadas.load(), 1);
  EXPECT_EQ(consulta_.forzadas.load(), 0);
  EXPECT_EQ(eventos(), 1u);
}

TEST_F(RefrescarTasa, NoRateYetIsFetched) {
  iniciar(std::nullopt);
  auto r = refrescar_tasa(servicio(), consulta_.funcion());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->fuente, "BCV");
  EXPECT_EQ(r->valor, D("36.5"));
  EXPECT_EQ(consulta_.forzadas.load(), 0);
}

TEST_F(RefrescarTasa, FailedFetchIsAnsweredAndChangesNothing) {
  iniciar(tasa("BCV", "32"));
  consulta_.exito = false;
  // Taken after the set-up and before the refresh, so the later comparison shows only what the
  // failed fetch wrote.
  const auto antes = entorno_->volcar_todo();
  auto r = refrescar_tasa(servicio(), consulta_.funcion());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), prueba::error_red_prueba());
  EXPECT_EQ(info_tasa(servicio()).valor, D("32"));
  EXPECT_EQ(entorno_->volcar_todo(), antes);
  EXPECT_FALSE(std::filesystem::exists(servicio().ruta_cache()));
}

TEST_F(RefrescarTasa, HourlyLoopRefreshesAfterEachHourAndDropsFailures) {
  iniciar(tasa("BCV", "32"));
  consulta_.exito = false;
  std::vector<std::chrono::seconds> pausas;
  // Stands in for the hour's sleep and steers the loop. Waits 1 and 2 answer true and wait 3
  // answers false. The fetch fails in rounds 1 and 2, and wait 2 turns it to success for round 3.
  // That gives three fetches, three waits (the last round waits too) and a single event.
  auto esperar = [&](std::chrono::seconds pausa) {
    pausas.push_back(pausa);
    consulta_.exito = pausas.size() >= 2;  // the portal comes back in the third round
    return pausas.size() < 3;
  };
  bucle_refresco_tasa(entorno_->servicio_tasa, consulta_.funcion(), esperar);
  EXPECT_EQ(consulta_.llamadas.load(), 3);
  EXPECT_EQ(pausas, (std::vector<std::chrono::seconds>{3600s, 3600s, 3600s}));
  EXPECT_EQ(info_tasa(servicio()).valor, D("36.5"));
  EXPECT_EQ(eventos(), 1u);
}

TEST_F(RefrescarTasa, HourlyLoopLeavesAManualRateAlone) {
  iniciar(tasa("MANUAL", "40"));
  // The counter answers true for 1 to 4 and false at 5, so the manual check runs in five rounds.
  int rondas = 0;
  bucle_refresco_tasa(entorno_->servicio_tasa, consulta_.funcion(),
                      [&](std::chrono::seconds) { return ++rondas < 5; });
  EXPECT_EQ(rondas, 5);
  EXPECT_EQ(consulta_.llamadas.load(), 0);
  EXPECT_EQ(info_tasa(servicio()).fuente, "MANUAL");
}

// A manual rate set while a refresh waits on the portal is not overwritten
// when the portal answers: the fetch finds it under the write lock.
TEST(RefrescarTasaConcurrent, ManualRateSetDuringTheRequestStays) {
  RelojFijo reloj(1700000000);
  prueba::TasaTemporal entorno(tasa("BCV", "32"));
  ServicioTasa& servicio = *entorno.servicio_tasa;
  // Two signals fix the order: `en_vuelo` says that the fetch has begun, `respuesta_portal` lets
  // it finish.
  std::promise<void> en_vuelo;
  std::promise<void> respuesta_portal;
  std::shared_future<void> portal = respuesta_portal.get_future().share();
  ConsultaBcv lenta = [&](ServicioTasa& s, bool forzar) -> std::expected<TasaInfo, UIError> {
    // Reached only after `refrescar_tasa` has found no manual rate, so the rate set next can be
    // noticed only while the fetched one is being taken. A promise can be fulfilled once, so this
    // fetch must not be called twice.
    en_vuelo.set_value();
    portal.wait();
    return tomar_tasa_bcv(s, D("36"), forzar);
  };
  // The explicit launch policy matters: a deferred task would not start until `get`, and the wait
  // for `en_vuelo` below would never end.
  std::future<std::expected<TasaInfo, UIError>> refresco =
      std::async(std::launch::async, [&] { return refrescar_tasa(servicio, lenta); });
  en_vuelo.get_future().wait();
  (void)tomar_tasa_manual(servicio, D("45"));
  // Released only after the manual rate is in place; released earlier, the fetched 36 could be
  // taken first and the test would prove nothing.
  respuesta_portal.set_value();
  auto r = refresco.get();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->fuente, "MANUAL");
  EXPECT_EQ(r->valor, D("45"));
  EXPECT_EQ(entorno.volcar(Arbol::TasasBcv).size(), 1u);  // the manual rate's event only
}

// The task started by the set-up runs on the thread it is launched on; its
// first refresh starts at once.
TEST(IniciarRefrescoTasaConcurrent, FirstRefreshRunsOnItsOwnThread) {
  auto servicio = std::make_shared<ServicioTasa>(tasa("BCV", "32"));
  auto consulta = std::make_shared<prueba::ConsultaFalsa>();
  consulta->valor = D("40");
  auto fin = std::make_shared<std::promise<std::thread::id>>();
  std::future<std::thread::id> hilo = fin->get_future();
  // The task is detached, so what it uses is shared by handle instead of by reference to this
  // test's locals. The wait's captures keep the promise and the fake fetch alive for as long as
  // the closure exists.
  iniciar_refresco_tasa(
      servicio, consulta->funcion(),
      [fin, consulta](std::chrono::seconds) {
        // The wait comes after the refresh, so fulfilling the promise here also tells the test
        // that the first round is complete. Answering false ends the loop before a second
        // `set_value`, which would throw.
        fin->set_value(std::this_thread::get_id());
        return false;
      },
      [](std::function<void()> tarea) { std::thread(std::move(tarea)).detach(); });
  // `get` blocks until the first round is over, which is why the two checks after it can read the
  // results without further waiting.
  EXPECT_TRUE(hilo.get() != std::this_thread::get_id());
  EXPECT_EQ(consulta->llamadas.load(), 1);
  EXPECT_EQ(info_tasa(*servicio).valor, D("40"));
}

}  // namespace
}  // namespace velmora
