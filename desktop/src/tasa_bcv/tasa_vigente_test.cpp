/*
 * Checks when a rate service yields a rate to charge with: built without one, or holding zero or a
 * negative, it gives the same error.
 */
#include "tasa_bcv/tasa_vigente.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velmora {
namespace {

TEST(ExigirTasaVigente, RefusesZeroAndPassesAnyRateAboveIt) {
  const UIError sin_tasa("sin tasa BCV vigente",
                         "Actualice la tasa manual o revise la conexion antes de cobrar");
  ServicioTasa vacio;
  EXPECT_EQ(exigir_tasa_vigente(vacio).error(), sin_tasa);

  auto con = [](std::string_view valor) {
    TasaActual t;
    t.fuente = "MANUAL";
    t.valor = Decimal::parsear(valor).value();
    return t;
  };
  ServicioTasa cero(con("0.00"));
  EXPECT_EQ(exigir_tasa_vigente(cero).error(), sin_tasa);
  ServicioTasa negativa(con("-1"));
  EXPECT_EQ(exigir_tasa_vigente(negativa).error(), sin_tasa);
  ServicioTasa minima(con("0.0001"));
  // ASSERT, not EXPECT: the next line dereferences the result, which must hold a value; 0.0001
  // must also come back unrounded.
  ASSERT_TRUE(exigir_tasa_vigente(minima).has_value());
  EXPECT_EQ(exigir_tasa_vigente(minima)->texto(), "0.0001");
}

}  // namespace
}  // namespace velmora
