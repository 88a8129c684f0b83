/*
 * Runs the sale check over a table of quantities and stocks, comparing the full error text, then
 * tries the small comparisons at their edges. Several rows would fail more than one check, or
 * differ only in scale, so they pin the order of the checks and comparison by value.
 */
#include "models/reglas.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "models/producto.hpp"

namespace velmora {
namespace {

using prueba::D;

TEST(ValidarCantidadVenta, FirstFailingCheckDecides) {
  struct Caso {
    std::uint16_t capacidades;
    const char* cantidad;
    const char* stock;
    std::optional<std::string> texto;  // absent: may be sold
  };
  const std::string invalida = "cantidad invalida para producto de venta unitaria: ";
  // A weighed 0.000 is refused because the sign test comes before the capability bits are looked
  // at, and the message keeps the scale as given. The last row, 1.5 from a stock of 0, breaks two
  // rules and must report the first.
  const Caso casos[] = {
      {kCapacidadUnidad, "0", "100", invalida + "0"},
      {kCapacidadPesable, "0.000", "100", invalida + "0.000"},
      {kCapacidadUnidad, "-1", "100", invalida + "-1"},
      {kCapacidadUnidad, "1.5", "100", invalida + "1.5"},
      {kCapacidadPesable, "1.5", "100", std::nullopt},
      {kCapacidadUnidad, "2.000", "2", std::nullopt},  // whole, and equality is enough
      {kCapacidadUnidad, "3", "2.5", "stock insuficiente: disponible 2.5, solicitado 3"},
      {kCapacidadPesable, "0.251", "0.250",
       "stock insuficiente: disponible 0.250, solicitado 0.251"},
      {kCapacidadUnidad, "1.5", "0", invalida + "1.5"},  // wholeness before stock
  };
  for (const auto& c : casos) {
    auto r = validar_cantidad_venta(c.capacidades, D(c.cantidad), D(c.stock));
    // An assertion, not an expectation, so that `error()` below is never called on a result that
    // succeeded.
    ASSERT_EQ(r.has_value(), !c.texto.has_value()) << c.cantidad << " of " << c.stock;
    if (c.texto) {
      EXPECT_EQ(texto_error_negocio(r.error()), *c.texto);
    }
  }
}

TEST(Reglas, SmallComparisons) {
  EXPECT_TRUE(decimal_no_positivo(D("0.00")));
  EXPECT_TRUE(decimal_no_positivo(D("-0.01")));
  EXPECT_FALSE(decimal_no_positivo(D("0.01")));
  EXPECT_FALSE(decimal_menor(D("1.5"), D("1.50")));
  EXPECT_TRUE(decimal_menor(D("1.49"), D("1.5")));
  // By value, whatever the scale: 36.50 equals 36.5.
  EXPECT_FALSE(decimal_mayor(D("36.50"), D("36.5")));
  EXPECT_TRUE(decimal_mayor(D("36.51"), D("36.5")));
  EXPECT_TRUE(decimal_menor_o_igual(D("36.50"), D("36.5")));
  // A 32-bit float would round 1000000.01 to 1000000 and call the two equal; the decimal must keep
  // the hundredth.
  EXPECT_FALSE(decimal_menor_o_igual(D("1000000.01"), D("1000000")));
  EXPECT_TRUE(textos_iguales("Pan", "Pan"));
  EXPECT_FALSE(textos_iguales("Pan", "pan"));
  EXPECT_FALSE(textos_iguales("Pan", "Pan "));
}

}  // namespace
}  // namespace velmora
