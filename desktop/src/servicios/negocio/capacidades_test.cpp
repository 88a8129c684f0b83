/*
 * Pins the whole table of the four type bits and the masking of higher ones.
 */
#include "servicios/negocio/capacidades.hpp"

#include <gtest/gtest.h>

#include <array>

namespace velmora {
namespace {

TEST(Capacidades, TablaDeLosRubros0a16) {
  constexpr std::array<std::uint16_t, 17> kEsperadas = {
      0xFF, 0x03, 0x07, 0x07, 0x09, 0x0B, 0x0F, 0x0F, 0xF1,
      0xF3, 0xF7, 0xF7, 0xF9, 0xFB, 0xFF, 0xFF, 0x01,  // 16: a bit above the four types
  };
  for (std::uint16_t r = 0; r < kEsperadas.size(); ++r) {
    EXPECT_EQ(capacidades_de_rubros(r), kEsperadas[r]) << "rubros " << r;
  }
}

TEST(Capacidades, BitsAltosSeIgnoran) {
  // Not zero, so the 0xFF shortcut is not taken and only the base 0x1 remains.
  EXPECT_EQ(capacidades_de_rubros(0xFFF0), 0x01);
  // Low bits 0x5: 0x3 from 0x1, plus 0x8 from 0x4, make 0x0B.
  EXPECT_EQ(capacidades_de_rubros(0xFF05), 0x0B);
}

}  // namespace
}  // namespace velmora
