/*
 * Checks the period presets, the saturating addition and the history sort against exact numbers.
 * The period tests set the clock with RelojFijo before they call rango_periodo, because the
 * presets counted from today depend on the current time.
 */
#include "servicios/comun/periodo.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "models/reloj.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(RangoPeriodo, PresetsA1700000000) {
  RelojFijo reloj(1700000000);
  // From 1700000000, subtracting 14400 gives 1699985600, which is 65600 s into its day; taking
  // those off and adding 14400 back gives this value.
  constexpr std::int64_t d = 1699934400;  // 2023-11-14 00:00 at UTC-4
  struct Caso {
    std::optional<std::string_view> preset;
    Periodo esperado;
  };
  // The last four cases show that matching is exact: a capital letter, a trailing space, an empty
  // text and no preset each leave both ends open.
  const Caso casos[] = {
      {"hoy", {d, 1700020799}},
      {"3dias", {d - 172800, 1700020799}},
      {"semana", {d - 518400, 1700020799}},
      {"mes", {d - 2505600, 1700020799}},
      {"Hoy", {}},
      {"hoy ", {}},
      {"", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : casos) {
    // The bounds 5 and 9 are passed every time to show that these presets ignore them.
    EXPECT_EQ(rango_periodo(c.preset, 5, 9), c.esperado) << c.preset.value_or("(none)");
  }
}

TEST(RangoPeriodo, ElDiaCambiaALas0400Utc) {
  // 2023-11-15 04:00:00 UTC is 1700020800.
  RelojFijo reloj(1700020799);
  EXPECT_EQ(rango_periodo("hoy", {}, {}), (Periodo{1699934400, 1700020799}));
  reloj.fijar(1700020800);
  EXPECT_EQ(rango_periodo("hoy", {}, {}), (Periodo{1700020800, 1700107199}));
}

TEST(RangoPeriodo, RangoYFechaUsanLosLimitesDados) {
  RelojFijo reloj(1700000000);
  EXPECT_EQ(rango_periodo("rango", 10, 20), (Periodo{10, 20}));
  EXPECT_EQ(rango_periodo("rango", {}, 20), (Periodo{std::nullopt, 20}));
  EXPECT_EQ(rango_periodo("rango", {}, {}), Periodo{});
  // The upper bound 5 is ignored: "fecha" derives its end from the start, 1699934400 + 86399.
  EXPECT_EQ(rango_periodo("fecha", 1699934400, 5), (Periodo{1699934400, 1700020799}));
  EXPECT_EQ(rango_periodo("fecha", {}, 20), Periodo{});
}

TEST(RangoPeriodo, FechaEnElExtremoSaturaSinDesbordar) {
  RelojFijo reloj(1700000000);
  EXPECT_EQ(rango_periodo("fecha", kMax - 10, {}), (Periodo{kMax - 10, kMax}));
  EXPECT_EQ(rango_periodo("fecha", kMin, {}), (Periodo{kMin, kMin + 86399}));
}

TEST(RangoPeriodo, RelojEnCeroDaElDiaLocalAnterior) {
  RelojFijo reloj(0);
  // At time 0 it is still 20:00 of the previous day at UTC-4, so the day starts 72000 s before the
  // epoch.
  EXPECT_EQ(rango_periodo("hoy", {}, {}), (Periodo{-72000, 14399}));
}

TEST(SumarSaturado, ExtremosDelRango) {
  EXPECT_EQ(sumar_saturado(kMax, 1), kMax);
  EXPECT_EQ(sumar_saturado(kMin, -14400), kMin);
  EXPECT_EQ(sumar_saturado(kMin, 14400), kMin + 14400);
  EXPECT_EQ(sumar_saturado(2, -3), -1);
  // Both inputs saturate to kMin once the local offset is applied, so they go on from the same
  // value.
  EXPECT_EQ(inicio_dia_local(kMin), inicio_dia_local(kMin + 1));
}

TEST(OrdenarHistorial, EstableYAscendente) {
  // The pair that starts at 30 is given as "c", "b", against both the alphabet and the order of
  // their ends, so a sort that compared more than inicio would fail here.
  std::vector<VentanaTurno> v = {
      {30, kMax, "c", {}}, {10, 20, "a", {}}, {30, 40, "b", {}}, {-5, 0, "z", {}}, {10, 15, "a2", {}}};
  ordenar_historial(v);
  std::vector<std::string> orden;
  for (const auto& w : v) orden.push_back(w.operador);
  EXPECT_EQ(orden, (std::vector<std::string>{"z", "a", "a2", "c", "b"}));
}

}  // namespace
}  // namespace velmora
