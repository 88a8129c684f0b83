/*
 * Pins the exact bytes of the JSON, text and debug forms, so a change in spacing, member order or
 * escaping fails here.
 */
#include "json/ui_error.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace velmora {
namespace {

TEST(UIError, JsonFormHasMessageThenDiagnosis) {
  EXPECT_EQ(
      serializar_uierror(
          UIError("sin turno abierto",
                  "Abra un turno antes de cobrar, liquidar o registrar movimientos de caja")),
      R"({"message":"sin turno abierto","diagnosis":"Abra un turno antes de cobrar, liquidar o registrar movimientos de caja"})");
  // An empty diagnosis is written, never omitted.
  EXPECT_EQ(serializar_uierror(UIError("db bloqueada", "")),
            R"({"message":"db bloqueada","diagnosis":""})");
  // The two UTF-8 bytes of the accented letter pass through as they are, while the quotes and the
  // line feed come out as backslash escapes.
  EXPECT_EQ(serializar_uierror(UIError("a \"b\"", "l\xC3\xADnea\n")),
            "{\"message\":\"a \\\"b\\\"\",\"diagnosis\":\"l\xC3\xADnea\\n\"}");
}

TEST(UIError, TextAndDebugForms) {
  const UIError e("negocio sin inicializar", "Ejecute el asistente inicial antes de operar");
  EXPECT_EQ(mostrar_uierror(e),
            "negocio sin inicializar (Ejecute el asistente inicial antes de operar)");
  EXPECT_EQ(mostrar_uierror(UIError("a", "b")), "a (b)");
  EXPECT_EQ(depurar_uierror(UIError("a", "b")), R"(UIError { message: "a", diagnosis: "b" })");
  // Quotes inside a text are escaped in this form, and an empty diagnosis still shows as a pair of
  // quotes.
  EXPECT_EQ(depurar_uierror(UIError("di \"x\"", "")),
            R"(UIError { message: "di \"x\"", diagnosis: "" })");
  std::ostringstream os;
  os << UIError("a", "b");
  EXPECT_EQ(os.str(), R"(UIError { message: "a", diagnosis: "b" })");
}

}  // namespace
}  // namespace velmora
