/*
 * Tests the older JSON form mostly through the listing it leads to, so that reader and writer are
 * checked together. leer hands a string to the JSON reader, and listado carries the product on
 * through producto_dto_de and serializar_productos. Most cases start from kRequeridos, the six
 * required members, and add what they test. The others compare exact error texts, the nesting
 * limit and the choice between the binary and the JSON form.
 */
#include "servicios/productos/producto_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "servicios/productos/producto_dto.hpp"

namespace velmora {
namespace {

// The span refers to the string's own buffer. A temporary string is fine as an argument, since it
// lives until the call that uses the span has returned.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::expected<Producto, std::string> leer(const std::string& s) {
  return deserializar_producto_json(bytes(s));
}

// The listing's JSON of a product read from the older form.
std::string listado(const std::string& s) {
  auto p = leer(s);
  // A failure becomes text, so the comparison in the test prints the reader's error instead of
  // touching a product that isn't there.
  if (!p) return "error: " + p.error();
  return serializar_productos({producto_dto_de(std::move(*p))});
}

// Written without braces so that a case can append members before closing the object, as in "{" +
// kRequeridos + R"(,"margen_pct":5})".
const std::string kRequeridos =
    R"("sku":"A1","nombre":"Pan","precio_usd":"1.50","impuesto_pct":"16","stock":"10","capacidades":1)";

// The ten members left out leave no trace in the listing, and "1.50" keeps its last zero.
TEST(ProductoJson, ObjectWithoutOptionalMembersListsWithoutThem) {
  EXPECT_EQ(listado("{" + kRequeridos + "}"),
            R"([{"sku":"A1","nombre":"Pan","precioUsd":"1.50","impuestoPct":"16","stock":"10",)"
            R"("capacidades":1}])");
}

TEST(ProductoJson, FullObjectInAnyOrder) {
  // The members come in nearly the reverse of the described order, with one presentation as an
  // object and one as an array. The unknown member "extra" holds nested values that must be
  // skipped.
  const std::string json = R"( {
    "presentaciones":[{"unidades":12,"precio_usd":"10.00","nombre":"Caja"},["Bulto","4e1",48]],
    "nombre_paquete":"Caja","precio_paquete_usd":"10","unidades_por_caja":12,"es_caja":true,
    "unidad":"kg","sin_stock":true,"margen_pct":null,"precio_bruto_usd":"0.80",
    "categoria_id":"c1","capacidades":6,"stock":"2.500","impuesto_pct":"0","precio_usd":"3",
    "nombre":"Queso","sku":"Q1","extra":{"a":[1,{"b":null}]}} )";
  // The output follows the fixed order whatever the input's. The null margen_pct is omitted, and
  // "4e1" is listed as "40".
  EXPECT_EQ(listado(json),
            R"([{"sku":"Q1","nombre":"Queso","precioUsd":"3","impuestoPct":"0","stock":"2.500",)"
            R"("capacidades":6,"categoriaId":"c1","precioBrutoUsd":"0.80","sinStock":true,)"
            R"("unidad":"kg","esCaja":true,"unidadesPorCaja":12,"precioPaqueteUsd":"10",)"
            R"("nombrePaquete":"Caja","presentaciones":[{"nombre":"Caja","precioUsd":"10.00",)"
            R"("unidades":12},{"nombre":"Bulto","precioUsd":"40","unidades":48}]}])");
}

// Six elements are the shortest array and equal the object with the required members. In the
// longer one, the elements after capacidades are categoria_id (null), precio_bruto_usd ("2"),
// margen_pct (null) and sin_stock (true); the six beyond them are simply missing.
TEST(ProductoJson, ArrayForm) {
  EXPECT_EQ(listado(R"(["A1","Pan","1.50","16","10",1])"), listado("{" + kRequeridos + "}"));
  EXPECT_EQ(listado(R"(["A1","Pan","1","16","10",1,null,"2",null,true])"),
            R"([{"sku":"A1","nombre":"Pan","precioUsd":"1","impuestoPct":"16","stock":"10",)"
            R"("capacidades":1,"precioBrutoUsd":"2","sinStock":true}])");
}

// The same text "1.5e3" is tried in a required amount, where it reads as 1500, and in an optional
// one, where it is refused.
TEST(ProductoJson, ScientificNotationOnlyUnderRuleA) {
  auto p = leer(R"({"sku":"A1","nombre":"Pan","precio_usd":"1.5e3","impuesto_pct":"16",)"
                R"("stock":"10","capacidades":1})");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->precio_usd.texto(), "1500");
  EXPECT_FALSE(leer("{" + kRequeridos + R"(,"precio_bruto_usd":"1.5e3"})").has_value());
}

// Each case is compared with its full error text, since that text is what the reader's callers
// receive.
TEST(ProductoJson, Refusals) {
  const std::string r = kRequeridos;
  // Cuts the text just before "stock", which drops "capacidades" too. With two members missing,
  // the error names the one described first.
  const std::string sin_stock_ni_capacidades = r.substr(0, r.find(",\"stock\""));
  struct Caso {
    std::string json;
    std::string error;
  };
  // Cases built on r append their mistake after six good members, so nothing earlier can fail
  // first. They also fix where null is refused: a list or a flag may be missing but not null,
  // while the optional amounts take null as absent.
  const Caso casos[] = {
      {R"({"sku":"A1","nombre":"Pan","precio_usd":1.5,"impuesto_pct":"16","stock":"10","capacidades":1})",
       "invalid type: floating point `1.5`, expected a Decimal type representing a fixed-point "
       "number"},
      {R"({"sku":"A1","nombre":"Pan","precio_usd":"abc","impuesto_pct":"16","stock":"10","capacidades":1})",
       R"(invalid value: string "abc", expected a Decimal type representing a fixed-point number)"},
      {"{" + r + R"(,"precio_bruto_usd":"1.5e3"})",
       std::string(describir(Decimal::parsear("1.5e3").error()))},
      {"{" + r + R"(,"margen_pct":5})",
       "invalid type: integer `5`, expected a Decimal type representing a fixed-point number"},
      {"{" + r + R"(,"sku":"B2"})", "duplicate field `sku`"},
      {"{" + r +
           R"(,"presentaciones":[{"nombre":"a","nombre":"b","precio_usd":"1","unidades":1}]})",
       "duplicate field `nombre`"},
      {"{" + r + R"(,"presentaciones":[{"nombre":"a","precio_usd":"1"}]})",
       "missing field `unidades`"},
      {"{" + r + R"(,"presentaciones":[["a","1"]]})",
       "invalid length 2, expected struct Presentacion with 3 elements"},
      {"{" + r + R"(,"presentaciones":[["a","1",1,2]]})",
       "invalid length 4, expected fewer elements in array"},
      {"{" + r + R"(,"presentaciones":null})", "invalid type: null, expected a sequence"},
      {"{" + r + R"(,"sin_stock":null})", "invalid type: null, expected a boolean"},
      {"{" + r + R"(,"unidades_por_caja":-1})", "invalid type: integer `-1`, expected u32"},
      {"{" + sin_stock_ni_capacidades + "}", "missing field `stock`"},
      {R"({"sku":"","nombre":"Pan","precio_usd":"1","impuesto_pct":"16","stock":"10","capacidades":1})",
       "SKU invalido: longitud 1-32"},
      {R"({"sku":"A","nombre":")" + std::string(129, 'n') +
           R"(","precio_usd":"1","impuesto_pct":"16","stock":"10","capacidades":1})",
       "Nombre invalido: longitud 1-128"},
      {R"({"sku":"A","nombre":"P","precio_usd":"1","impuesto_pct":"16","stock":"10","capacidades":65536})",
       "invalid type: integer `65536`, expected u16"},
      {R"(["A1","Pan","1.50","16","10"])",
       "invalid length 5, expected struct Producto with 16 elements"},
      {R"(["A1","Pan","1.50","16","10",1,null,null,null,false,null,false,null,null,null,[],0])",
       "invalid length 17, expected fewer elements in array"},
      {R"("A1")", R"(invalid type: string "A1", expected struct Producto)"},
  };
  for (const Caso& c : casos) {
    auto p = leer(c.json);
    // Stops the test here if the text was accepted, because error() may not be called on a result
    // that holds a value.
    ASSERT_FALSE(p.has_value()) << c.json;
    EXPECT_EQ(p.error(), c.error) << c.json;
  }
  // Syntax: only white space may follow the value.
  EXPECT_TRUE(leer(" \n{" + r + "}\t ").has_value());
  EXPECT_FALSE(leer("{" + r + "} x").has_value());
  EXPECT_FALSE(leer("{" + r + "}{}").has_value());
  // The zero byte is built as a one-character string, since a literal "\0" would be appended as
  // empty text and the case would repeat the one above.
  EXPECT_FALSE(leer("{" + r + "}" + std::string(1, '\0') + "{}").has_value());
}

// The arrays sit in the unknown member "x", which shows that skipped values count too. For 128
// there are 127 arrays inside the object, the deepest text accepted; one array more is refused.
TEST(ProductoJson, NestingLimitAppliesToIgnoredMembers) {
  auto con_extra = [&](std::size_t profundidad) {
    // The product object itself is one level.
    return "{" + kRequeridos + ",\"x\":" + std::string(profundidad - 1, '[') +
           std::string(profundidad - 1, ']') + "}";
  };
  EXPECT_TRUE(leer(con_extra(128)).has_value());
  auto p = leer(con_extra(129));
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), "recursion limit exceeded");
}

TEST(ProductoAlmacenado, BinaryFirstThenOlderJson) {
  // The product comes from JSON so that it has a presentation, which then has to survive the
  // binary encoding.
  Producto p = *leer("{" + kRequeridos + R"(,"presentaciones":[["Caja","12.50",12]]})");
  const Bytes binario = codificar_producto(p);
  auto desde_binario = leer_producto_almacenado(binario);
  ASSERT_TRUE(desde_binario.has_value()) << desde_binario.error();
  // Comparing the two listings checks the listed fields at once, without naming them.
  EXPECT_EQ(serializar_productos({producto_dto_de(*desde_binario)}),
            serializar_productos({producto_dto_de(p)}));
  // Guards the comparison above, which would also hold if both listings had lost the presentation.
  EXPECT_NE(serializar_productos({producto_dto_de(p)}).find(R"("precioUsd":"12.50","unidades":12)"),
            std::string::npos);

  // JSON text is not a binary product, so this value reaches the second reader.
  auto desde_json = leer_producto_almacenado(bytes("{" + kRequeridos + "}"));
  ASSERT_TRUE(desde_json.has_value()) << desde_json.error();
  EXPECT_EQ(desde_json->sku.como_texto(), "A1");

  // Neither form: the older form's error is what is reported.
  auto ninguno = leer_producto_almacenado(bytes("{\"sku\":1}"));
  ASSERT_FALSE(ninguno.has_value());
  EXPECT_EQ(ninguno.error(), "invalid type: integer `1`, expected a string");
}

TEST(ProductoJson, ExampleOfTheFormatDocument) {
  auto p = leer(R"({"sku":"PAN-01","nombre":"Pan canilla","precio_usd":"0.50","impuesto_pct":"0",
 "stock":"120","capacidades":5,"sin_stock":false,
 "presentaciones":[{"nombre":"Bolsa","precio_usd":"2.75","unidades":6}]})");
  ASSERT_TRUE(p.has_value()) << p.error();
  // The flag given as false is omitted just as if it had been missing.
  EXPECT_EQ(serializar_productos({producto_dto_de(*p)}),
            R"([{"sku":"PAN-01","nombre":"Pan canilla","precioUsd":"0.50","impuestoPct":"0",)"
            R"("stock":"120","capacidades":5,"presentaciones":[{"nombre":"Bolsa",)"
            R"("precioUsd":"2.75","unidades":6}]}])");
  // An array that ends at the sixth element leaves the list of presentations empty.
  auto arreglo = leer(R"(["PAN-01","Pan canilla","0.50","0","120",5])");
  ASSERT_TRUE(arreglo.has_value()) << arreglo.error();
  EXPECT_TRUE(arreglo->presentaciones.empty());
}

// The braces make an empty vector; the listing must still be a JSON array, not empty text.
TEST(ProductoDto, EmptyListingIsAnEmptyArray) {
  EXPECT_EQ(serializar_productos({}), "[]");
}

}  // namespace
}  // namespace velmora
