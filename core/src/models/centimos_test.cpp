#include "models/centimos.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace velmora {
namespace {

Decimal D(std::string_view texto) { return *Decimal::parsear(texto); }

// A half rounds away from zero where `redondeado` rounds it to even, so that
// 158.775 Bs is paid as 158.78 at the till and booked so in the back end.
TEST(Centimos, AHalfRoundsAwayFromZero) {
  struct Caso {
    const char* entrada;
    std::uint32_t digitos;
    const char* comercial;
    const char* a_par;  // `redondeado`, for the difference
  };
  const Caso casos[] = {
      {"158.775", 2, "158.78", "158.78"},
      {"63.875", 2, "63.88", "63.88"},
      {"46.445", 2, "46.45", "46.44"},
      {"46.450", 1, "46.5", "46.4"},
      {"2.565", 2, "2.57", "2.56"},
      {"-2.565", 2, "-2.57", "-2.56"},
      {"63.874", 2, "63.87", "63.87"},
      {"50.0324", 2, "50.03", "50.03"},
      {"0.005", 2, "0.01", "0.00"},
      {"99.995", 2, "100.00", "100.00"},
      {"2.5", 2, "2.5", "2.5"},
      {"79228162514264337593543950335", 0, "79228162514264337593543950335",
       "79228162514264337593543950335"},
      {"7.9228162514264337593543950335", 0, "8", "8"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(redondeado_comercial(D(c.entrada), c.digitos).texto(), c.comercial) << c.entrada;
    EXPECT_EQ(D(c.entrada).redondeado(c.digitos).texto(), c.a_par) << c.entrada;
  }
  EXPECT_EQ(al_centimo_mas_cercano(D("1102.305")).texto(), "1102.31");
  // Below half a cent is no cent, and no sign either.
  EXPECT_EQ(al_centimo_mas_cercano(D("-0.004")).texto(), "0.00");
  EXPECT_FALSE(al_centimo_mas_cercano(D("-0.004")).es_negativo());
}

}  // namespace
}  // namespace velmora
