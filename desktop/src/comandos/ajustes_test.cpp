/*
 * Drives the settings commands by name with JSON arguments and compares their answers, mostly as
 * exact text. The fixture prepares a set-up business over its own store, while the guard test uses
 * a bare one. Tests create records first and then read the list back, so they rely on the three
 * lists starting empty. Where a refusal must leave no trace, the store's contents are dumped and
 * checked as well.
 */
#include "comandos/ajustes.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <span>
#include <string>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "negocio_prueba.hpp"

namespace velmora {
namespace {

// The guard's full answer; matching it exactly shows that no later check replied instead.
constexpr std::string_view kSinNegocio =
    R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})";

class Ajustes : public ::testing::Test {
 protected:
  // `c` is declared last in the class but is already built here, since members are initialized
  // before the constructor's body runs.
  Ajustes() { prueba::poner_negocio(*c.estado); }

  // The members `campo` of the records of a list answer, in order.
  static std::vector<std::string> campo(const std::string& json, std::string_view nombre) {
    std::vector<std::string> valores;
    // Kept in a named variable so the parsed document outlives the loop over its elements.
    const auto lista = leer_json(json);
    for (const JsonValor& r : lista->elementos()) valores.push_back(r.buscar(nombre)->como_texto());
    return valores;
  }

  // A create call's arguments and the error it must answer ("" when it must
  // be accepted).
  struct Caso {
    std::string argumentos;
    std::string error;
  };

  // Each of `casos` sent to `comando`, accepted or refused as the case says.
  void crear_cada(std::string_view comando, std::span<const Caso> casos) {
    // The cases run in order against one store, so an accepted one stays and can affect those
    // after it.
    for (const Caso& caso : casos) {
      Respuesta r = c.llamar(comando, caso.argumentos);
      if (caso.error.empty()) {
        EXPECT_TRUE(r.exito) << caso.argumentos << " -> " << r.json;
      } else {
        // Compares the success flag and the JSON together, so the right text with the wrong flag
        // still fails.
        EXPECT_EQ(r, (Respuesta{false, caso.error})) << caso.argumentos;
      }
    }
  }

  // GoogleTest builds a new fixture for each test, so no records carry over between tests.
  prueba::Comandos c;
};

TEST(AjustesSinNegocio, EveryCommandRunsTheSetUpGuardFirst) {
  prueba::Comandos c;
  // The inputs are acceptable to the later checks, with one telling exception: deleting a payment
  // method from an empty list would answer "no permitido" if the guard did not come first.
  const std::pair<const char*, const char*> llamadas[] = {
      {"listar_categorias", "{}"},
      {"crear_categoria", R"({"nombre":"Bebidas"})"},
      {"eliminar_categoria", R"({"id":"x"})"},
      {"listar_tasas_impuestos", "{}"},
      {"crear_tasa_impuesto", R"({"nombre":"IVA","porcentaje":16})"},
      {"eliminar_tasa_impuesto", R"({"id":"x"})"},
      {"listar_metodos_pago", "{}"},
      {"crear_metodo_pago", R"({"nombre":"ZELLE","moneda":"USD"})"},
      {"eliminar_metodo_pago", R"({"nombre":"ZELLE"})"},
  };
  for (const auto& [nombre, argumentos] : llamadas) {
    EXPECT_EQ(c.error(nombre, argumentos), kSinNegocio) << nombre;
  }
  EXPECT_TRUE(c.entorno.volcar(Arbol::Categorias).empty());
  EXPECT_TRUE(c.entorno.volcar(Arbol::MetodosPago).empty());
}

TEST_F(Ajustes, NamesWithControlCharactersAreRefused) {
  // The set-up has already written to the store, so the test compares with this dump instead of
  // expecting empty trees.
  const auto antes = c.entorno.volcar_todo();
  const std::string kControl =
      R"({"message":"nombre invalido","diagnosis":"El nombre no puede tener caracteres de control"})";
  const std::pair<const char*, const char*> llamadas[] = {
      {"crear_categoria", R"({"nombre":"\u0000"})"},
      {"crear_categoria", R"({"nombre":"Bebidas\nfrias"})"},
      {"crear_tasa_impuesto", R"({"nombre":"IVA\u00852","porcentaje":2})"},
      {"crear_metodo_pago", R"({"nombre":"PAGO\u0007","moneda":"BS"})"},
  };
  for (const auto& [nombre, argumentos] : llamadas) {
    EXPECT_EQ(c.error(nombre, argumentos), kControl) << nombre << " " << argumentos;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Ajustes, CategoryNamesAreTrimmedAndCountedInBytes) {
  std::string acentos16, acentos17;
  // "é" takes two bytes in UTF-8, so 16 of them make 32 bytes and just fit, while 17 make 34 and
  // are refused although they are far fewer than 32 characters.
  for (int i = 0; i < 16; ++i) acentos16 += "é";
  acentos17 = acentos16 + "é";
  // The second case is a no-break space and an ideographic space, five bytes in all. It would pass
  // the length limit if trimming handled only ASCII blanks.
  const std::pair<std::string, bool> casos[] = {
      {"   ", false},
      {"\u00a0\u3000", false},
      {std::string(32, 'a'), true},
      {std::string(33, 'a'), false},
      {acentos16, true},
      {acentos17, false},
      {"  Bebidas  ", true},
  };
  prueba::crear_con_nombres(c, "crear_categoria", casos, "1-32 caracteres");
  const std::vector<std::string> nombres = campo(c.ok("listar_categorias"), "nombre");
  // The accepted ones: 32 letters, 16 accented letters and "Bebidas", which is stored without its
  // spaces.
  EXPECT_EQ(nombres.size(), 3u);
  EXPECT_NE(std::find(nombres.begin(), nombres.end(), "Bebidas"), nombres.end());
}

TEST_F(Ajustes, ARepeatedCategoryNameGetsItsOwnIdAndDeletesGoByExactId) {
  c.ok("crear_categoria", R"({"nombre":"Bebidas"})");
  const std::string lista = c.ok("crear_categoria", R"({"nombre":"Bebidas"})");
  const std::vector<std::string> ids = campo(lista, "id");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_LT(ids[0], ids[1]);  // key order
  for (const std::string& id : ids) EXPECT_TRUE(std::regex_match(id, std::regex("cat-[0-9a-f]{8}"))) << id;

  // An unknown id, or the id in another case, removes nothing.
  std::string mayus = ids[0];
  // The cast to unsigned char is needed because std::toupper is undefined for negative values. The
  // "cat-" prefix makes the result differ from the id even when its hex part has digits only.
  for (char& ch : mayus) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Expecting the earlier answer byte for byte shows that both records survived, not just their
  // number.
  EXPECT_EQ(c.ok("eliminar_categoria", R"({"id":"cat-00000000"})"), lista);
  EXPECT_EQ(c.ok("eliminar_categoria", R"({"id":")" + mayus + R"("})"), lista);
  EXPECT_EQ(campo(c.ok("eliminar_categoria", R"({"id":")" + ids[0] + R"("})"), "id"),
            std::vector<std::string>{ids[1]});
}

TEST_F(Ajustes, TaxRatesCheckTheNameFirstThenTheRange) {
  // Both ends of the range are accepted and values just outside are refused. The last case breaks
  // both rules, and its expected error fixes the order: name before percentage.
  const Caso casos[] = {
      {R"({"nombre":"Exento","porcentaje":0})", ""},
      {R"({"nombre":"Todo","porcentaje":100})", ""},
      {R"({"nombre":"Regular","porcentaje":16})", ""},
      {R"({"nombre":"Bajo","porcentaje":-0.5})",
       R"({"message":"porcentaje invalido","diagnosis":"0-100"})"},
      {R"({"nombre":"Alto","porcentaje":100.01})",
       R"({"message":"porcentaje invalido","diagnosis":"0-100"})"},
      {R"({"nombre":")" + std::string(33, 'x') + R"(","porcentaje":150})",
       R"({"message":"nombre invalido","diagnosis":"1-32 caracteres"})"},
  };
  crear_cada("crear_tasa_impuesto", casos);
  const std::string lista = c.ok("listar_tasas_impuestos");
  EXPECT_EQ(campo(lista, "nombre").size(), 3u);
  const auto leido = leer_json(lista);
  for (const JsonValor& t : leido->elementos()) {
    EXPECT_TRUE(std::regex_match(t.buscar("id")->como_texto(), std::regex("ti-[0-9a-f]{8}")));
    // Ids are random, so the position in the list is unknown and the record is found by its name.
    if (t.buscar("nombre")->como_texto() == "Regular") {
      // The rate goes in as a JSON number and comes back as text, with no decimal tail: 16 gives
      // "16".
      EXPECT_EQ(t.buscar("porcentaje")->tipo(), JsonValor::Tipo::Texto);
      EXPECT_EQ(t.buscar("porcentaje")->como_texto(), "16");
    }
  }
}

TEST_F(Ajustes, PaymentMethodsAreUpperCasedKeysInEitherCurrency) {
  c.ok("crear_metodo_pago", R"({"nombre":"PAGO MOVIL","moneda":"BS"})");
  // The first case matches the stored "PAGO MOVIL" only after trimming and upper-casing. The
  // currency gets no such treatment, so "usd" fails. The 26 and 25 letter names sit on either side
  // of the limit.
  const Caso casos[] = {
      {R"({"nombre":"  pago movil ","moneda":"BS"})",
       R"({"message":"metodo duplicado","diagnosis":"Ya existe un metodo de pago con ese nombre"})"},
      {R"({"nombre":"zelle","moneda":"usd"})",
       R"({"message":"moneda invalida","diagnosis":"USD o BS"})"},
      {R"({"nombre":" ","moneda":"USD"})",
       R"({"message":"nombre invalido","diagnosis":"1-25 caracteres, solo alfanumerico"})"},
      {R"({"nombre":")" + std::string(26, 'a') + R"(","moneda":"USD"})",
       R"({"message":"nombre invalido","diagnosis":"1-25 caracteres, solo alfanumerico"})"},
      {R"({"nombre":")" + std::string(25, 'a') + R"(","moneda":"USD"})", ""},
      {R"({"nombre":"dol.cash","moneda":"USD"})", ""},
  };
  crear_cada("crear_metodo_pago", casos);
  // Sorted by the bytes of the name, not by creation: "PAGO MOVIL" was created first and comes
  // last, after the names starting with A and D.
  EXPECT_EQ(c.ok("listar_metodos_pago"),
            R"([{"nombre":")" + std::string(25, 'A') +
                R"(","moneda":"USD"},{"nombre":"DOL.CASH","moneda":"USD"},{"nombre":"PAGO MOVIL","moneda":"BS"}])");
}

TEST_F(Ajustes, ThePaymentMethodsCannotAllBeDeleted) {
  c.ok("crear_metodo_pago", R"({"nombre":"ZELLE","moneda":"USD"})");
  c.ok("crear_metodo_pago", R"({"nombre":"BIOPAGO","moneda":"BS"})");
  // Names go as stored: a lower-case name removes nothing.
  EXPECT_EQ(campo(c.ok("eliminar_metodo_pago", R"({"nombre":"zelle"})"), "nombre").size(), 2u);
  // Allowed because two methods were still stored when the count was checked; this leaves one.
  EXPECT_EQ(c.ok("eliminar_metodo_pago", R"({"nombre":"ZELLE"})"),
            R"([{"nombre":"BIOPAGO","moneda":"BS"}])");
  constexpr std::string_view kNoPermitido =
      R"({"message":"no permitido","diagnosis":"Debe existir al menos un metodo de pago"})";
  EXPECT_EQ(c.error("eliminar_metodo_pago", R"({"nombre":"BIOPAGO"})"), kNoPermitido);
  // "NINGUNO" is not stored and would remove nothing, yet it is refused, because the count is
  // checked before the name is used.
  EXPECT_EQ(c.error("eliminar_metodo_pago", R"({"nombre":"NINGUNO"})"), kNoPermitido);
  // Reads the list again to confirm that the refused deletes left the last method in place.
  EXPECT_EQ(c.ok("listar_metodos_pago"), R"([{"nombre":"BIOPAGO","moneda":"BS"}])");
}

}  // namespace
}  // namespace velmora
