#pragma once
// Test helper: checks a record's stored form against its expected bytes, and
// the reader's behaviour around it (trailing bytes ignored, every cut refused
// with an end-of-data text).
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "decimal_prueba.hpp"
#include "models/codificacion.hpp"
#include "models/decimal.hpp"
#include "models/fallo_interno.hpp"

namespace velmora::prueba {

template <class R, class Codificar, class Decodificar>
void comprobar_formato(const R& registro, Codificar codificar, Decodificar decodificar,
                       const Bytes& esperado) {
  EXPECT_EQ(codificar(registro), esperado);
  auto leido = decodificar(std::span<const std::uint8_t>(esperado));
  ASSERT_TRUE(leido.has_value()) << leido.error().texto;
  EXPECT_EQ(codificar(*leido), esperado) << "read back differs";

  Bytes con_cola = esperado;
  con_cola.insert(con_cola.end(), {0xEE, 0x01, 0x02});
  auto con_cola_leido = decodificar(std::span<const std::uint8_t>(con_cola));
  ASSERT_TRUE(con_cola_leido.has_value());
  EXPECT_EQ(codificar(*con_cola_leido), esperado) << "trailing bytes were not ignored";

  for (std::size_t n = 0; n < esperado.size(); ++n) {
    auto cortado = decodificar(std::span<const std::uint8_t>(esperado.data(), n));
    ASSERT_FALSE(cortado.has_value()) << "a cut at " << n << " decoded";
    EXPECT_TRUE(cortado.error().texto == kFinInesperado || cortado.error().texto == kTextoCortado)
        << "cut at " << n << ": " << cortado.error().texto;
  }
}

}  // namespace velmora::prueba
