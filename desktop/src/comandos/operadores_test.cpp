/*
 * Runs the operator commands against a store with the business already set up, and checks both the
 * answered lists and the stored trees. A fixed clock and a fixed random source make creation times
 * and ids repeatable. Ids are taken from the answers with `id_de` and passed on to later commands,
 * as a caller would do.
 */
#include "comandos/operadores.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/aleatorio.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"

namespace velmora {
namespace {

using prueba::con_nombre;

class Operadores : public ::testing::Test {
 protected:
  // Without a business every command here would stop at its first guard.
  Operadores() { prueba::poner_negocio(*c.estado); }

  // The id of the only operator named `nombre` in a list answer.
  static std::string id_de(const std::string& lista, std::string_view nombre) {
    const auto v = leer_json(lista);
    if (!v || v->tipo() != JsonValor::Tipo::Arreglo) {
      // A failure recorded this way does not stop the test, so an empty id is returned and the
      // checks that follow may fail as well.
      ADD_FAILURE() << "not a list: " << lista;
      return "";
    }
    for (const JsonValor& o : v->elementos()) {
      // The first match wins, so this suits only lists where the name appears once.
      if (o.buscar("nombre")->como_texto() == nombre) return o.buscar("id")->como_texto();
    }
    ADD_FAILURE() << nombre << " not in " << lista;
    return "";
  }

  // Declared before `c` so that both are in place before it is built and outlast it.
  RelojFijo reloj{1'700'000'000};
  AleatorioFijo azar{11};
  prueba::Comandos c;
};

TEST_F(Operadores, CreatedTrimmedAndActiveUnderAnOpId) {
  EXPECT_EQ(c.ok("listar_operadores"), "[]");
  // The tab is sent as a JSON escape; at the edge of the name it is trimmed along with the spaces.
  const std::string lista = c.ok("crear_operador", con_nombre("  Ana \\t"));
  const std::string id = id_de(lista, "Ana");
  EXPECT_TRUE(std::regex_match(id, std::regex("^op-[0-9a-f]{8}$"))) << id;
  EXPECT_EQ(lista, R"([{"id":")" + id + R"(","nombre":"Ana","activo":true,"creadoUnix":1700000000}])");
  EXPECT_EQ(c.ok("listar_operadores"), lista);
}

TEST_F(Operadores, NamesAreOneToThirtyBytes) {
  // Sixteen letters of two bytes each: within 30 as characters but over it as bytes, so this case
  // shows that bytes are counted.
  std::string enes;
  for (int i = 0; i < 16; ++i) enes += "ñ";  // 32 bytes
  const std::pair<std::string, bool> casos[] = {
      {"   ", false},
      {std::string(31, 'a'), false},
      {enes, false},
      {std::string(30, 'a'), true},
      {"Ana", true},
  };
  prueba::crear_con_nombres(c, "crear_operador", casos, "1-30 caracteres");
  // A repeated name is allowed: two operators.
  c.ok("crear_operador", con_nombre("Ana"));
  // Two of the cases were accepted, the 30 letters and "Ana"; the second "Ana" makes three.
  EXPECT_EQ(leer_json(c.ok("listar_operadores"))->elementos().size(), 3u);
}

// Inside a name a tab is refused, although one at the edge is trimmed. The snapshot shows that
// neither the refused creation nor the refused edit wrote anything.
TEST_F(Operadores, NamesWithControlCharactersAreRefused) {
  const std::string id = id_de(c.ok("crear_operador", con_nombre("Ana")), "Ana");
  const auto antes = c.entorno.volcar_todo();
  const std::string kControl =
      R"({"message":"nombre invalido","diagnosis":"El nombre no puede tener caracteres de control"})";
  EXPECT_EQ(c.error("crear_operador", con_nombre("Lu\\u0000is")), kControl);
  EXPECT_EQ(c.error("editar_operador", R"({"id":")" + id + R"(","nombre":"A\tna"})"), kControl);
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Operadores, EditToggleAndDeleteActOnTheExactId) {
  const std::string id = id_de(c.ok("crear_operador", con_nombre("Ana")), "Ana");
  const std::string luis = id_de(c.ok("crear_operador", con_nombre("Luis")), "Luis");

  std::string lista =
      c.ok("editar_operador", R"({"id":")" + id + R"(","nombre":" Ana Maria "})");
  EXPECT_EQ(id_de(lista, "Ana Maria"), id);
  // This refusal must leave the record alone; the toggles below still find "Ana Maria".
  EXPECT_EQ(c.error("editar_operador", R"({"id":")" + id + R"(","nombre":" "})"),
            R"({"message":"nombre invalido","diagnosis":"1-30 caracteres"})");

  // Toggling twice returns to active, and the name stays as edited both times.
  lista = c.ok("alternar_operador", R"({"id":")" + id + R"("})");
  EXPECT_NE(lista.find(R"("nombre":"Ana Maria","activo":false)"), std::string::npos) << lista;
  lista = c.ok("alternar_operador", R"({"id":")" + id + R"("})");
  EXPECT_NE(lista.find(R"("nombre":"Ana Maria","activo":true)"), std::string::npos) << lista;

  lista = c.ok("eliminar_operador", R"({"id":")" + id + R"("})");
  EXPECT_EQ(lista.find(id), std::string::npos);
  // The other operator keeps its id, so the removal took only the one asked for.
  EXPECT_EQ(id_de(lista, "Luis"), luis);
}

TEST_F(Operadores, UnknownIdsAnswerTheUnchangedList) {
  const std::string id = id_de(c.ok("crear_operador", con_nombre("Ana")), "Ana");
  const std::string lista = c.ok("listar_operadores");
  const auto antes = c.entorno.volcar(Arbol::Operadores);
  // The real id plus one space. If a command trimmed ids, it would toggle or delete Ana and the
  // list would change.
  const std::string otro = R"({"id":")" + id + R"( "})";  // not trimmed: another id
  EXPECT_EQ(c.ok("editar_operador", R"({"id":"op-nadie","nombre":"Luis"})"), lista);
  EXPECT_EQ(c.ok("alternar_operador", otro), lista);
  EXPECT_EQ(c.ok("eliminar_operador", otro), lista);
  EXPECT_EQ(c.entorno.volcar(Arbol::Operadores), antes);
}

}  // namespace
}  // namespace velmora
