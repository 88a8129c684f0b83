#include "servicios/comun/textos.hpp"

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
    EXPECT_EQ(r.has_value(), !c.control) << c.texto;
    if (c.control) {
      EXPECT_EQ(r.error(),
                UIError("texto invalido", "El cliente no puede tener caracteres de control"));
    }
  }
  EXPECT_EQ(exigir_sin_control("a\n", "El nombre", "nombre invalido").error().message,
            "nombre invalido");
  EXPECT_EQ(exigir_nombre_libre(std::string(201, 'a'), "El cliente").error().message,
            "texto demasiado largo");
}

TEST(Textos, EveryTextRefusesInvisibleFormatCharactersAndANameOfBlanks) {
  struct Caso {
    std::string texto;
    std::string diagnostico;  // of a name; empty: taken
    bool solo_nombre = false;  // a free text (a note) takes it
  };
  const std::string kFormato = "El cliente no puede tener caracteres invisibles de formato";
  const std::string kControl = "El cliente no puede tener caracteres de control";
  const Caso casos[] = {
      {"Ana \u202Ebanana", kFormato},   // right-to-left override
      {"a\u202A", kFormato},            // the first embedding
      {"a\u2066b", kFormato},           // the first isolate
      {"a\u2069", kFormato},            // the last isolate
      {"a\u2028b", kFormato},           // line separator
      {"\u2029", kFormato},             // paragraph separator
      {"\uFEFFAna", kFormato},          // byte order mark
      {std::string("a\0", 2), kControl},
      {"   ", "El cliente no puede estar en blanco"},
      {"\u3000\u00A0", "El cliente no puede estar en blanco"},
      {"", ""},
      {"Ana\u2027", ""},   // U+2027 and U+202F lie beside the refused ones
      {"Ana\u202F", ""},
      {"Ana\u2065", ""},
      {"Ana\uFEFE", ""},
      // What shows as nothing makes a name look like another; a note keeps it.
      {"Ana\u206A", kFormato, true},
      {"Ana\u200B", kFormato, true},
      {"ZELLE\u00AD", kFormato, true},
      {"Ana\u3164", kFormato, true},
      {"ZELLE\uFE0F", kFormato, true},
      {"\u200B", "El cliente no puede estar en blanco", true},
      {" \u3164\u2800 ", "El cliente no puede estar en blanco", true},
      {"Ron \u2764\uFE0F", ""},
      {"Árbol ñ €", ""},
  };
  for (const Caso& c : casos) {
    auto nombre = exigir_nombre_libre(c.texto, "El cliente");
    auto libre = exigir_texto_libre(c.texto, "El cliente");
    if (c.diagnostico.empty()) {
      EXPECT_TRUE(nombre.has_value()) << c.texto;
      EXPECT_TRUE(libre.has_value()) << c.texto;
      continue;
    }
    ASSERT_FALSE(nombre.has_value()) << c.texto;
    EXPECT_EQ(nombre.error(), UIError("texto invalido", c.diagnostico)) << c.texto;
    // A free text may be blank; it may not hold what a name may not.
    EXPECT_EQ(libre.has_value(), c.solo_nombre || c.diagnostico.ends_with("en blanco")) << c.texto;
  }
}

}  // namespace
}  // namespace velmora
