#pragma once
// Test helpers: a decimal written as its text, `D("1.50")` (a text that is
// not a decimal ends the test binary with its message), and a table of texts
// a reader of amounts must read, each with the decimal it gives.
//
// Thread safety: pure functions.
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "models/decimal.hpp"
#include "models/fallo_interno.hpp"

namespace velmora::prueba {

inline Decimal D(std::string_view texto) {
  auto d = Decimal::parsear(texto);
  if (!d) fallo_interno("prueba::D: texto decimal invalido: " + std::string(texto));
  return *d;
}

// A text a reader of amounts is given and the text form of the decimal it
// must give back, scale included.
struct TextoLeido {
  const char* texto;
  const char* valor;
};

// Reads each case's text with `leer` (which answers an expected decimal) and
// expects its value, at its scale; a refusal is a failure that names the text
// and, where it can be printed, the reader's error.
template <class Lector>
void esperar_leidos(Lector&& leer, std::span<const TextoLeido> casos) {
  for (const TextoLeido& c : casos) {
    auto v = leer(c.texto);
    if constexpr (requires(std::ostream& os) { os << v.error(); }) {
      ASSERT_TRUE(v.has_value()) << c.texto << ": " << v.error();
    } else {
      ASSERT_TRUE(v.has_value()) << c.texto;
    }
    EXPECT_EQ(v->texto(), c.valor) << c.texto;
  }
}

}  // namespace velmora::prueba
