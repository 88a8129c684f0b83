#pragma once
// Test helper: a decimal written as its text, `D("1.50")`. Test code only: a
// text that is not a decimal ends the test binary with its message.
//
// Thread safety: a pure function.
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

}  // namespace velmora::prueba
