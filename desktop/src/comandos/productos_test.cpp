/*
 * Runs the four product commands in a `prueba::Comandos` environment and compares their JSON
 * answers with the expected text. `entrada` builds the argument that creation and update share,
 * the fixture sets up a business before each of its tests, and `listado` and `skus` read the
 * outcome back through `listar_productos`. Tests that need a different business, or none, build
 * their own environment. Where a refusal must leave no trace or the stored key matters, the store
 * itself is dumped with `volcar_todo` or `volcar`, and records in other forms are put there
 * directly with `poner`.
 */
#include "comandos/productos.hpp"

#include <gtest/gtest.h>

#include <string>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/montos.hpp"

namespace velmora {
namespace {

// The "input" argument: a unit product "Harina" at 2.50 with 16 % tax and 10
// in stock; the members of `extra` (JSON object members, without braces) are
// added or take the place of those defaults.
std::string entrada(std::string_view sku, std::string_view extra = "") {
  // The values are raw JSON, quotes included, because they are pasted in as they stand.
  // `perecedero` has no default, so a product is perishable only when `extra` says so.
  const std::pair<std::string_view, std::string_view> defectos[] = {
      {"nombre", R"("Harina")"},    {"precioUsd", R"("2.50")"},  {"impuestoPct", R"("16")"},
      {"stockInicial", R"("10")"}, {"pesable", "false"},
  };
  // Parsing `extra` shows which defaults it replaces: with "precioUsd":"3" the default 2.50 is
  // skipped and the other four members are added. `extra` must hold valid JSON members; an empty
  // one gives "{}", which replaces nothing.
  const auto propios = leer_json("{" + std::string(extra) + "}");
  std::string texto = R"({"input":{"sku":")" + std::string(sku) + '"';
  if (!extra.empty()) texto += "," + std::string(extra);
  for (const auto& [clave, valor] : defectos) {
    if (propios->buscar(clave) == nullptr) {
      texto += ",\"" + std::string(clave) + "\":" + std::string(valor);
    }
  }
  return texto + "}}";
}

// GoogleTest builds a new fixture object for each test, so tests can reuse a SKU such as P1
// without meeting each other's products.
class Productos : public ::testing::Test {
 protected:
  // With `rubros` 2 both weighable and perishable products are accepted, as the capability table
  // further down shows.
  explicit Productos(std::uint16_t rubros = 2) { prueba::poner_negocio(*c.estado, "Bodega", rubros); }

  // The listed product `sku`, or null when it is not listed.
  JsonValor listado(std::string_view sku) {
    auto lista = leer_json(c.ok("listar_productos"));
    for (const JsonValor& p : lista->elementos()) {
      if (p.buscar("sku")->como_texto() == sku) return p;
    }
    // Callers recognise absence by `es_nulo()`; tests that read a member straight away rely on the
    // product being listed.
    return JsonValor();
  }

  // Each SKU is followed by a space, so A-1 and C-1 give "A-1 C-1 " and an empty catalogue gives
  // "". One comparison then covers both contents and order.
  std::string skus() {
    std::string texto;
    auto lista = leer_json(c.ok("listar_productos"));
    for (const JsonValor& p : lista->elementos()) texto += p.buscar("sku")->como_texto() + " ";
    return texto;
  }

  prueba::Comandos c;
};

TEST_F(Productos, SkusAreTrimmedAndUpperCasedOnEveryCommand) {
  EXPECT_EQ(c.ok("crear_producto", entrada(" ab-1 ")), "null");
  constexpr std::string_view kDuplicado =
      R"j({"message":"violacion de negocio: sku duplicado en el catalogo: AB-1","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j";
  EXPECT_EQ(c.error("crear_producto", entrada("AB-1")), kDuplicado);
  EXPECT_EQ(c.error("crear_producto", entrada("ab-1")), kDuplicado);
  EXPECT_EQ(skus(), "AB-1 ");

  // The blanks and lower case go out as written, so the update finds the record only if it
  // normalises the SKU as creation did.
  EXPECT_EQ(c.ok("actualizar_producto", entrada("  ab-1", R"("nombre":"Harina PAN")")), "null");
  EXPECT_EQ(listado("AB-1").buscar("nombre")->como_texto(), "Harina PAN");
  EXPECT_EQ(c.ok("eliminar_producto", R"({"sku":" ab-1 "})"), "null");
  EXPECT_EQ(skus(), "");
  // Deleting what is not there, and creating a deleted SKU again, are fine.
  EXPECT_EQ(c.ok("eliminar_producto", R"({"sku":"AB-1"})"), "null");
  // Succeeds only if the deletion really removed the key; one left behind would be answered as a
  // duplicate.
  EXPECT_EQ(c.ok("crear_producto", entrada("AB-1")), "null");
}

TEST_F(Productos, TheSkuLimitCountsTheBytesAfterUpperCasing) {
  std::string ss16, ss17;
  // Each ß takes two bytes in UTF-8 and upper-cases to "SS", also two bytes. Sixteen make 32 bytes
  // and just fit; seventeen make 34 and are refused, although they are only 17 characters before
  // the mapping.
  for (int i = 0; i < 16; ++i) ss16 += "ß";
  ss17 = ss16 + "ß";
  EXPECT_EQ(c.ok("crear_producto", entrada(ss16)), "null");
  EXPECT_FALSE(listado(std::string(32, 'S')).es_nulo());
  const std::string kInvalido =
      R"({"message":"SKU invalido","diagnosis":"SKU invalido: longitud 1-32"})";
  EXPECT_EQ(c.error("crear_producto", entrada(ss17)), kInvalido);
  EXPECT_EQ(c.error("crear_producto", entrada(std::string(33, 'A'))), kInvalido);
  EXPECT_EQ(c.error("crear_producto", entrada("   ")), kInvalido);
  EXPECT_EQ(c.ok("crear_producto", entrada(std::string(32, 'A'))), "null");
}

TEST_F(Productos, CreationChecksItsAmountsAndStoresThemAsWritten) {
  struct Caso {
    std::string extra;
    std::string error;  // empty: created
  };
  const std::string kInvalidos =
      R"({"message":"datos de producto invalidos","diagnosis":"SKU y nombre obligatorios; precio mayor a cero; stock no negativo"})";
  // The refused cases come first and share the SKU P1 with the accepted one, which would be
  // answered as a duplicate if a refusal had stored anything.
  const Caso casos[] = {
      {R"("precioUsd":"0")", kInvalidos},
      {R"("stockInicial":"-1")", kInvalidos},
      {R"("precioUsd":"abc")",
       R"({"message":"monto invalido: abc","diagnosis":"Se esperaba un numero decimal"})"},
      {R"("nombre":"  ")",
       R"({"message":"nombre invalido","diagnosis":"Nombre invalido: longitud 1-128"})"},
      {R"("precioUsd":"1,5","stockInicial":"0","impuestoPct":"0")", ""},
  };
  for (const Caso& caso : casos) {
    Respuesta r = c.llamar("crear_producto", entrada("P1", caso.extra));
    if (caso.error.empty()) {
      EXPECT_EQ(r, (Respuesta{true, "null"})) << caso.extra;
    } else {
      EXPECT_EQ(r, (Respuesta{false, caso.error})) << caso.extra;
    }
  }
  // The comma in "1,5" is read as the decimal mark, so the price comes back as "1.5". Zero tax and
  // zero stock are accepted, unlike a zero price.
  EXPECT_EQ(c.ok("listar_productos"),
            R"([{"sku":"P1","nombre":"Harina","precioUsd":"1.5","impuestoPct":"0","stock":"0","capacidades":1}])");
}

TEST_F(Productos, FiguresAndTextsNoShopMeansAreRefusedOnCreationAndUpdate) {
  EXPECT_EQ(c.ok("crear_producto", entrada("P1")), "null");
  // P1 gives the updates a record to work on and is part of the dump, so the final comparison
  // notices both a stray P2 and a changed P1.
  const auto antes = c.entorno.volcar_todo();
  const std::string largo(201, 'x');
  const auto error = [](std::string_view mensaje, std::string_view diagnostico) {
    return serializar_uierror(UIError(mensaje, diagnostico));
  };
  // Both commands may refuse one figure in different words: for the price "1e13" creation says
  // "monto invalido: 1e13" and the update "precioUsd invalido: 1e13". Such rows fill
  // `error_al_actualizar`.
  struct Caso {
    std::string extra;
    std::string error;
    bool tambien_al_actualizar;  // the update reads the member too
    std::string error_al_actualizar = "";  // empty: the same as on creation
  };
  // Builds the refusal of a figure that reads as a number but lies outside its own field's range,
  // such as "impuestoPct fuera de rango: 100.01".
  const auto fuera = [&](std::string_view clave, std::string_view texto,
                         std::string_view diagnostico) {
    return error(std::string(clave) + " fuera de rango: " + std::string(texto), diagnostico);
  };
  const std::string kPaquete = "El precio del paquete debe estar entre 0 y 1000000000000";
  const std::string kImpuesto = "El impuesto debe estar entre 0 y 100";
  const std::string kMargen = "El margen debe estar entre -100 y 1000000";
  // The rows tell two layers of checks apart: an `impuestoPct` of "1e13" stops at the general
  // bound on amounts, while "1e12" passes it and stops at the field's own 0 to 100. `stockInicial`
  // has a lower bound than prices, and the update checks it too, although it leaves the stock
  // alone.
  const Caso casos[] = {
      {R"("precioUsd":"1e13")", error("monto invalido: 1e13", kDiagnosticoMontoMaximo), true,
       error("precioUsd invalido: 1e13", kDiagnosticoMontoMaximo)},
      {R"("impuestoPct":"1e13")", error("monto invalido: 1e13", kDiagnosticoMontoMaximo), true,
       error("impuestoPct invalido: 1e13", kDiagnosticoMontoMaximo)},
      // The optional figures: a number beyond the bound, or a text that is
      // no number, is refused naming the field, never dropped.
      {R"("precioBrutoUsd":"2e12")", error("precioBrutoUsd invalido: 2e12", kDiagnosticoMontoMaximo),
       true},
      {R"("margenPct":"2e12")", error("margenPct invalido: 2e12", kDiagnosticoMontoMaximo), true},
      {R"("precioPaqueteUsd":"2e12")",
       error("precioPaqueteUsd invalido: 2e12", kDiagnosticoMontoMaximo), true},
      {R"("presentaciones":[{"nombre":"Caja","precioUsd":"2e12","unidades":2}])",
       error("presentaciones[].precioUsd invalido: 2e12", kDiagnosticoMontoMaximo), true},
      {R"("precioBrutoUsd":"NaN")",
       error("precioBrutoUsd invalido: NaN", "Se esperaba un numero decimal"), true},
      {R"("presentaciones":[{"nombre":"Caja","precioUsd":"?","unidades":2}])",
       error("presentaciones[].precioUsd invalido: ?", "Se esperaba un numero decimal"), true},
      {R"("stockInicial":"2000000000")",
       error("monto invalido: 2000000000", kDiagnosticoCantidadMaxima), true},
      {R"("stockInicial":"NaN")", error("monto invalido: NaN", "Se esperaba un numero decimal"),
       true},
      // Figures a shop cannot mean.
      {R"("precioUsd":"NaN")", error("monto invalido: NaN", "Se esperaba un numero decimal"), true,
       error("precioUsd invalido: NaN", "Se esperaba un numero decimal")},
      {R"("precioUsd":"-1")", error("datos de producto invalidos",
                                    "SKU y nombre obligatorios; precio mayor a cero; stock no negativo"),
       true, fuera("precioUsd", "-1", "El precio debe ser mayor que 0 y hasta 1000000000000")},
      {R"("precioUsd":"0")", error("datos de producto invalidos",
                                   "SKU y nombre obligatorios; precio mayor a cero; stock no negativo"),
       true, fuera("precioUsd", "0", "El precio debe ser mayor que 0 y hasta 1000000000000")},
      {R"("precioPaqueteUsd":"-1000000000000")", fuera("precioPaqueteUsd", "-1000000000000", kPaquete),
       true},
      {R"("presentaciones":[{"nombre":"Caja","precioUsd":"-0.01","unidades":2}])",
       fuera("presentaciones[].precioUsd", "-0.01",
             "El precio de la presentacion debe estar entre 0 y 1000000000000"),
       true},
      {R"("precioBrutoUsd":"-5")",
       fuera("precioBrutoUsd", "-5", "El costo debe estar entre 0 y 1000000000000"), true},
      {R"("impuestoPct":"-100")", fuera("impuestoPct", "-100", kImpuesto), true},
      {R"("impuestoPct":"100.01")", fuera("impuestoPct", "100.01", kImpuesto), true},
      {R"("impuestoPct":"1e12")", fuera("impuestoPct", "1e12", kImpuesto), true},
      {R"("margenPct":"-1e12")", fuera("margenPct", "-1e12", kMargen), true},
      {R"("margenPct":"-100.5")", fuera("margenPct", "-100.5", kMargen), true},
      {R"("margenPct":"1000001")", fuera("margenPct", "1000001", kMargen), true},
      {R"("esCaja":true,"unidadesPorCaja":1000001)",
       fuera("unidadesPorCaja", "1000001", "Una caja admite hasta 1000000"), true},
      {R"("presentaciones":[{"nombre":"Caja","precioUsd":"1","unidades":1000001}])",
       fuera("presentaciones[].unidades", "1000001", "Una presentacion admite hasta 1000000"), true},
      // A refusal quotes at most 64 characters of what it refuses.
      {R"("precioBrutoUsd":")" + std::string(100, '9') + "x\"",
       error("precioBrutoUsd invalido: " + std::string(64, '9') + "\u2026",
             "Se esperaba un numero decimal"),
       true},
      {R"("nombre":"\u202Eanirah")",
       error("nombre invalido", "El nombre no puede tener caracteres invisibles de formato"), true},
      {R"("nombre":"Har\uFEFFina")",
       error("nombre invalido", "El nombre no puede tener caracteres invisibles de formato"), true},
      {R"("nombrePaquete":"\u2029")",
       error("texto invalido", "El nombre del paquete no puede tener caracteres invisibles de formato"),
       true},
      {R"("nombrePaquete":"   ")", error("texto invalido", "El nombre del paquete no puede estar en blanco"),
       true},
      {R"("unidad":"kg\u0000")", error("texto invalido", "La unidad no puede tener caracteres de control"),
       true},
      {R"("nombre":"Har\u0000ina")",
       error("nombre invalido", "El nombre no puede tener caracteres de control"), true},
      {R"("nombrePaquete":"Bulto\nx20")",
       error("texto invalido", "El nombre del paquete no puede tener caracteres de control"), true},
      {R"("nombrePaquete":")" + largo + "\"",
       error("texto demasiado largo", "El nombre del paquete admite hasta 200 caracteres"), true},
      {R"("presentaciones":[{"nombre":"\u0007","precioUsd":"1","unidades":2}])",
       error("texto invalido", "El nombre de la presentacion no puede tener caracteres de control"),
       true},
      {R"("unidad":")" + largo + "\"",
       error("texto demasiado largo", "La unidad admite hasta 200 caracteres"), true},
      {R"("categoriaId":")" + largo + "\"",
       error("texto demasiado largo", "La categoria admite hasta 200 caracteres"), true},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(c.error("crear_producto", entrada("P2", caso.extra)), caso.error) << caso.extra;
    // The update goes to the existing P1 and, unless the row mentions "nombre" itself, carries the
    // valid name "Otro" as well. Applying members one by one and storing them before the bad one
    // is found would leave that name in the dump. The search also matches a "nombre" inside
    // `presentaciones`; those rows go with the default "Harina".
    if (caso.tambien_al_actualizar) {
      // The name sent with it is not applied either.
      EXPECT_EQ(c.error("actualizar_producto",
                        entrada("P1", caso.extra.find("\"nombre\"") == std::string::npos
                                          ? caso.extra + R"(,"nombre":"Otro")"
                                          : caso.extra)),
                caso.error_al_actualizar.empty() ? caso.error : caso.error_al_actualizar)
          << caso.extra;
    }
  }
  const std::string kSkuInvalido =
      error("SKU invalido", "El SKU no puede tener caracteres de control");
  // The doubled backslashes leave the escapes to the JSON reader, which turns them into real
  // control characters. They stand between two letters, where trimming does not reach them.
  for (const char* sku : {"A\\u0000B", "A\\nB", "A\\tB", "A\\u007fB"}) {
    EXPECT_EQ(c.error("crear_producto", entrada(sku)), kSkuInvalido) << sku;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Productos, BlankOptionalMembersAndPresentationsAreLeftOut) {
  EXPECT_EQ(c.ok("crear_producto",
                 entrada("P1", R"("categoriaId":"","precioBrutoUsd":" ","margenPct":"30","esCaja":true,"unidadesPorCaja":0,)"
                               R"("presentaciones":[{"nombre":"Caja","precioUsd":"25","unidades":0},{"nombre":"Sin precio","precioUsd":"","unidades":6}])")),
            "null");
  // The blank cost is dropped, while the empty category is kept as "" and `unidadesPorCaja` stays
  // 0. Inside `presentaciones`, zero `unidades` become 1 and the entry with a blank price is left
  // out whole.
  EXPECT_EQ(c.ok("listar_productos"),
            R"([{"sku":"P1","nombre":"Harina","precioUsd":"2.50","impuestoPct":"16","stock":"10","capacidades":1,)"
            R"("categoriaId":"","margenPct":"30","esCaja":true,"unidadesPorCaja":0,)"
            R"("presentaciones":[{"nombre":"Caja","precioUsd":"25","unidades":1}]}])");
}

TEST(ProductosCapacidades, TheBusinessMustHaveWhatAProductAsksFor) {
  struct Caso {
    std::uint16_t rubros;
    std::string extra;
    std::string respuesta;  // "null" or the bits of the refusal
  };
  // A plain product asks for bit 1, weighable adds 2 and perishable adds 4, so the refusals show
  // 1+2 = 0b00000011 and 1+4 = 0b00000101. When both are asked for, the refusal still shows
  // 0b00000011 and not 0b00000111.
  const Caso casos[] = {
      {4, R"("pesable":true)", "0b00000011"},
      {4, R"("perecedero":true)", "0b00000101"},
      {4, R"("pesable":true,"perecedero":true)", "0b00000011"},
      {2, R"("pesable":true)", "null"},
      {2, R"("perecedero":true)", "null"},
      {2, R"("pesable":true,"perecedero":true)", "null"},
  };
  for (const Caso& caso : casos) {
    // Each case needs its own environment: the business differs, and P1 would already exist after
    // the first accepted case.
    prueba::Comandos c;
    prueba::poner_negocio(*c.estado, "Bodega", caso.rubros);
    Respuesta r = c.llamar("crear_producto", entrada("P1", caso.extra));
    if (caso.respuesta == "null") {
      EXPECT_EQ(r, (Respuesta{true, "null"})) << caso.extra;
    } else {
      EXPECT_EQ(r, (Respuesta{false, R"({"message":"capacidad no activa en la configuracion del negocio: bits solicitados )" +
                                         caso.respuesta + R"(","diagnosis":"Regla de negocio violada"})"}))
          << caso.rubros << " " << caso.extra;
    }
  }
  // With every capability, the stored sets are 3, 5 and 7.
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado, "Bodega", 2);
  c.ok("crear_producto", entrada("P3", R"("pesable":true)"));
  c.ok("crear_producto", entrada("P5", R"("perecedero":true)"));
  c.ok("crear_producto", entrada("P7", R"("pesable":true,"perecedero":true)"));
  auto lista = leer_json(c.ok("listar_productos"));
  std::string capacidades;
  // The SKUs carry the expected sets as digits and list in key order, so the joined text reads
  // "357".
  for (const JsonValor& p : lista->elementos()) capacidades += p.buscar("capacidades")->como_texto();
  EXPECT_EQ(capacidades, "357");
}

TEST_F(Productos, TheListingGoesByTheBytesOfTheSkus) {
  // Bytes are compared from the left: B-1 precedes the longer B-10, and B-10 precedes B-2 because
  // '1' is below '2'. Numeric order would put B-2 before B-10.
  for (const char* sku : {"B-2", "B-10", "A-2", "B-1"}) c.ok("crear_producto", entrada(sku));
  EXPECT_EQ(skus(), "A-2 B-1 B-10 B-2 ");
}

TEST_F(Productos, AnUnreadableValueIsLeftOutOfTheListing) {
  c.ok("crear_producto", entrada("A-1"));
  c.ok("crear_producto", entrada("C-1"));
  // The key falls between A-1 and C-1, so the listing has to carry on past the unreadable value to
  // reach C-1.
  prueba::detalle_negocio::poner(*c.estado, Arbol::Productos, "B-1", Bytes{0xff, 0x00, 0x13});
  EXPECT_EQ(skus(), "A-1 C-1 ");
  // The update cannot pass over the value as the listing does, since it merges into the stored
  // record; it answers the read failure.
  EXPECT_TRUE(c.error("actualizar_producto", entrada("B-1"))
                  .starts_with(R"({"message":"error deserializacion",)"));
}

TEST_F(Productos, AnUpdateMergesWhatThePageSentAndKeepsTheRest) {
  c.ok("crear_producto",
       entrada("P1", R"("perecedero":true,"categoriaId":"cat-1","precioBrutoUsd":"1.80",)"
                     R"("presentaciones":[{"nombre":"Caja","precioUsd":"25","unidades":12}])"));
  // A blank name, a blank price and another stock change nothing; no
  // "perecedero" clears bit 4; "categoriaId" is trimmed.
  c.ok("actualizar_producto",
       entrada("P1", R"("nombre":" ","precioUsd":"","stockInicial":"99","categoriaId":" cat-2 ")"));
  // Created as perishable, the product had the set 1+4 = 5, which the update takes down to 1.
  // `precioBrutoUsd` and `presentaciones` were not sent at all and so stay, in contrast to the
  // empty ones sent next.
  JsonValor p = listado("P1");
  EXPECT_EQ(p.buscar("nombre")->como_texto(), "Harina");
  EXPECT_EQ(p.buscar("precioUsd")->como_texto(), "2.50");
  EXPECT_EQ(p.buscar("stock")->como_texto(), "10");
  EXPECT_EQ(p.buscar("capacidades")->como_texto(), "1");
  EXPECT_EQ(p.buscar("categoriaId")->como_texto(), "cat-2");
  EXPECT_EQ(p.buscar("precioBrutoUsd")->como_texto(), "1.80");
  EXPECT_NE(p.buscar("presentaciones"), nullptr);

  // An empty cost clears it, blanks clear the category, [] removes the
  // presentations, a price that parses replaces the old one.
  c.ok("actualizar_producto",
       entrada("P1", R"("precioUsd":"3","precioBrutoUsd":"","categoriaId":"  ","presentaciones":[])"));
  // Cleared members are missing from the listing, not shown empty; this includes the category,
  // which creation with "" does list.
  EXPECT_EQ(c.ok("listar_productos"),
            R"([{"sku":"P1","nombre":"Harina","precioUsd":"3","impuestoPct":"16","stock":"10","capacidades":1}])");

  EXPECT_EQ(c.error("actualizar_producto", entrada("P9")),
            R"({"message":"producto inexistente","diagnosis":"El SKU indicado no existe"})");
}

TEST(ProductosPerecederos, AnUpdateCannotMakeAProductPerishableWithoutBatches) {
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado, "Bodega", 1);
  c.ok("crear_producto", entrada("P1"));
  // The refusal shows the perishable bit alone, 0b00000100, where creation reports the whole set
  // 0b00000101.
  EXPECT_EQ(c.error("actualizar_producto", entrada("P1", R"("perecedero":true)")),
            R"({"message":"capacidad no activa en la configuracion del negocio: bits solicitados 0b00000100","diagnosis":"Regla de negocio violada"})");
}

TEST_F(Productos, AProductOfTheOlderFormIsRewrittenUnderItsOwnKey) {
  // Its inner code differs from the key it is stored under.
  prueba::detalle_negocio::poner(
      *c.estado, Arbol::Productos, "OLD-1",
      Bytes(std::string_view(R"({"sku":"OTRO","nombre":"Viejo","precio_usd":"1.00","impuesto_pct":"0","stock":"4","capacidades":1})")
                .begin(),
            std::string_view(R"({"sku":"OTRO","nombre":"Viejo","precio_usd":"1.00","impuesto_pct":"0","stock":"4","capacidades":1})")
                .end()));
  // The listing shows the SKU held in the record, so the product stored under OLD-1 appears as
  // OTRO; the update below must be sent the key instead.
  const std::string antes = skus();
  ASSERT_EQ(antes, "OTRO ") << "the older form should list";
  EXPECT_EQ(c.ok("actualizar_producto", entrada("OLD-1", R"("nombre":"Nuevo")")), "null");
  const auto arbol = c.entorno.volcar(Arbol::Productos);
  // Writing under the inner SKU would have added a second key, OTRO, and left the old record in
  // place.
  ASSERT_EQ(arbol.size(), 1u);
  EXPECT_EQ(listado("OTRO").buscar("nombre")->como_texto(), "Nuevo");
}

TEST(ProductosSinNegocio, EveryCommandRunsTheGuard) {
  prueba::Comandos c;
  constexpr std::string_view kSinNegocio =
      R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})";
  // The guard's answer must win over what these calls would otherwise get: with no P1 stored, the
  // update would say "producto inexistente" and the deletion would succeed.
  EXPECT_EQ(c.error("crear_producto", entrada("P1")), kSinNegocio);
  EXPECT_EQ(c.error("listar_productos"), kSinNegocio);
  EXPECT_EQ(c.error("actualizar_producto", entrada("P1")), kSinNegocio);
  EXPECT_EQ(c.error("eliminar_producto", R"({"sku":"P1"})"), kSinNegocio);
}

}  // namespace
}  // namespace velmora
