/*
 * Pins the length bound at its edge, for one-byte and two-byte characters, and the control ranges
 * at theirs, along with the exact messages the checks return.
 */
#include "servicios/textos.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(Textos, FreeTextsAreBoundedInCharactersNotBytes) {
  EXPECT_TRUE(exigir_texto_libre(std::string(200, 'a'), "La nota").has_value());
  // 200 accented letters are 400 bytes: still 200 characters.
  std::string acentos;
  for (int i = 0; i < 200; ++i) acentos += "\xC3\xA9";
  EXPECT_TRUE(exigir_texto_libre(acentos, "La nota").has_value());
  // 401 bytes but 201 characters: one over the bound.
  EXPECT_EQ(exigir_texto_libre(acentos + "x", "La nota").error(),
            UIError("texto demasiado largo", "La nota admite hasta 200 caracteres"));
  EXPECT_FALSE(exigir_texto_libre(std::string(201, 'a'), "La nota").has_value());
  EXPECT_TRUE(exigir_texto_libre("", "La nota").has_value());
}

TEST(Textos, NamesRefuseControlCharacters) {
  struct Caso {
    std::string texto;
    bool control;
  };
  // The NUL case gives its length, since a string built from the literal alone would end before it
  // and be empty. C2 9F and C2 A0 sit on either side of the upper edge of the second control
  // range.
  const Caso casos[] = {
      {"Mesa 4", false},
      {"José Ñañez", false},
      {"\u00A0no-break", false},  // U+00A0 is no control
      {std::string("\0", 1), true},
      {"a\nb", true},
      {"a\tb", true},
      {"a\x1f", true},
      {"a\x7f", true},
      {"a\xC2\x85", true},  // U+0085, next line
      {"a\xC2\x9F", true},  // U+009F, the last C1 control
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(tiene_caracter_de_control(c.texto), c.control) << c.texto;
    auto r = exigir_nombre_libre(c.texto, "El cliente");
    // Each text here is far below the length bound, so the name check can fail on control
    // characters alone.
    EXPECT_EQ(r.has_value(), !c.control) << c.texto;
    if (c.control) {
      EXPECT_EQ(r.error(),
                UIError("texto invalido", "El cliente no puede tener caracteres de control"));
    }
  }
  // A caller's own message replaces the default title.
  EXPECT_EQ(exigir_sin_control("a\n", "El nombre", "nombre invalido").error().message,
            "nombre invalido");
  EXPECT_EQ(exigir_nombre_libre(std::string(201, 'a'), "El cliente").error().message,
            "texto demasiado largo");
}

}  // namespace
}  // namespace velmora
