#include "servicios/comun/busqueda.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(NormalizarBusqueda, Tabla) {
  struct Caso {
    std::string_view entrada;
    std::string_view esperado;
  };
  const Caso casos[] = {
      {"  JOSÉ ", "jose"},
      {"José", "jose"},
      {"jose", "jose"},
      {"Ñandú", "nandu"},
      {"Åsa", "åsa"},  // å is lowered, not folded
      {"ÀÁÂÃÄ Ç ÈÉÊË ÌÍÎÏ Ñ ÒÓÔÕÖ ÙÚÛÜ", "aaaaa c eeee iiii n ooooo uuuu"},
      {"æðøýÿ÷", "æðøýÿ÷"},
      {"e\xCC\x81", "e\xCC\x81"},               // decomposed é keeps its mark
      {"\xC2\xA0\t Café\xE3\x80\x80", "cafe"},  // no-break and ideographic spaces
      {"   ", ""},
      {"", ""},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"İ", "i\xCC\x87"},  // full mapping: two characters
      {"Straße", "straße"},
      // ASCII alone: only A-Z change, the neighbours of the letters do not,
      // and a control character that is no white space stays.
      {"\t Taller NORTE\r\n", "taller norte"},
      {"@AZ[`az{", "@az[`az{"},
      {"\x1F Mesa 12", "\x1f mesa 12"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(normalizar_busqueda(c.entrada), c.esperado) << c.entrada;
  }
}

}  // namespace
}  // namespace velmora
