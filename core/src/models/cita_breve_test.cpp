#include "models/cita_breve.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(CitaBreve, QuotesAtMostSixtyFourCharactersThenAnEllipsis) {
  std::string enies;
  for (int i = 0; i < 64; ++i) enies += "\xC3\xB1";
  struct Caso {
    std::string texto;
    std::string citado;
  };
  const Caso casos[] = {
      {"", ""},
      {"12,5x", "12,5x"},
      {std::string(64, '9'), std::string(64, '9')},
      {std::string(65, '9'), std::string(64, '9') + "\u2026"},
      {std::string(1 << 20, 'x'), std::string(64, 'x') + "\u2026"},
      // Characters, not bytes: 64 two-byte letters are quoted whole, and a
      // 65th is cut after the 64th, never inside one.
      {enies, enies},
      {enies + "\xC3\xB1", enies + "\u2026"},
      {std::string(63, 'a') + "\xE2\x82\xAC\xE2\x82\xAC", std::string(63, 'a') + "\xE2\x82\xAC\u2026"},
  };
  for (const Caso& c : casos) EXPECT_EQ(cita_breve(c.texto), c.citado) << c.texto.size();
}

}  // namespace
}  // namespace velmora
