#include "json/json_valor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora {
namespace {

std::string anidado(std::size_t profundidad) {
  return std::string(profundidad, '[') + std::string(profundidad, ']');
}

TEST(LeerJson, KeepsMembersInDocumentOrderWithRepeatedKeys) {
  auto v = leer_json(R"( {"b":1,"a":true,"b":"x"} )");
  ASSERT_TRUE(v.has_value()) << v.error();
  const auto& m = v->miembros();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].clave, "b");
  EXPECT_EQ(m[1].clave, "a");
  EXPECT_EQ(m[2].clave, "b");
  EXPECT_EQ(m[2].valor, JsonValor::texto("x"));
  // A lookup sees the first of two equal keys.
  EXPECT_EQ(*v->buscar("b"), JsonValor::numero("1"));
  EXPECT_EQ(v->buscar("c"), nullptr);
}

TEST(LeerJson, KeepsNumberLiterals) {
  struct Caso {
    const char* texto;
    const char* literal;
    bool entero;
  };
  const Caso casos[] = {
      {"12", "12", true},
      {"-7", "-7", true},
      {"2.50", "2.50", false},
      {"1e2", "1e2", false},
      {"-0.000", "-0.000", false},
      {"18446744073709551615", "18446744073709551615", true},
      // Beyond 64 bits: still the literal, still an integer.
      {"123456789012345678901234567890", "123456789012345678901234567890", true},
      {"0.1000000000000000055511151231257827", "0.1000000000000000055511151231257827", false},
  };
  for (const Caso& c : casos) {
    auto v = leer_json(c.texto);
    ASSERT_TRUE(v.has_value()) << c.texto << ": " << v.error();
    ASSERT_EQ(v->tipo(), JsonValor::Tipo::Numero) << c.texto;
    EXPECT_EQ(v->como_texto(), c.literal);
    EXPECT_EQ(v->es_entero(), c.entero) << c.texto;
  }
}

TEST(LeerJson, ReadsEveryKind) {
  auto v = leer_json(R"([null,false,"a\"\u00e9\n",[],{}])");
  ASSERT_TRUE(v.has_value()) << v.error();
  const auto& e = v->elementos();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_TRUE(e[0].es_nulo());
  EXPECT_EQ(e[1], JsonValor::booleano(false));
  EXPECT_EQ(e[2].como_texto(), "a\"\xC3\xA9\n");
  EXPECT_EQ(e[3], JsonValor::arreglo());
  EXPECT_EQ(e[4], JsonValor::objeto());
}

TEST(LeerJson, RefusesMalformedText) {
  const char* casos[] = {
      "",             // nothing
      "{} x",         // text after the value
      "{\"a\":1,}",   // trailing comma
      "[1 2]",        //
      "'a'",          // not JSON quotes
      "\"\xFF\"",     // invalid UTF-8 in a string
      "\"\\ud800\"",  // lone surrogate escape
      "[1e400]",      // a number no double holds
      "{\"a\"}",      //
      "// c\n1",      // comments are not JSON
  };
  for (const char* c : casos) {
    auto v = leer_json(c);
    EXPECT_FALSE(v.has_value()) << c;
    if (!v) {
      EXPECT_FALSE(v.error().empty());
      EXPECT_NE(v.error().front(), '[') << v.error();
    }
  }
}

TEST(LeerJson, ANulByteAndWhatFollowsAreRefused) {
  using namespace std::string_view_literals;
  struct Caso {
    std::string_view texto;
    const char* error;  // nullptr: read
  };
  const Caso casos[] = {
      {"{\"etiqueta\":\"Tras NUL\"}\0garbage]]]"sv,
       "parse error at line 1, column 24: syntax error while parsing value - unexpected NUL byte; "
       "expected end of input"},
      {"[1]\n \0"sv,
       "parse error at line 2, column 2: syntax error while parsing value - unexpected NUL byte; "
       "expected end of input"},
      {"1\0"sv,
       "parse error at line 1, column 2: syntax error while parsing value - unexpected NUL byte; "
       "expected end of input"},
      // Before the value ends, a NUL is the library's own error.
      {"{\"a\":\0}"sv, ""},
      {"\"a\0b\""sv, ""},
      // Written as an escape, a NUL is a character of the string.
      {"\"a\\u0000b\""sv, nullptr},
  };
  for (const Caso& c : casos) {
    auto v = leer_json(c.texto);
    if (c.error == nullptr) {
      ASSERT_TRUE(v.has_value()) << c.texto << ": " << v.error();
      EXPECT_EQ(v->como_texto(), "a\0b"sv);
    } else if (*c.error == '\0') {
      EXPECT_FALSE(v.has_value()) << c.texto;
    } else {
      ASSERT_FALSE(v.has_value()) << c.texto;
      EXPECT_EQ(v.error(), c.error);
    }
  }
}

TEST(LeerJson, NestingOf128IsReadAnd129Refused) {
  EXPECT_TRUE(leer_json(anidado(128)).has_value());
  auto v = leer_json(anidado(129));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "recursion limit exceeded");
  // Objects count as arrays do.
  std::string objetos;
  for (int i = 0; i < 129; ++i) objetos += "{\"a\":";
  objetos += "1" + std::string(129, '}');
  EXPECT_EQ(leer_json(objetos).error(), "recursion limit exceeded");
  // A tighter limit is honoured; a looser one is capped at 128.
  EXPECT_FALSE(leer_json(anidado(3), 2).has_value());
  EXPECT_FALSE(leer_json(anidado(129), 1000).has_value());
}

}  // namespace
}  // namespace velmora
