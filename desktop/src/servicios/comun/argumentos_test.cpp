/*
 * Feeds small JSON texts to the argument readers and compares what comes back, either the exact
 * refusal text or the record read. The refusal table goes through a chain: a case's text is parsed
 * by `json`, handed to one reader by `refusal`, and the error text is compared with the expected
 * one. The later tests call the readers directly and check the values. The last test moves up a
 * level, to functions that take the whole arguments object, look up one key in it and tell an
 * absent argument from a refused one.
 */
#include "servicios/comun/argumentos.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmora {
namespace {

// A text that does not parse is reported here but does not stop the test: a default `JsonValor`
// goes on to the reader. When this expectation fails, a mismatch reported right after it for the
// same text is probably only its consequence.
JsonValor json(const std::string& texto) {
  auto v = leer_json(texto);
  EXPECT_TRUE(v.has_value()) << texto;
  return v.value_or(JsonValor());
}

// Runs one reader on `texto` and gives its refusal, or "" when it read.
template <class Lector>
std::string refusal(Lector leer, const std::string& texto) {
  // An empty result means the reader accepted the text. No case in the table expects an empty
  // error, so a text that is wrongly accepted shows up as a mismatch against "".
  auto r = leer(json(texto));
  return r ? std::string() : r.error();
}

// One row of the refusal table. `lector` is a `std::function` so that readers with different
// result types fit in one array, and `texto` owns its string because many rows build it by
// concatenation at run time. The two `const char*` members point at literals.
struct Caso {
  const char* nombre;
  std::function<std::string(const std::string&)> lector;
  std::string texto;
  const char* error;
};

// These wrappers hide each reader's own result type behind a plain text-to-text call, which is
// what `Caso::lector` can hold.
auto presentacion = [](const std::string& t) { return refusal(leer_presentacion_dto, t); };
auto producto = [](const std::string& t) { return refusal(leer_producto_input, t); };
auto item = [](const std::string& t) { return refusal(leer_item_venta, t); };
auto pago = [](const std::string& t) { return refusal(leer_pago_ticket, t); };
auto resolucion = [](const std::string& t) { return refusal(leer_resolucion_vuelto, t); };
auto backup = [](const std::string& t) { return refusal(leer_backup_ruta, t); };

// The members a product needs, without the enclosing braces, so that a case can append more
// members before closing the object. Keep "pesable":false last: two cases cut the text at the last
// `false` or at `,"pesable"` to replace or remove that member, and a member placed after it would
// be cut away too.
constexpr const char* kProductoMinimo =
    R"("sku":"A1","nombre":"Pan","precioUsd":"1.50","impuestoPct":"16","stockInicial":"10","pesable":false)";

TEST(LectoresArgumentos, RefuseWithTheReadersTexts) {
  // A `std::string` copy, since `"{" + p` and `substr` need one; a literal plus a `const char*`
  // would not compile.
  const std::string p = kProductoMinimo;
  // The numbers sit on the limits. 4294967296 is 2^32, one more than a u32 holds, while 4294967295
  // is accepted in the product test below. `1e3` is refused as floating point although it equals
  // 1000, and the message repeats it as written. Array lengths are judged per record: an item's
  // message names 3 elements yet two are enough, whereas a payment needs all 6 and a resolution
  // all 5, even when the elements left out could be null.
  const Caso casos[] = {
      // Wrong kind for the record itself.
      {"item string", item, R"("A1")",
       R"(invalid type: string "A1", expected struct ItemVentaDto)"},
      {"item null", item, "null", "invalid type: null, expected struct ItemVentaDto"},
      {"pago number", pago, "5", "invalid type: integer `5`, expected struct PagoTicketDto"},
      {"resolucion bool", resolucion, "true",
       "invalid type: boolean `true`, expected struct ResolucionVueltoDto"},
      {"producto float", producto, "1.5",
       "invalid type: floating point `1.5`, expected struct ProductoInput"},
      {"presentacion string", presentacion, R"("caja")",
       R"(invalid type: string "caja", expected struct PresentacionDto)"},
      {"backup array of number", backup, "[1]", "invalid type: integer `1`, expected a string"},
      {"backup string", backup, R"("/tmp/a.backup")",
       R"(invalid type: string "/tmp/a.backup", expected struct BackupRuta)"},
      {"backup ruta null", backup, R"({"ruta":null})", "invalid type: null, expected a string"},
      {"backup empty array", backup, "[]",
       "invalid length 0, expected struct BackupRuta with 1 element"},
      {"backup two elements", backup, R"(["a","b"])",
       "invalid length 2, expected fewer elements in array"},
      // Wrong kind for a member.
      {"cantidad number", item, R"({"sku":"A1","cantidad":2})",
       "invalid type: integer `2`, expected a string"},
      {"sku map", item, R"({"sku":{},"cantidad":"2"})", "invalid type: map, expected a string"},
      {"modo sequence", item, R"({"sku":"A","cantidad":"2","modo_venta":[]})",
       "invalid type: sequence, expected a string"},
      {"pesable text", producto, "{" + p.substr(0, p.rfind("false")) + R"("no"})",
       R"(invalid type: string "no", expected a boolean)"},
      {"perecedero null", producto, "{" + p + R"(,"perecedero":null})",
       "invalid type: null, expected a boolean"},
      {"unidadesPorCaja negative", producto, "{" + p + R"(,"unidadesPorCaja":-1})",
       "invalid type: integer `-1`, expected u32"},
      {"unidadesPorCaja fraction", producto, "{" + p + R"(,"unidadesPorCaja":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {"unidadesPorCaja too large", producto, "{" + p + R"(,"unidadesPorCaja":4294967296})",
       "invalid type: integer `4294967296`, expected u32"},
      {"presentaciones map", producto, "{" + p + R"(,"presentaciones":{}})",
       "invalid type: map, expected a sequence"},
      {"unidades too large", presentacion, R"({"nombre":"c","precioUsd":"1","unidades":1e3})",
       "invalid type: floating point `1e3`, expected u32"},
      {"text escaped in message", producto, "{" + p + R"(,"perecedero":"a\"b\n"})",
       R"(invalid type: string "a\"b\n", expected a boolean)"},
      // Missing members: the first in declaration order is named.
      {"missing cantidad", item, R"({"sku":"A1"})", "missing field `cantidad`"},
      {"missing sku", item, R"({"cantidad":"1","modoVenta":"x"})", "missing field `sku`"},
      {"missing pesable", producto, "{" + p.substr(0, p.rfind(",\"pesable\"")) + "}",
       "missing field `pesable`"},
      {"missing montoBs", pago, R"({"metodo":"EFECTIVO","montoUsd":"1"})",
       "missing field `montoBs`"},
      {"missing estado", resolucion, R"({"metodo":"x"})", "missing field `estado`"},
      {"missing unidades", presentacion, R"({"nombre":"c","precioUsd":"1"})",
       "missing field `unidades`"},
      {"missing ruta", backup, R"({"otra":"x"})", "missing field `ruta`"},
      // Duplicates, through the key and through its alias.
      {"duplicate sku", item, R"({"sku":"A","sku":"B","cantidad":"1"})", "duplicate field `sku`"},
      {"duplicate modoVenta", item, R"({"sku":"A","cantidad":"1","modoVenta":"a","modoVenta":"b"})",
       "duplicate field `modoVenta`"},
      {"alias after key", item, R"({"sku":"A","cantidad":"1","modoVenta":"a","modo_venta":"b"})",
       "duplicate field `modoVenta`"},
      {"key after alias", item, R"({"sku":"A","cantidad":"1","modo_venta":"a","modoVenta":"b"})",
       "duplicate field `modoVenta`"},
      {"alias twice", item, R"({"sku":"A","cantidad":"1","modo_venta":"a","modo_venta":"b"})",
       "duplicate field `modoVenta`"},
      {"duplicate referencia", pago,
       R"({"metodo":"m","montoUsd":"1","montoBs":"2","referencia":null,"referencia":"r"})",
       "duplicate field `referencia`"},
      {"duplicate in presentation", producto,
       "{" + p + R"(,"presentaciones":[{"nombre":"c","nombre":"d"}]})", "duplicate field `nombre`"},
      {"duplicate ruta", backup, R"({"ruta":"a","ruta":"b"})", "duplicate field `ruta`"},
      {"duplicate in product form", producto, "{" + p + R"(,"pesable":true})",
       "duplicate field `pesable`"},
      {"duplicate estado", resolucion, R"({"estado":"PAGADO","estado":"RETENIDO"})",
       "duplicate field `estado`"},
      {"resolucion member type", resolucion, R"({"estado":"PAGADO","montoBs":12.5})",
       "invalid type: floating point `12.5`, expected a string"},
      // A member read before a later duplicate is refused first.
      {"type error before duplicate", item, R"({"sku":1,"sku":"B"})",
       "invalid type: integer `1`, expected a string"},
      // Array form: lengths.
      {"item one element", item, R"(["A1"])",
       "invalid length 1, expected struct ItemVentaDto with 3 elements"},
      {"item four elements", item, R"(["A1","3",null,"x"])",
       "invalid length 4, expected fewer elements in array"},
      {"producto five elements", producto, R"(["A","P","1","16","10"])",
       "invalid length 5, expected struct ProductoInput with 17 elements"},
      {"producto eighteen elements", producto,
       R"(["A","P","1","16","10",true,false,null,null,null,null,null,null,null,null,null,null,1])",
       "invalid length 18, expected fewer elements in array"},
      {"pago five elements", pago, R"(["m","BS","1","2",null])",
       "invalid length 5, expected struct PagoTicketDto with 6 elements"},
      {"resolucion four elements", resolucion, R"(["PAGADO",null,null,null])",
       "invalid length 4, expected struct ResolucionVueltoDto with 5 elements"},
      {"presentacion two elements", presentacion, R"(["caja","1"])",
       "invalid length 2, expected struct PresentacionDto with 3 elements"},
      {"empty array", item, "[]", "invalid length 0, expected struct ItemVentaDto with 3 elements"},
      // An element of the wrong kind is refused before the length.
      {"array element type", item, R"([1])", "invalid type: integer `1`, expected a string"},
  };
  // The loop uses EXPECT, not ASSERT, so one run lists all the cases that differ.
  for (const Caso& c : casos) {
    // The whole message is compared, so a change to a type name, a quote or a backtick in the
    // readers' wording fails here.
    EXPECT_EQ(c.lector(c.texto), c.error) << c.nombre << ": " << c.texto;
  }
}

// Covers accepted items: the alias, the short array and the treatment of optional and unknown
// members.
TEST(LectoresArgumentos, ItemReadsAliasAndArrayForm) {
  // The unknown member `x` is skipped whatever its value holds, here an array with an object
  // inside.
  auto a = leer_item_venta(json(R"({"sku":"A1","cantidad":"2","modo_venta":"paquete","x":[{}]})"));
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(*a, (ItemVentaDto{"A1", "2", "paquete"}));
  // Two elements are enough because the third is optional and becomes `nullopt`; with one, the
  // table above expects "invalid length 1".
  auto b = leer_item_venta(json(R"(["A1","3"])"));
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(*b, (ItemVentaDto{"A1", "3", std::nullopt}));
  // Members may come in any order, and a null `modoVenta` reads like a missing one. Texts are kept
  // as they arrive: " a " is not trimmed and "0,5" is not checked as a number, so such checks
  // belong to whoever uses the record.
  auto c = leer_item_venta(json(R"({"cantidad":"0,5","modoVenta":null,"sku":" a "})"));
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(*c, (ItemVentaDto{" a ", "0,5", std::nullopt}));
}

// Covers the defaults of a product, its complete object form and its short array form.
TEST(LectoresArgumentos, ProductoDefaultsAndFullForm) {
  auto minimo = leer_producto_input(json(std::string("{") + kProductoMinimo + "}"));
  ASSERT_TRUE(minimo.has_value()) << minimo.error();
  // Fields not assigned here are expected at the defaults of `ProductoInput`. `pesable` is one of
  // them: the text says false, so the comparison also relies on false being its default.
  ProductoInput esperado;
  esperado.sku = "A1";
  esperado.nombre = "Pan";
  esperado.precio_usd = "1.50";
  esperado.impuesto_pct = "16";
  esperado.stock_inicial = "10";
  EXPECT_EQ(*minimo, esperado);

  // The required members come last here, to show that order does not matter. `presentaciones`
  // mixes both forms in one list: the first element is an object, the second an array.
  auto lleno = leer_producto_input(json(R"({
    "presentaciones":[{"nombre":"Caja","precioUsd":"10.00","unidades":12},["Bulto","40",48]],
    "nombrePaquete":"Caja","precioPaqueteUsd":"10","unidadesPorCaja":4294967295,"esCaja":true,
    "unidad":"kg","sinStock":false,"margenPct":"30","precioBrutoUsd":"1.1","categoriaId":null,
    "perecedero":true,"pesable":true,"stockInicial":"0","impuestoPct":"0","precioUsd":"2",
    "nombre":"Queso","sku":"Q"})"));
  ASSERT_TRUE(lleno.has_value()) << lleno.error();
  EXPECT_TRUE(lleno->pesable);
  EXPECT_TRUE(lleno->perecedero);
  // An explicit null reads as no category.
  EXPECT_EQ(lleno->categoria_id, std::nullopt);
  EXPECT_EQ(lleno->precio_bruto_usd, "1.1");
  // A false that was sent must not be lost: `sin_stock` compares equal to false only when it holds
  // that value.
  EXPECT_EQ(lleno->sin_stock, false);
  EXPECT_EQ(lleno->es_caja, true);
  // The largest u32, 2^32 - 1, must survive without wrapping or being refused.
  EXPECT_EQ(lleno->unidades_por_caja, 4294967295u);
  // Stops the test when the list is absent, because the next check dereferences it.
  ASSERT_TRUE(lleno->presentaciones.has_value());
  EXPECT_EQ(*lleno->presentaciones,
            (std::vector<PresentacionDto>{{"Caja", "10.00", 12}, {"Bulto", "40", 48}}));

  // Array form: the first six, the rest defaulted from any point on.
  auto seis = leer_producto_input(json(R"(["A1","Pan","1.50","16","10",false])"));
  ASSERT_TRUE(seis.has_value()) << seis.error();
  // The same expected record as the object form: the 11 elements missing from the 17 get the
  // defaults that missing members get.
  EXPECT_EQ(*seis, esperado);
}

// Covers payments in both forms and a resolution with most members missing.
TEST(LectoresArgumentos, PagoAndResolucion) {
  auto p = leer_pago_ticket(
      json(R"({"metodo":"PAGO MOVIL","moneda":null,"montoUsd":"1","montoBs":"36,5"})"));
  ASSERT_TRUE(p.has_value()) << p.error();
  // `moneda` was null and the last two members were missing, yet all three end as `nullopt`. The
  // comma in "36,5" stays.
  EXPECT_EQ(*p,
            (PagoTicketDto{"PAGO MOVIL", std::nullopt, "1", "36,5", std::nullopt, std::nullopt}));
  // The array form gives all six elements, so an absent value in the middle has to be written as
  // null to keep "ref" in sixth place.
  auto arr = leer_pago_ticket(json(R"(["EFECTIVO","USD","5","0",null,"ref"])"));
  ASSERT_TRUE(arr.has_value()) << arr.error();
  EXPECT_EQ(*arr, (PagoTicketDto{"EFECTIVO", "USD", "5", "0", std::nullopt, "ref"}));
  // `estado` accepts a word outside PAGADO and RETENIDO: this reader checks the kind of the value,
  // not its vocabulary.
  auto r = leer_resolucion_vuelto(json(R"({"estado":"cualquiera","tasa":"36.5"})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r,
            (ResolucionVueltoDto{"cualquiera", std::nullopt, std::nullopt, std::nullopt, "36.5"}));
}

// These functions receive the object holding all arguments of a command. A required argument and
// an optional one differ in what a missing key or a null gives, and the checks below fix both
// behaviours.
TEST(ArgumentosComando, ListsAndOptionalArguments) {
  auto items =
      deserializar_items_venta(json(R"({"items":[["A","1"],{"sku":"B","cantidad":"2"}]})"));
  ASSERT_TRUE(items.has_value()) << items.error().motivo;
  // Both element forms are accepted within one list.
  EXPECT_EQ(items->size(), 2u);

  // The first element that fails fails the argument.
  auto malo = deserializar_items_venta(json(R"({"items":[["A","1"],{"sku":"B"}]})"));
  ASSERT_FALSE(malo.has_value());
  // `false` in the first field means that the argument was there but was refused, with the reason
  // in the second.
  EXPECT_EQ(malo.error(), (ErrorArgumento{false, "missing field `cantidad`"}));
  EXPECT_EQ(deserializar_items_venta(json(R"({"items":{}})")).error().motivo,
            "invalid type: map, expected a sequence");
  EXPECT_EQ(deserializar_items_venta(json(R"({"items":null})")).error().motivo,
            "invalid type: null, expected a sequence");
  // The key is `item`, not `items`, so the argument counts as absent: the flag is true and the
  // reason stays empty.
  EXPECT_EQ(deserializar_items_venta(json(R"({"item":[]})")).error(), (ErrorArgumento{true, ""}));

  // "pagos": missing and null are absent, [] is an empty list.
  EXPECT_EQ(deserializar_pagos(json("{}")).value(), std::nullopt);
  EXPECT_EQ(deserializar_pagos(json(R"({"pagos":null})")).value(), std::nullopt);
  // The outer `expected` succeeded and its optional is engaged with an empty vector, so a caller
  // can tell "no payments listed" from "no list sent".
  EXPECT_EQ(deserializar_pagos(json(R"({"pagos":[]})")).value(),
            std::optional<std::vector<PagoTicketDto>>(std::vector<PagoTicketDto>{}));
  EXPECT_EQ(deserializar_pagos(json(R"({"pagos":"x"})")).error().motivo,
            R"(invalid type: string "x", expected a sequence)");

  EXPECT_EQ(deserializar_resolucion_vuelto(json("{}")).value(), std::nullopt);
  EXPECT_EQ(deserializar_resolucion_vuelto(json(R"({"resolucionVuelto":null})")).value(),
            std::nullopt);
  // `value()` yields the optional resolution and `->` then reaches into it.
  EXPECT_EQ(deserializar_resolucion_vuelto(json(R"({"resolucionVuelto":{"estado":"RETENIDO"}})"))
                .value()
                ->estado,
            "RETENIDO");

  EXPECT_TRUE(deserializar_producto_input(json("{}")).error().ausente);
  // For this required argument null is not the same as missing: it reaches the record reader and
  // is refused as a wrong kind.
  EXPECT_EQ(deserializar_producto_input(json(R"({"input":null})")).error().motivo,
            "invalid type: null, expected struct ProductoInput");
  EXPECT_EQ(deserializar_backup_ruta(json(R"({"payload":{"ruta":"/tmp/a.backup"}})"))->ruta,
            "/tmp/a.backup");
  EXPECT_TRUE(deserializar_backup_ruta(json("{}")).error().ausente);
  // Comparing an `expected` with a plain record is true only when it holds a value, so success
  // needs no separate check. Unknown members beside `ruta` are ignored.
  EXPECT_EQ(
      deserializar_backup_ruta(json(R"({"payload":{"otro":[1],"ruta":"r.backup","x":null}})")),
      (BackupRuta{"r.backup"}));
  // The array form of a record with a single member.
  EXPECT_EQ(deserializar_backup_ruta(json(R"({"payload":["r.backup"]})")),
            (BackupRuta{"r.backup"}));
}

}  // namespace
}  // namespace velmora
