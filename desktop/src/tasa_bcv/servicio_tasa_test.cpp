/*
 * Checks how a current rate turns into what the page sees: defaults without a rate, the change in
 * percent with its direction, and the JSON text. Most cases build a service straight from a rate
 * and its previous value, so no writer is involved. The last test runs one writer against three
 * readers, using a date equal to the value as the mark of a whole rate.
 */
#include "tasa_bcv/servicio_tasa.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "decimal_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

// Without `anterior` the rate has no previous value, as at start-up. The fixed date also serves
// the concurrent test, which recognises its starting rate by it.
TasaActual tasa(std::string_view valor, std::optional<std::string_view> anterior,
                std::string fuente = "BCV") {
  TasaActual t;
  t.fuente = std::move(fuente);
  t.valor = D(valor);
  t.fecha_unix = 1700000000;
  if (anterior) t.anterior = D(*anterior);
  return t;
}

TEST(InfoTasa, WithoutARateAnswersZeroAndBcv) {
  ServicioTasa servicio;
  EXPECT_EQ(serializar_tasa_info(info_tasa(servicio)),
            R"({"valor":"0","fechaUnix":0,"fluctuacionPct":null,"direccion":null,"fuente":"BCV"})");
}

TEST(InfoTasa, ChangeInPercentAndDirection) {
  struct Caso {
    const char* valor;
    std::optional<std::string_view> anterior;
    const char* json;
  };
  // The number of places is part of the expectation. For 36.50 against 36.5 the difference 0.00
  // has two places and the divisor one, so one place remains: 0.0, with direction "estable". For
  // 36 against 40, -4 / 40 = -0.1 gives -10.0. In the last case dividing by 1e-28 would need about
  // 7.9e56, so the division fails and both members stay null.
  const Caso casos[] = {
      {"40", "32",
       R"({"valor":"40","fechaUnix":1700000000,"fluctuacionPct":"25.00","direccion":"subio","fuente":"BCV"})"},
      {"36", "40",
       R"({"valor":"36","fechaUnix":1700000000,"fluctuacionPct":"-10.0","direccion":"bajo","fuente":"BCV"})"},
      {"36.50", "36.5",
       R"({"valor":"36.50","fechaUnix":1700000000,"fluctuacionPct":"0.0","direccion":"estable","fuente":"BCV"})"},
      // A quotient that does not terminate: rounded at its 28th place, the
      // trailing zero that rounding left dropped before the product.
      {"37.85209555", "50.20215394",
       R"({"valor":"37.85209555","fechaUnix":1700000000,"fluctuacionPct":"-24.6006543957464307954751473","direccion":"bajo","fuente":"BCV"})"},
      {"40", "30",
       R"({"valor":"40","fechaUnix":1700000000,"fluctuacionPct":"33.33333333333333333333333333","direccion":"subio","fuente":"BCV"})"},
      // No usable previous value: both null.
      {"36.5", "0",
       R"({"valor":"36.5","fechaUnix":1700000000,"fluctuacionPct":null,"direccion":null,"fuente":"BCV"})"},
      {"36.5", std::nullopt,
       R"({"valor":"36.5","fechaUnix":1700000000,"fluctuacionPct":null,"direccion":null,"fuente":"BCV"})"},
      // A change beyond the decimal range answers null rather than failing.
      {"79228162514264337593543950335", "0.0000000000000000000000000001",
       R"({"valor":"79228162514264337593543950335","fechaUnix":1700000000,"fluctuacionPct":null,"direccion":null,"fuente":"BCV"})"},
  };
  for (const Caso& c : casos) {
    ServicioTasa servicio(tasa(c.valor, c.anterior));
    EXPECT_EQ(serializar_tasa_info(info_tasa(servicio)), c.json) << c.valor;
  }
}

TEST(InfoTasa, EmptySourceReadsAsBcv) {
  ServicioTasa vacia(tasa("36.5", std::nullopt, ""));
  EXPECT_EQ(info_tasa(vacia).fuente, "BCV");
  ServicioTasa manual(tasa("36.5", std::nullopt, "MANUAL"));
  EXPECT_EQ(info_tasa(manual).fuente, "MANUAL");
}

TEST(SerializarTasaInfo, AbsentSourceIsNull) {
  // Built by hand because `info_tasa` fills the source in every case, so a null one cannot come
  // from a service.
  TasaInfo info;
  info.valor = D("1.50");
  info.fecha_unix = -1;
  EXPECT_EQ(
      serializar_tasa_info(info),
      R"({"valor":"1.50","fechaUnix":-1,"fluctuacionPct":null,"direccion":null,"fuente":null})");
}

// Readers and a writer of the current rate at once: every reader sees one
// whole rate, never a mix of two.
TEST(InfoTasaConcurrent, ReadersSeeWholeRates) {
  // The starting rate has value 10 and date 1700000000, which do not match, so the readers exempt
  // that date from their check.
  ServicioTasa servicio(tasa("10", std::nullopt));
  std::vector<std::thread> lectores;
  std::atomic<int> mezclas{0};
  for (int i = 0; i < 3; ++i) {
    lectores.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        TasaInfo info = info_tasa(servicio);
        // Each rate written below has fecha_unix equal to its value.
        if (info.fecha_unix != 1700000000 && Decimal::desde_entero(info.fecha_unix) != info.valor) {
          // Three threads may add here at once, hence the atomic counter; the verdict is left to
          // the main thread after the joins.
          mezclas.fetch_add(1);
        }
      }
    });
  }
  for (int v = 1; v <= 200; ++v) {
    // The lock is held from here until the release at the end of the round, so no reader can run
    // between the read of the old value and the swap.
    EscrituraTasa escritura = servicio.bloquear_tasa_escritura();
    std::optional<TasaActual>& vigente = escritura.vigente();
    TasaActual nueva;
    nueva.fuente = "MANUAL";
    nueva.valor = Decimal::desde_entero(v);
    nueva.fecha_unix = v;
    // Dereferenced without a check: the service starts with a rate and no round clears it.
    nueva.anterior = vigente->valor;
    vigente = nueva;
    // Moving the guard into the by-value parameter hands the lock over, and it is freed when that
    // parameter is destroyed. The local guard then owns nothing, and `vigente` must not be used
    // past this point.
    liberar_tasa_escritura(std::move(escritura));
  }
  // The readers hold references to locals of this test, so they must finish before it returns and
  // before the count is read.
  for (auto& t : lectores) t.join();
  EXPECT_EQ(mezclas.load(), 0);
  EXPECT_EQ(info_tasa(servicio).valor, Decimal::desde_entero(200));
}

}  // namespace
}  // namespace velmora
