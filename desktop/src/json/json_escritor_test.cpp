/*
 * Drives `EscritorJson` through its public calls and compares the whole text that `terminar`
 * returns, so commas, order and closing are checked together. String escaping is tested apart, by
 * calling `escribir_texto_json` directly. Some of its outputs are also read back with `leer_json`,
 * which shows that they parse as JSON and do not merely match an expected string. Misuse is
 * covered by death tests.
 */
#include "json/json_escritor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "decimal_prueba.hpp"
#include "json/json_valor.hpp"

namespace velmora {
namespace {

// `escribir_texto_json` appends, so it starts from an empty string; the result includes the
// surrounding quotes.
std::string como_texto_json(std::string_view texto) {
  std::string s;
  escribir_texto_json(s, texto);
  return s;
}

using prueba::D;

TEST(EscritorJson, WritesCompactMembersAndElementsInOrder) {
  EscritorJson e;
  e.abrir_objeto();
  e.clave("b");
  e.entero(-5);
  e.clave("a");
  e.abrir_arreglo();
  // 18446744073709551615 does not fit in a signed 64-bit integer, so this fails if `natural` ever
  // goes through `entero`.
  e.natural(std::numeric_limits<std::uint64_t>::max());
  e.booleano(true);
  e.nulo();
  e.abrir_objeto();
  e.cerrar_objeto();
  e.abrir_arreglo();
  e.cerrar_arreglo();
  e.cerrar_arreglo();
  e.clave("d");
  e.decimal(D("16.00"));
  e.clave("z");
  e.decimal(D("-0.005"));
  e.cerrar_objeto();
  EXPECT_EQ(std::move(e).terminar(),
            R"({"b":-5,"a":[18446744073709551615,true,null,{},[]],"d":"16.00","z":"-0.005"})");
}

TEST(EscritorJson, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(como_texto_json("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(como_texto_json("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  // The explicit length is needed because the text begins with a NUL. 0x7F is not a control that
  // JSON requires to be escaped, so it stays raw.
  EXPECT_EQ(como_texto_json(std::string_view("\x00\x01\x1f\x7f", 4)),
            "\"\\u0000\\u0001\\u001f\x7f\"");
  // Non-ASCII goes out as its UTF-8 bytes, unescaped.
  EXPECT_EQ(como_texto_json("Pa\xC3\xB1uelo \xE2\x82\xAC \xF0\x9F\x8D\x9E"),
            "\"Pa\xC3\xB1uelo \xE2\x82\xAC \xF0\x9F\x8D\x9E\"");
  // A name with a quotation mark and a line break comes back unchanged.
  const std::string nombre = "Caf\xC3\xA9 \"El Sol\"\nDos";
  auto leido = leer_json(como_texto_json(nombre));
  ASSERT_TRUE(leido.has_value());
  EXPECT_EQ(leido->como_texto(), nombre);
}

TEST(EscritorJson, ReplacesInvalidUtf8InsteadOfFailing) {
  const std::string r = "\xEF\xBF\xBD";
  struct Caso {
    std::string entrada;
    std::string salida;
  };
  // `"a\xFF" "b"` is split because a hex escape would also take the `b` as a digit.
  const Caso casos[] = {
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},                  // cut sequence at the end
      {"\xC3(", r + "("},           // a lead byte without its continuation
      {"\xE2\x82", r},              // a truncated three-byte sequence is one maximal subpart
      {"\xC0\xAF", r + r},          // overlong form
      {"\xED\xA0\x80", r + r + r},  // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xEF\xBF\xBD", r},                  // a real U+FFFD stays
  };
  for (const Caso& c : casos) {
    const std::string escrito = como_texto_json(c.entrada);
    EXPECT_EQ(escrito, "\"" + c.salida + "\"");
    EXPECT_TRUE(leer_json(escrito).has_value()) << escrito;
  }
}

TEST(EscritorJson, ScalarAtTheTop) {
  EscritorJson e;
  e.decimal(D("2.50"));
  EXPECT_EQ(std::move(e).terminar(), R"("2.50")");
}

TEST(EscritorJsonDeathTest, MisuseEndsTheProcess) {
  // The second argument is a pattern matched against what the dying process writes to stderr.
  EXPECT_DEATH(
      {
        EscritorJson e;
        e.abrir_objeto();
        e.entero(1);
      },
      "sin clave");
  EXPECT_DEATH(
      {
        EscritorJson e;
        e.abrir_arreglo();
        (void)std::move(e).terminar();
      },
      "sin terminar");
}

}  // namespace
}  // namespace velmora
