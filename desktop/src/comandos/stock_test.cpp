/*
 * Calls the stock, batch and stock traffic light commands by name with JSON arguments, and
 * compares their answers and what they leave in the store. The Stock fixture seeds a business with
 * two products under a fixed clock; Devoluciones adds what sales and accounts are run with. To
 * show that a refused call writes nothing, a test dumps the whole store, makes the call, and
 * compares a second dump with the first. Calls within one test build on each other, so an expected
 * stock depends on the accepted calls before it, and reordering them changes the numbers.
 */
#include "comandos/stock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/jornada.hpp"
#include "models/movimiento_stock.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/montos.hpp"
#include "json/ui_error.hpp"
#include "tasa_bcv/cambio_tasa.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kAhora = 1'700'000'000;

// The rule goes into the JSON without escaping, so it must hold no quotes or backslashes. The raw
// strings need the j delimiter because the diagnosis contains a parenthesis followed by a quote,
// which would end a plain raw string early.
std::string violacion(std::string_view regla) {
  return R"j({"message":"violacion de negocio: )j" + std::string(regla) +
         R"j(","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j";
}

// GoogleTest builds a new fixture object for each test, so every test starts from the seeded
// stocks: PAN at 10 and QUESO at 4.
class Stock : public ::testing::Test {
 protected:
  // The subclass passes other rubros through this parameter. PAN carries the perishable
  // capability, which the batch tests rely on, while QUESO is seeded without naming capabilities.
  explicit Stock(std::uint16_t rubros = 2) {
    prueba::poner_negocio(*c.estado, "Panaderia", rubros);
    prueba::poner_producto(*c.estado, prueba::producto("PAN", "10", kCapacidadUnidad | kCapacidadPerecedero));
    prueba::poner_producto(*c.estado, prueba::producto("QUESO", "4"));
  }

  // Reads the stock back through the product listing, as a caller of the commands would see it,
  // and not from the stored record. An unknown sku gives "(none)", so a comparison fails with a
  // readable value.
  std::string stock(std::string_view sku) {
    auto lista = leer_json(c.ok("listar_productos"));
    for (const JsonValor& p : lista->elementos()) {
      if (p.buscar("sku")->como_texto() == sku) return p.buscar("stock")->como_texto();
    }
    return "(none)";
  }

  // The ledger in key order: by second, then by the random id, so movements
  // of one second are looked up by what they are, not by position.
  std::vector<MovimientoStock> movimientos() {
    std::vector<MovimientoStock> lista;
    for (const auto& [clave, valor] : c.entorno.volcar(Arbol::Movimientos)) {
      lista.push_back(*decodificar_movimiento(valor));
    }
    return lista;
  }

  // The quantity is compared as text, sign included: a reduction of 12.5 is found as "-12.5" and
  // not as "12.5". Each comparison yields a bool, which adds 0 or 1 to the count.
  std::size_t de_tipo(TipoMovimiento tipo, std::string_view cantidad) {
    std::size_t n = 0;
    for (const MovimientoStock& m : movimientos()) n += m.tipo == tipo && m.cantidad.texto() == cantidad;
    return n;
  }

  // Creates a batch through the command and answers its id, which shrinkage calls then name. The
  // default expiry is one day after the fixed clock, so it counts as future. A refusal is reported
  // with the answer's JSON, but does not stop the test by itself.
  std::string lote(std::string_view sku, std::string_view cantidad, std::int64_t caduce = kAhora + 86400) {
    Respuesta r = c.llamar("crear_lote", R"({"sku":")" + std::string(sku) + R"(","cantidad":")" +
                                             std::string(cantidad) + R"(","caduceUnix":)" +
                                             std::to_string(caduce) + "}");
    EXPECT_TRUE(r.exito) << r.json;
    return leer_json(r.json)->como_texto();
  }

  // Declared before c, so it is built first and destroyed last. It is not handed to c, yet the
  // ledger keys and the baking time of a batch come out as kAhora, so the clock has to be in place
  // before commands run.
  RelojFijo reloj{kAhora};
  prueba::Comandos c;
};

TEST_F(Stock, PurchaseAndReductionAnswerTheNewStockAndWriteOneMovement) {
  // The sku is trimmed and upper-cased and the comma is read as a decimal point, so " pan " with
  // "2,5" makes 10 + 2.5 = 12.5. The ledger checks below expect the normalised forms, PAN and 2.5.
  EXPECT_EQ(c.ok("compra_stock", R"({"sku":" pan ","cantidad":"2,5"})"), R"("12.5")");
  auto ledger = movimientos();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].tipo, TipoMovimiento::Compra);
  EXPECT_EQ(ledger[0].cantidad.texto(), "2.5");
  EXPECT_EQ(ledger[0].sku, "PAN");
  EXPECT_FALSE(ledger[0].referencia.has_value());
  // The ledger is in time order: its key begins with the second, big-endian.
  const Bytes clave = c.entorno.volcar(Arbol::Movimientos)[0].first;
  // 0x6553f100 is 1700000000, the fixed clock's second. Written as eight bytes with the highest
  // first, byte order and time order agree.
  EXPECT_EQ(Bytes(clave.begin(), clave.begin() + 8),
            (Bytes{0, 0, 0, 0, 0x65, 0x53, 0xf1, 0x00}));

  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(c.error("reducir_stock", R"({"sku":"PAN","cantidad":"13"})"),
            violacion("stock insuficiente: disponible 12.5, solicitado 13"));
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // Taking out exactly what is left is allowed. The answer keeps the scale of the operands: 12.5 -
  // 12.5 gives "0.0", where 4 - 4 gives "0" in a later test.
  EXPECT_EQ(c.ok("reducir_stock", R"({"sku":"PAN","cantidad":"12.5"})"), R"("0.0")");
  EXPECT_EQ(de_tipo(TipoMovimiento::Ajuste, "-12.5"), 1u);
}

TEST_F(Stock, QuantitiesAndProductsAreCheckedBeforeAnyWrite) {
  const auto antes = c.entorno.volcar_todo();
  // Zero and negative quantities share one error, text that is no number has its own, and the last
  // case has a valid quantity so that the missing product is what gets refused. Each case runs
  // against three commands, which must answer with identical text.
  const std::pair<std::string, std::string> casos[] = {
      {R"({"sku":"PAN","cantidad":"0"})",
       R"({"message":"cantidad invalida","diagnosis":"Debe ser mayor a cero"})"},
      {R"({"sku":"PAN","cantidad":"-1"})",
       R"({"message":"cantidad invalida","diagnosis":"Debe ser mayor a cero"})"},
      {R"({"sku":"PAN","cantidad":"dos"})",
       R"({"message":"monto invalido: dos","diagnosis":"Se esperaba un numero decimal"})"},
      {R"({"sku":"NADA","cantidad":"1"})", violacion("producto inexistente en el catalogo")},
  };
  for (const char* comando : {"compra_stock", "reducir_stock", "registrar_merma"}) {
    for (const auto& [argumentos, error] : casos) {
      EXPECT_EQ(c.error(comando, argumentos), error) << comando << " " << argumentos;
    }
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Stock, QuantitiesBeyondAnyShopAreRefusedBeforeAnyWrite) {
  const auto antes = c.entorno.volcar_todo();
  // The message repeats the quantity as it was typed, so 1e28 comes back as "1e28" and not written
  // out in digits.
  const auto refusal = [](std::string_view texto) {
    return serializar_uierror(
        UIError("monto invalido: " + std::string(texto), kDiagnosticoCantidadMaxima));
  };
  // The second value passes the bound by only 0.001. The negative one must get the bound's error
  // and not the "mayor a cero" one, which pins that the size is checked before the sign.
  for (const char* cantidad : {"1e28", "1000000000.001", "-79228162514264337593543950335"}) {
    for (const char* comando : {"compra_stock", "reducir_stock", "registrar_merma"}) {
      EXPECT_EQ(c.error(comando, R"({"sku":"PAN","cantidad":")" + std::string(cantidad) + "\"}"),
                refusal(cantidad))
          << comando << " " << cantidad;
    }
    // Kept apart from the loop above because a batch also needs an expiry. It is set 60 seconds
    // ahead, so the quantity is the only thing to refuse.
    EXPECT_EQ(c.error("crear_lote", R"({"sku":"PAN","cantidad":")" + std::string(cantidad) +
                                        R"(","caduceUnix":)" + std::to_string(kAhora + 60) + "}"),
              refusal(cantidad))
        << cantidad;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // The bound itself is a quantity, and a stock.
  EXPECT_EQ(c.ok("reducir_stock", R"({"sku":"QUESO","cantidad":"4"})"), R"("0")");
  // QUESO was emptied just before, so this purchase lands exactly on the bound: 0 + 1000000000. An
  // exponent is accepted as input, and the answer is written in plain digits.
  EXPECT_EQ(c.ok("compra_stock", R"({"sku":"QUESO","cantidad":"1e9"})"), R"("1000000000")");
}

// Each purchase is bounded, and so is the stock they leave: three purchases
// of 10^9 do not make a stock of 3 x 10^9, whatever adds them.
TEST_F(Stock, AStockBeyondTheQuantitiesBoundIsRefusedBeforeAnyWrite) {
  EXPECT_EQ(c.ok("compra_stock", R"({"sku":"QUESO","cantidad":"999999990"})"), R"("999999994")");
  const auto antes = c.entorno.volcar_todo();
  // QUESO stands at 4 + 999999990 = 999999994, so 10 more would make 1000000004. The message names
  // the stock that would result, not the quantity asked for.
  const std::string kFuera =
      R"({"message":"stock fuera de rango: 1000000004","diagnosis":"El stock de un producto admite hasta 1000000000"})";
  EXPECT_EQ(c.error("compra_stock", R"({"sku":"QUESO","cantidad":"10"})"), kFuera);
  EXPECT_EQ(c.error("compra_stock", R"({"sku":"QUESO","cantidad":"1e9"})"),
            R"({"message":"stock fuera de rango: 1999999994","diagnosis":"El stock de un producto admite hasta 1000000000"})");
  // A batch raises its product's stock too, so it meets the same bound: PAN's 10 plus 1000000000.
  // The expiry is one second ahead, hence valid.
  EXPECT_EQ(c.error("crear_lote", R"({"sku":"PAN","cantidad":"1e9","caduceUnix":1700000001})"),
            R"({"message":"stock fuera de rango: 1000000010","diagnosis":"El stock de un producto admite hasta 1000000000"})");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // 999999994 + 6 is exactly the bound, which is accepted; it also shows that the refusals above
  // left the stock where it was.
  EXPECT_EQ(c.ok("compra_stock", R"({"sku":"QUESO","cantidad":"6"})"), R"("1000000000")");
}

// Stock that comes back (a void, a consumption taken off an account, a
// settled account voided, a bakery batch's units) is refused when it would
// take the stock past the bound, with what to do first; lowering the stock
// is never refused for the bound, so nothing is ever stuck.
class Devoluciones : public Stock {
 protected:
  // Opens a shift and sets a manual rate, neither of which the base fixture does, before sales and
  // accounts are used. ARROZ starts at 2000, enough to take out the 1000 units that the cases give
  // back.
  Devoluciones() : Stock(7) {
    prueba::poner_turno(*c.estado);
    (void)tomar_tasa_manual(*c.estado->servicio_tasa, prueba::D("36.50"));
    prueba::poner_producto(*c.estado, prueba::producto("ARROZ", "2000"));
  }

  // Sells one item with nothing received in bolivars and answers the sale's id, which a void then
  // names.
  std::string vender(std::string_view sku, std::string_view cantidad) {
    return miembro(c.ok("registrar_venta", R"({"items":[{"sku":")" + std::string(sku) +
                                               R"(","cantidad":")" + std::string(cantidad) +
                                               R"("}],"montoRecibidoBs":"0"})"),
                   "ventaId");
  }

  // Opens an account and adds a single consumption. The account's id is itself a ventaId, so the
  // same id serves for taking the consumption off, settling the account and voiding it.
  std::string cuenta_con(std::string_view sku, std::string_view cantidad) {
    const std::string id = miembro(c.ok("abrir_cuenta", R"({"etiqueta":"Mesa 1"})"), "ventaId");
    c.ok("agregar_consumo", R"({"ventaId":")" + id + R"(","sku":")" + std::string(sku) +
                                R"(","cantidad":")" + std::string(cantidad) + "\"}");
    return id;
  }

  // Gives "(none)" both when the text is not JSON and when the member is missing, so a failed
  // command leads to a later mismatch instead of a null dereference.
  static std::string miembro(const std::string& json, std::string_view clave) {
    auto v = leer_json(json);
    const JsonValor* m = v ? v->buscar(clave) : nullptr;
    return m == nullptr ? "(none)" : m->como_texto();
  }
};

TEST_F(Devoluciones, AGiveBackPastTheBoundIsRefusedUntilTheStockIsLowered) {
  struct Caso {
    const char* que;
    const char* sku;
    // Takes 1000 units out, answers the id the give-back names.
    std::function<std::string()> sacar;
    // Called twice with the same id: refused while the stock is full, then accepted. The refusal
    // must therefore leave the sale or consumption as it was.
    std::function<Respuesta(const std::string&)> devolver;
  };
  const Caso casos[] = {
      {"a void", "ARROZ", [&] { return vender("ARROZ", "1000"); },
       [&](const std::string& id) {
         return c.llamar("eliminar_venta", R"({"ventaId":")" + id + "\"}");
       }},
      {"a consumption taken off", "ARROZ", [&] { return cuenta_con("ARROZ", "1000"); },
       [&](const std::string& id) {
         // The account holds a single consumption, and its id is the fixed text "consumo-0".
         return c.llamar("eliminar_consumo",
                         R"({"ventaId":")" + id + R"(","consumoId":"consumo-0"})");
       }},
      {"a settled account voided", "ARROZ",
       [&] {
         // Settling the account does not change its id, so the void below names the id the account
         // was opened with.
         const std::string id = cuenta_con("ARROZ", "1000");
         c.ok("cerrar_cuenta", R"({"ventaId":")" + id + R"(","montoRecibidoBs":"0"})");
         return id;
       },
       [&](const std::string& id) {
         return c.llamar("eliminar_venta", R"({"ventaId":")" + id + "\"}");
       }},
      {"a bakery batch's units", "PAN",
       [&] {
         // PAN starts with only 10 units, so the batch lifts it to 1010 before 1000 are sold,
         // leaving 10.
         lote("PAN", "1000");
         return vender("PAN", "1000");
       },
       [&](const std::string& id) {
         return c.llamar("eliminar_venta", R"({"ventaId":")" + id + "\"}");
       }},
  };
  // The stock is full at 1000000000 when 1000 units come back, hence 1000001000. The diagnosis
  // differs from a purchase's: it also tells the user to lower the stock first.
  const std::string kFuera = serializar_uierror(UIError(
      "stock fuera de rango: 1000001000",
      "El stock de un producto admite hasta 1000000000: reduzca el stock del producto antes de "
      "devolver estas unidades"));
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.que);
    const std::string id = caso.sacar();
    // Bought up to the bound after the units went out.
    const Decimal falta = Decimal::desde_entero(kCantidadMaxima).restar(prueba::D(stock(caso.sku))).value();
    // The shortfall is computed after the units went out. In the first round ARROZ is left with
    // 1000, so 999999000 are bought; PAN is left with 10, so its filling batch has 999999990.
    if (std::string_view(caso.sku) == "PAN") {
      lote("PAN", falta.texto());
    } else {
      c.ok("compra_stock", R"({"sku":")" + std::string(caso.sku) + R"(","cantidad":")" + falta.texto() + "\"}");
    }
    const auto antes = c.entorno.volcar_todo();
    const Respuesta r = caso.devolver(id);
    EXPECT_FALSE(r.exito);
    EXPECT_EQ(r.json, kFuera);
    EXPECT_EQ(c.entorno.volcar_todo(), antes);
    // Lowered first, the give-back goes through.
    c.ok("reducir_stock", R"({"sku":")" + std::string(caso.sku) + R"(","cantidad":"1000"})");
    // Lowering made room for exactly the 1000 units: 999999000 + 1000 is back at the bound, which
    // is allowed.
    EXPECT_TRUE(caso.devolver(id).exito);
    EXPECT_EQ(stock(caso.sku), "1000000000");
    // Leaves 1000 units, just what the next ARROZ case takes out. Without this step the next round
    // would start from a full stock.
    c.ok("reducir_stock", R"({"sku":")" + std::string(caso.sku) + R"(","cantidad":"999999000"})");
  }
}

// A stock stored above the bound before it was checked is brought down by
// every change that lowers it, and raised by none.
TEST_F(Devoluciones, AStockAboveTheBoundIsLoweredByAnyChangeAndRaisedByNone) {
  // Written straight into the store, since no command would accept a stock 1000 above the bound.
  prueba::poner_producto(*c.estado, prueba::producto("ARROZ", "1000001000"));
  struct Caso {
    const char* comando;
    const char* argumentos;
    const char* stock;
  };
  // The cases run in order on one stock, each taking one unit: 1000001000 falls to 1000000999,
  // then 998, then 997. The results are still above the bound, so a change is not refused for that
  // alone when it lowers the stock.
  const Caso bajan[] = {
      {"reducir_stock", R"({"sku":"ARROZ","cantidad":"1"})", "1000000999"},
      {"registrar_merma", R"({"sku":"ARROZ","cantidad":"1"})", "1000000998"},
      {"registrar_venta", R"({"items":[{"sku":"ARROZ","cantidad":"1"}],"montoRecibidoBs":"0"})",
       "1000000997"},
  };
  for (const Caso& caso : bajan) {
    EXPECT_TRUE(c.llamar(caso.comando, caso.argumentos).exito) << caso.comando;
    EXPECT_EQ(stock("ARROZ"), caso.stock) << caso.comando;
  }
  // One unit on 1000000997 would give 1000000998. The product is already past the bound, and a
  // purchase is refused however small it is.
  EXPECT_EQ(c.error("compra_stock", R"({"sku":"ARROZ","cantidad":"1"})"),
            R"({"message":"stock fuera de rango: 1000000998","diagnosis":"El stock de un producto admite hasta 1000000000"})");
}

TEST_F(Stock, ShrinkageAgainstABatchLowersBothOrNeither) {
  // The batch adds its 5 units to PAN's 10. Shrinkage of 3 then comes off both counts: the product
  // goes from 15 to 12 and the batch from 5 to 2.
  const std::string id = lote("PAN", "5");
  EXPECT_EQ(stock("PAN"), "15");
  EXPECT_EQ(c.ok("registrar_merma", R"({"sku":"PAN","cantidad":"3","loteId":")" + id + R"("})"),
            R"("12")");
  auto lotes = leer_json(c.ok("listar_lotes"));
  EXPECT_EQ(lotes->elementos()[0].buscar("disponible")->como_texto(), "2");
  EXPECT_EQ(de_tipo(TipoMovimiento::Merma, "-3"), 1u);

  const auto antes = c.entorno.volcar_todo();
  // The product still has 12 units, so it is the batch's 2 that refuse this one, and the message
  // gives the batch's figure.
  EXPECT_EQ(c.error("registrar_merma", R"({"sku":"PAN","cantidad":"3","loteId":")" + id + R"("})"),
            violacion("stock insuficiente: disponible 2, solicitado 3"));
  // An unknown batch id is answered with the same text as an unknown product.
  EXPECT_EQ(c.error("registrar_merma", R"({"sku":"PAN","cantidad":"1","loteId":"otro"})"),
            violacion("producto inexistente en el catalogo"));
  // A batch of another product is refused before anything is written.
  EXPECT_EQ(c.error("registrar_merma", R"({"sku":"QUESO","cantidad":"1","loteId":")" + id + R"("})"),
            R"({"message":"lote de otro producto","diagnosis":"El lote indicado no pertenece al producto de la merma"})");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // Without a batch, only the product.
  EXPECT_EQ(c.ok("registrar_merma", R"({"sku":"QUESO","cantidad":"1","loteId":null})"), R"("3")");
}

// The open shift counts what was done to the stock and the prices while it
// ran; a refused change counts nothing, and neither does what changes no
// stock entry, shrinkage or selling price.
TEST_F(Stock, TheOpenShiftCountsEntriesShrinkagesAndPriceChanges) {
  // The shift must be open before the batch below is created, or that batch would not be counted
  // as the first entry.
  prueba::poner_turno(*c.estado);
  // The extra text is spliced in as the last members of the input object, so it must be valid
  // members without a trailing comma.
  auto producto = [](std::string_view sku, std::string_view extra,
                     std::string_view nombre = "Queso") {
    return R"({"input":{"sku":")" + std::string(sku) + R"(","nombre":")" + std::string(nombre) +
           R"(","impuestoPct":"16","stockInicial":"4","pesable":false,)" + std::string(extra) +
           "}}";
  };
  struct Caso {
    std::string comando;
    std::string argumentos;
    bool acepta;
    std::uint32_t entradas, mermas, cambios;  // the counts after it
  };
  // Only the start of the arguments: the case that uses it appends the batch id and the closing
  // quote and brace.
  const std::string merma_de_lote = R"({"sku":"PAN","cantidad":"1","loteId":")";
  const std::string id = lote("PAN", "5");  // the first entry
  // The counts are running totals, so a row depends on those above it. A reduction adds nothing.
  // Setting the price to 3.10 counts once, renaming the product at that same price does not count,
  // and adding a presentation with its own price counts again.
  const Caso casos[] = {
      {"compra_stock", R"({"sku":"PAN","cantidad":"2"})", true, 2, 0, 0},
      {"reducir_stock", R"({"sku":"PAN","cantidad":"1"})", true, 2, 0, 0},
      {"registrar_merma", R"({"sku":"QUESO","cantidad":"1"})", true, 2, 1, 0},
      {"registrar_merma", merma_de_lote + id + R"("})", true, 2, 2, 0},
      {"registrar_merma", R"({"sku":"QUESO","cantidad":"99"})", false, 2, 2, 0},
      {"compra_stock", R"({"sku":"NADA","cantidad":"1"})", false, 2, 2, 0},
      {"actualizar_producto", producto("QUESO", R"("precioUsd":"3.10")"), true, 2, 2, 1},
      {"actualizar_producto", producto("QUESO", R"("precioUsd":"3.10")", "Queso llanero"), true, 2,
       2, 1},
      {"actualizar_producto",
       producto("QUESO", R"("precioUsd":"3.10","presentaciones":[{"nombre":"Media","precioUsd":"1.60","unidades":1}])"),
       true, 2, 2, 2},
      {"actualizar_producto", producto("NADA", R"("precioUsd":"9")"), false, 2, 2, 2},
  };
  for (const Caso& caso : casos) {
    const Respuesta r = c.llamar(caso.comando, caso.argumentos);
    EXPECT_EQ(r.exito, caso.acepta) << caso.comando << " " << caso.argumentos << ": " << r.json;
    // Read anew after each command, so that the counts compared are those the command left behind.
    const Jornada j = *prueba::turno_abierto(*c.estado);
    EXPECT_EQ(j.entradasStockReg, caso.entradas) << caso.comando << " " << caso.argumentos;
    EXPECT_EQ(j.mermasStockReg, caso.mermas) << caso.comando << " " << caso.argumentos;
    EXPECT_EQ(j.cambiosPrecioReg, caso.cambios) << caso.comando << " " << caso.argumentos;
  }
  // 10 + 5 from the batch + 2 bought - 1 reduced - 1 shrinkage = 15. The refused calls took
  // nothing.
  EXPECT_EQ(stock("PAN"), "15");
  // As the shift answers it to the page.
  EXPECT_NE(c.ok("obtener_jornada_actual").find(R"("entradasStockReg":2,"mermasStockReg":2,"cambiosPrecioReg":2)"),
            std::string::npos);
}

// The base fixture opens no shift. The empty shift tree at the end shows that the changes did not
// create one either.
TEST_F(Stock, WithoutAnOpenShiftAStockChangeCountsNothingAndIsNotRefused) {
  EXPECT_EQ(c.ok("compra_stock", R"({"sku":"PAN","cantidad":"2"})"), R"("12")");
  EXPECT_EQ(c.ok("registrar_merma", R"({"sku":"PAN","cantidad":"1"})"), R"("11")");
  EXPECT_TRUE(c.entorno.volcar(Arbol::Jornadas).empty());
}

TEST_F(Stock, ABatchNeedsAFutureExpiryAndAProduct) {
  const auto antes = c.entorno.volcar_todo();
  // One message covers both faults. The expiry must be strictly later than the clock: 1700000000
  // is the current second and is refused, while 1700000001 gets past this check and lets the
  // quantity or the product be what fails.
  constexpr std::string_view kInvalido =
      R"({"message":"lote invalido","diagnosis":"Cantidad mayor a cero y caducidad futura requeridas"})";
  EXPECT_EQ(c.error("crear_lote", R"({"sku":"PAN","cantidad":"5","caduceUnix":1700000000})"), kInvalido);
  EXPECT_EQ(c.error("crear_lote", R"({"sku":"PAN","cantidad":"0","caduceUnix":1700000001})"), kInvalido);
  EXPECT_EQ(c.error("crear_lote", R"({"sku":"NADA","cantidad":"5","caduceUnix":1700000001})"),
            violacion("producto inexistente en el catalogo"));
  // An expiry from the year 10000 on is no date.
  for (const char* caduce : {"253402300800", "9223372036854775807"}) {
    // The second value is the largest signed 64-bit integer, so it can still be read as an int64
    // argument and is refused by the range check, not by the reading.
    EXPECT_EQ(c.error("crear_lote", R"({"sku":"PAN","cantidad":"5","caduceUnix":)" +
                                        std::string(caduce) + "}"),
              R"({"message":"caduceUnix fuera de rango: )" + std::string(caduce) +
                  R"(","diagnosis":"La caducidad debe ser anterior al año 10000"})")
        << caduce;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);  // no batch without its product

  // One second ahead is the nearest expiry accepted. The sku is normalised here as in a purchase,
  // so the batch is listed under PAN and its 6 units raise PAN to 16.
  const std::string id = lote(" pan", "6", kAhora + 1);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(stock("PAN"), "16");
  EXPECT_EQ(de_tipo(TipoMovimiento::Compra, "6"), 1u);
  EXPECT_EQ(c.ok("listar_lotes"),
            R"([{"id":")" + id +
                R"(","sku":"PAN","cantidadInicial":"6","disponible":"6","horneadoUnix":1700000000,"caduceUnix":1700000001}])");
}

// Does not use the fixture, because the business itself must be set up with other rubros. The
// expiry lies ahead of the clock and the product exists, so the inactive capability is what
// refuses the batch.
TEST(StockSinLotes, ABatchNeedsThePerishableCapability) {
  RelojFijo reloj{kAhora};
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado, "Bodega", 4);
  prueba::poner_producto(*c.estado, prueba::producto("PAN", "10"));
  EXPECT_EQ(c.error("crear_lote", R"({"sku":"PAN","cantidad":"5","caduceUnix":1800000000})"),
            R"({"message":"capacidad no activa en la configuracion del negocio: bits solicitados 0b00000100","diagnosis":"Regla de negocio violada"})");
}

TEST_F(Stock, AnotherProductInTheOlderFormDoesNotFailAStockChange) {
  // The older form differs in its keys, such as precio_usd where the commands now take precioUsd.
  // The bytes are stored as they are under the product's key, without passing through the current
  // encoder.
  const std::string viejo =
      R"({"sku":"VIEJO","nombre":"Viejo","precio_usd":"1.00","impuesto_pct":"0","stock":"4","capacidades":1})";
  prueba::detalle_negocio::poner(*c.estado, Arbol::Productos, "VIEJO", Bytes(viejo.begin(), viejo.end()));
  EXPECT_EQ(c.ok("compra_stock", R"({"sku":"PAN","cantidad":"1"})"), R"("11")");
  // That product itself cannot move until it is rewritten.
  EXPECT_FALSE(c.llamar("compra_stock", R"({"sku":"VIEJO","cantidad":"1"})").exito);
}

// Before anything is saved the answer is 5 and 15. After that the last accepted pair is what is
// read back; refused pairs leave it alone.
TEST_F(Stock, TheTrafficLightHasDefaultsAndARule) {
  EXPECT_EQ(c.ok("obtener_semaforo_stock"), R"({"rojoMax":5,"amarilloMax":15})");
  // Red 0 breaks the first half of the rule, and 5 with 5 breaks the second, since yellow must be
  // strictly greater than red.
  constexpr std::string_view kInvalidos =
      R"({"message":"valores invalidos","diagnosis":"Rojo >= 1, amarillo > rojo"})";
  EXPECT_EQ(c.error("guardar_semaforo_stock", R"({"rojoMax":0,"amarilloMax":5})"), kInvalidos);
  EXPECT_EQ(c.error("guardar_semaforo_stock", R"({"rojoMax":5,"amarilloMax":5})"), kInvalidos);
  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(c.error("guardar_semaforo_stock", R"({"rojoMax":5,"amarilloMax":1000000001})"),
            R"({"message":"amarilloMax fuera de rango: 1000000001","diagnosis":"El semaforo admite hasta 1000000"})");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // The upper limit itself is accepted for yellow, and the next call saves 1 and 2, the smallest
  // pair the rule allows.
  EXPECT_EQ(c.ok("guardar_semaforo_stock", R"({"rojoMax":999999,"amarilloMax":1000000})"),
            R"({"rojoMax":999999,"amarilloMax":1000000})");
  EXPECT_EQ(c.ok("guardar_semaforo_stock", R"({"rojoMax":1,"amarilloMax":2})"),
            R"({"rojoMax":1,"amarilloMax":2})");
  EXPECT_EQ(c.ok("obtener_semaforo_stock"), R"({"rojoMax":1,"amarilloMax":2})");
}

}  // namespace
}  // namespace velmora
