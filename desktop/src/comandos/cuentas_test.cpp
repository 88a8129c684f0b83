/*
 * Runs the account commands by name with JSON arguments, from opening a tab through its
 * consumptions to its settlement, and compares answers and stored records with worked figures. The
 * `Cuentas` fixture supplies an open shift, a rate of 36.5 and a small catalogue; the
 * `CuentasSinTasa` and `CuentasSinCapacidad` tests build their own setup so that one condition is
 * missing. Stock and movements are read after each change, because goods leave when they are
 * consumed and not at settlement. Refused commands are bracketed by dumps of the whole store, so
 * that even a partial write would show. The settlement tests also read the shift, the roundings
 * and the credit balance, which are written together with the account.
 */
#include "comandos/cuentas.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cuentas_comandos_prueba.hpp"
#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/redondeo.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/venta/ticket.hpp"
#include "tasa_prueba.hpp"
#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using namespace prueba::cuentas;

// --- opening, listing, editing -------------------------------------------------

TEST_F(Cuentas, ANewAccountIsOpenEmptyAndStoredWithItsTypeAndTexts) {
  // The label loses its outer spaces, while the customer keeps them. A null note is stored as
  // absent and doesn't appear in the answer at all.
  const std::string respuesta =
      c.ok("abrir_cuenta", R"({"etiqueta":"  Mesa 4 ","cliente":" Luis ","nota":null})");
  const std::string id = campo(respuesta, "ventaId");
  // The id is new on each run, so its length is checked and the value is then set into the
  // expected answer.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(respuesta, R"({"ventaId":")" + id +
                           R"(","etiqueta":"Mesa 4","lineas":0,"totalParcialUsd":"0","totalParcialBs":"0","abonosUsd":"0","abonosBs":"0","tipo":"activa","cliente":" Luis ","consumos":[],"fechaAperturaUnix":1700000100})");
  const Venta v = venta(id);
  EXPECT_TRUE(v.es_cuenta);
  EXPECT_EQ(v.estado, EstadoVenta::Abierta);
  // The sale's date stays 0 as long as the account is open; the settlement sets it. The opening
  // time in the answer is a separate value.
  EXPECT_EQ(v.fecha_unix, 0);
  EXPECT_FALSE(v.nota.has_value());

  // The type is free text: "barra vip" is kept just as "deuda" is, though "deuda" is the one that
  // later counts as a settled debt.
  for (const char* tipo : {"deuda", "barra vip"}) {
    EXPECT_EQ(campo(c.ok("abrir_cuenta", std::string(R"({"etiqueta":"X","tipo":")") + tipo + "\"}"), "tipo"),
              tipo);
  }
  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(c.error("abrir_cuenta", R"({"etiqueta":" \t "})"),
            R"({"message":"etiqueta requerida","diagnosis":"Identifique mesa o cliente"})");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Cuentas, ArgumentsReadShortOrGivenTwiceOpenNothing) {
  using namespace std::string_view_literals;
  // The arguments are a `string_view` with its own length, because one case has a NUL in the
  // middle. As a plain C string it would end there and look like valid JSON.
  struct Caso {
    std::string_view argumentos;
    const char* rechazo;
  };
  // Text after the NUL makes the whole argument invalid instead of being ignored. A repeated field
  // is refused whether its second value has the wrong type or is another valid label, so neither
  // value wins silently.
  const Caso casos[] = {
      {"{\"etiqueta\":\"Tras NUL\"}\0garbage]]]"sv,
       R"("invocar: the arguments of `abrir_cuenta` are not a JSON object")"},
      {R"({"etiqueta":"Dup D","etiqueta":1})",
       R"("invalid args `etiqueta` for command `abrir_cuenta`: duplicate field `etiqueta`")"},
      {R"({"etiqueta":"Dup D","etiqueta":"Dup E"})",
       R"("invalid args `etiqueta` for command `abrir_cuenta`: duplicate field `etiqueta`")"},
  };
  const auto antes = c.entorno.volcar_todo();
  for (const Caso& caso : casos) {
    EXPECT_EQ(c.error("abrir_cuenta", caso.argumentos), caso.rechazo) << caso.argumentos;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  EXPECT_EQ(c.ok("listar_cuentas"), "[]");
}

// The conditions are met one at a time, which fixes the order of the checks: first the business,
// then the shift, then the capability. The business is set up with capability bits 1, and accounts
// need bit 8 (0b00001000), so the last call still fails.
TEST(CuentasSinCapacidad, OpeningNeedsTheAccountsCapabilityAndAShift) {
  RelojFijo reloj{kAhora};
  prueba::Comandos c;
  EXPECT_EQ(c.error("abrir_cuenta", R"({"etiqueta":"Mesa"})"),
            R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})");
  prueba::poner_negocio(*c.estado, "Bodega", 1);
  EXPECT_EQ(c.error("abrir_cuenta", R"({"etiqueta":"Mesa"})"),
            R"({"message":"sin turno abierto","diagnosis":"Abra un turno antes de cobrar, liquidar o registrar movimientos de caja"})");
  prueba::poner_turno(*c.estado);
  EXPECT_EQ(c.error("abrir_cuenta", R"({"etiqueta":"Mesa"})"),
            R"({"message":"capacidad no activa en la configuracion del negocio: bits solicitados 0b00001000","diagnosis":"Regla de negocio violada"})");
  EXPECT_TRUE(c.entorno.volcar(Arbol::Ventas).empty());
}

TEST_F(Cuentas, TheListShowsOnlyOpenAccountsNewestIdFirst) {
  const std::string a = abrir();
  const std::string b = abrir(R"("etiqueta":"Mesa 5")");
  // This account is settled and the sale below never was an account. Both are in the same store
  // tree as the open accounts, and the list has to leave them out.
  const std::string cerrada = abrir(R"("etiqueta":"Mesa 6")");
  agregar(cerrada, "VINO", "1");
  cerrar(cerrada, "0");
  Venta directa;
  directa.id = "venta-directa";
  directa.estado = EstadoVenta::Cerrada;
  directa.canal = "venta";
  prueba::poner_venta(*c.estado, directa);

  auto lista = leer_json(c.ok("listar_cuentas"));
  ASSERT_EQ(lista->elementos().size(), 2u);
  // The ids don't follow the order of opening, so the expected order comes from comparing them as
  // text.
  const auto [mayor, menor] = a > b ? std::pair{a, b} : std::pair{b, a};
  EXPECT_EQ(lista->elementos()[0].buscar("ventaId")->como_texto(), mayor);
  EXPECT_EQ(lista->elementos()[1].buscar("ventaId")->como_texto(), menor);
}

TEST_F(Cuentas, EditingReplacesClearsOrKeepsEachText) {
  const std::string id = abrir(R"("etiqueta":"Mesa 4","cliente":"Luis","nota":"sin hielo")");
  // A blank label keeps the old one, since an account can't be without a label. A blank customer
  // clears the field, and the note, which isn't sent, stays.
  std::string r = c.ok("editar_cuenta", R"({"ventaId":")" + id + R"(","etiqueta":"  ","cliente":" "})");
  EXPECT_EQ(campo(r, "etiqueta"), "Mesa 4");
  EXPECT_EQ(campo(r, "cliente"), "(none)");
  EXPECT_EQ(campo(r, "nota"), "sin hielo");
  // Editing trims the note, whereas opening an account stores its texts other than the label as
  // they are sent.
  r = c.ok("editar_cuenta", R"({"ventaId":")" + id + R"(","etiqueta":" Barra ","nota":" doble "})");
  EXPECT_EQ(campo(r, "etiqueta"), "Barra");
  EXPECT_EQ(campo(r, "nota"), "doble");
  // The account is looked up even when no text is sent, so an unknown id isn't taken for an edit
  // with nothing to do.
  EXPECT_EQ(c.error("editar_cuenta", R"({"ventaId":"nada"})"), inexistente("nada"));
}

TEST_F(Cuentas, FiguresAndTextsNoShopMeansAreRefusedAndChangeNothing) {
  // The cases that name an account use this open one with its line, so they are refused for the
  // value they send and not for a missing account.
  const std::string id = abrir(R"("etiqueta":"Mesa 4","cliente":"Luis","nota":"sin hielo")");
  agregar(id, "CENA", "1");
  const auto antes = c.entorno.volcar_todo();
  const auto error = [](std::string_view mensaje, std::string_view diagnostico) {
    return serializar_uierror(UIError(mensaje, diagnostico));
  };
  // One character above the limit of 200, the shortest text that must be refused.
  const std::string largo(201, 'n');
  const std::string cuenta = R"({"ventaId":")" + id + "\",";
  struct Caso {
    std::string comando;
    std::string args;
    std::string error;
  };
  // The backslashes are in raw strings, so the JSON reader turns them into characters and the
  // check sees the decoded text. That covers control characters such as U+0000 and U+0085 as well
  // as invisible ones such as U+202E and U+2028. The amounts are readable numbers that are too
  // large, so they fail on their range and not on their form.
  const Caso casos[] = {
      {"abrir_cuenta", R"({"etiqueta":")" + largo + "\"}",
       error("texto demasiado largo", "La etiqueta admite hasta 200 caracteres")},
      {"abrir_cuenta", R"({"etiqueta":"Mesa\u00004"})",
       error("texto invalido", "La etiqueta no puede tener caracteres de control")},
      {"abrir_cuenta", R"({"etiqueta":"Mesa 5","cliente":"Luis\n"})",
       error("texto invalido", "El cliente no puede tener caracteres de control")},
      {"abrir_cuenta", R"({"etiqueta":"Mesa 5","tipo":")" + largo + "\"}",
       error("texto demasiado largo", "El tipo de cuenta admite hasta 200 caracteres")},
      {"abrir_cuenta", R"({"etiqueta":"Mesa 5","nota":")" + largo + "\"}",
       error("texto demasiado largo", "La nota admite hasta 200 caracteres")},
      {"editar_cuenta", cuenta + R"("etiqueta":"Ba\u001frra"})",
       error("texto invalido", "La etiqueta no puede tener caracteres de control")},
      {"editar_cuenta", cuenta + R"("nota":")" + largo + "\"}",
       error("texto demasiado largo", "La nota admite hasta 200 caracteres")},
      {"convertir_cuenta_a_deuda", cuenta + R"("cliente":"Lu\u0085is"})",
       error("texto invalido", "El cliente no puede tener caracteres de control")},
      {"agregar_consumo", cuenta + R"("sku":"RON","cantidad":"1e28"})",
       error("monto invalido: 1e28", kDiagnosticoCantidadMaxima)},
      {"agregar_consumo", cuenta + R"("sku":"RON","cantidad":"1","modoVenta":")" + largo + "\"}",
       error("texto demasiado largo", "El modo de venta admite hasta 200 caracteres")},
      {"agregar_consumo", cuenta + R"("sku":"RON","cantidad":"1","modoVenta":"NaN"})",
       error("modo de venta invalido: NaN",
             "El modo de venta debe ser unidad, paquete o una presentacion del producto")},
      {"abrir_cuenta", R"({"etiqueta":"Mesa \u202E5"})",
       error("texto invalido", "La etiqueta no puede tener caracteres invisibles de formato")},
      {"abrir_cuenta", R"({"etiqueta":"Mesa 5","nota":"linea\u2028otra"})",
       error("texto invalido", "La nota no puede tener caracteres invisibles de formato")},
      {"cerrar_cuenta", cuenta + R"("montoRecibidoBs":"0","resolucionVuelto":{"estado":"NaN"}})",
       error("pago invalido", "El estado del vuelto debe ser PAGADO, RETENIDO o SIN_VUELTO")},
      {"eliminar_consumo", cuenta + R"("consumoId":"consumo-0","cantidad":"1e28"})",
       error("monto invalido: 1e28", kDiagnosticoCantidadMaxima)},
      {"abonar_cuenta", cuenta + R"("montoUsd":9223372036854775807})",
       error("monto invalido", "El monto en USD no es un decimal valido")},
      {"abonar_cuenta", cuenta + R"("montoBs":1e13})",
       error("monto invalido", "El monto en Bs no es un decimal valido")},
      {"editar_abono_cuenta", cuenta + R"("nuevoAbonoUsd":1e13})",
       error("monto invalido", "El nuevo abono no es un decimal valido")},
      {"cerrar_cuenta", cuenta + R"("montoRecibidoBs":"1e13"})",
       error("monto invalido: 1e13", kDiagnosticoMontoMaximo)},
      {"cerrar_cuenta",
       cuenta + R"("montoRecibidoBs":"0","resolucionVuelto":{"estado":"RETENIDO","tasa":"-36.5"}})",
       error("pago invalido", "El vuelto tiene una tasa negativa")},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(c.error(caso.comando, caso.args), caso.error) << caso.comando << " " << caso.args;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(Cuentas, AnAccountHoldsAThousandLinesAtMost) {
  Venta llena = venta(abrir());
  const Producto ron = prueba::producto("RON", "10");
  for (std::size_t i = 0; i < kLineasMaximas; ++i) {
    llena.lineas.agregar(ron.sku, ron.nombre, D("1"), D("1.50"), D("36.5"),
                         i == 7 ? std::string("unidad") : "m" + std::to_string(i));
  }
  // Stored under the id of the account opened above, so the full account takes the place of the
  // empty one.
  prueba::poner_venta(*c.estado, llena);
  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(
      c.error("agregar_consumo",
              R"({"ventaId":")" + llena.id + R"(","sku":"RON","cantidad":"1","modoVenta":"paquete"})"),
      R"({"message":"demasiadas lineas","diagnosis":"Una venta admite hasta 1000 lineas"})");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // A line it holds still grows.
  EXPECT_EQ(campo(agregar(llena.id, "RON", "1", R"(,"modoVenta":"unidad")"), "lineas"), "1000");
}

// --- consumptions ------------------------------------------------------------

TEST_F(Cuentas, TheSameProductInTheSameModeAddsToItsLineAndTakesTheStockNow) {
  const std::string id = abrir();
  // Case and outer spaces in the code don't matter: "ron" and " RON " are the same product and
  // share a line. 2 + 3 = 5 units at 1.50 make 7.50, which is 273.750 Bs at 36.5.
  agregar(id, "ron", "2");
  const std::string r = agregar(id, " RON ", "3");
  EXPECT_EQ(r, R"({"ventaId":")" + id +
                   R"(","etiqueta":"Mesa 4","lineas":1,"totalParcialUsd":"7.50","totalParcialBs":"273.750","abonosUsd":"0","abonosBs":"0","tipo":"activa","consumos":[{"id":"consumo-0","sku":"RON","nombre":"Producto RON","cantidad":"5","precioUsd":"1.50","subtotalUsd":"7.50","modoVenta":"unidad"}],"fechaAperturaUnix":1700000100})");
  // 10 - 5 is left before any settlement. The line is shared, but each consumption leaves a
  // movement of its own.
  EXPECT_EQ(stock("RON"), "5");
  EXPECT_EQ(movimientos(), 2u);

  // A box in the mode "paquete" is a line of its own, priced and taken out by the box.
  agregar(id, "CAJA", "1");
  const std::string p = agregar(id, "CAJA", "2", R"(,"modoVenta":"paquete")");
  EXPECT_EQ(campo(p, "lineas"), "3");
  // One loose unit and two boxes of 6 take 13 from the 60 in stock. The line of boxes counts
  // boxes, with 6.00 as the price of one.
  EXPECT_EQ(stock("CAJA"), "47");
  auto consumos = leer_json(p)->buscar("consumos")->elementos();
  EXPECT_EQ(consumos[2].buscar("precioUsd")->como_texto(), "6.00");
  EXPECT_EQ(consumos[2].buscar("modoVenta")->como_texto(), "paquete");
}

TEST_F(Cuentas, AConsumptionIsCheckedBeforeAnythingIsWritten) {
  const std::string id = abrir();
  const auto antes = c.entorno.volcar_todo();
  // PAN is perishable and has no batch yet, so nothing of it is available. Zero is refused by the
  // same rule as a fraction of a unit, and "dos" fails earlier, when it is read as a number.
  const std::pair<std::string, std::string> casos[] = {
      {R"("sku":"RON","cantidad":"11")", violacion("stock insuficiente: disponible 10, solicitado 11")},
      {R"("sku":"RON","cantidad":"1.5")",
       violacion("cantidad invalida para producto de venta unitaria: 1.5")},
      {R"("sku":"RON","cantidad":"0")", violacion("cantidad invalida para producto de venta unitaria: 0")},
      {R"("sku":"RON","cantidad":"dos")",
       R"({"message":"monto invalido: dos","diagnosis":"Se esperaba un numero decimal"})"},
      {R"("sku":"NADA","cantidad":"1")", violacion("producto inexistente en el catalogo")},
      {R"("sku":"PAN","cantidad":"1")", violacion("stock insuficiente: disponible 0, solicitado 1")},
  };
  // The account is open and valid in all of these cases, so each error comes from the product or
  // the quantity.
  for (const auto& [argumentos, error] : casos) {
    EXPECT_EQ(c.error("agregar_consumo", R"({"ventaId":")" + id + "\"," + argumentos + "}"), error)
        << argumentos;
  }
  EXPECT_EQ(c.error("agregar_consumo", R"({"ventaId":"nada","sku":"RON","cantidad":"1"})"),
            inexistente("nada"));
  EXPECT_EQ(c.entorno.volcar_todo(), antes);

  // A weighed product takes fractions; a product kept without stock is not checked or moved.
  EXPECT_EQ(campo(agregar(id, "QUESO", "0.25"), "totalParcialUsd"), "0.50");
  // 40 units are accepted with a stock of 0, and the stock doesn't go negative. The single
  // movement counted below is the cheese's.
  agregar(id, "HIELO", "40");
  EXPECT_EQ(stock("HIELO"), "0");
  EXPECT_EQ(movimientos(), 1u);
}

// Opening an account works without a rate, because it has no amounts yet. A consumption stores the
// rate in its line and is refused, although the product has stock enough.
TEST(CuentasSinTasa, AConsumptionNeedsACurrentRate) {
  RelojFijo reloj{kAhora};
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado, "Bar", kBar);
  prueba::poner_turno(*c.estado);
  prueba::poner_producto(*c.estado, prueba::producto("RON", "10"));
  const std::string id = campo(c.ok("abrir_cuenta", R"({"etiqueta":"Mesa"})"), "ventaId");
  EXPECT_EQ(c.error("agregar_consumo", R"({"ventaId":")" + id + R"(","sku":"RON","cantidad":"1"})"),
            R"({"message":"sin tasa BCV vigente","diagnosis":"Actualice la tasa manual o revise la conexion antes de cobrar"})");
}

TEST_F(Cuentas, RemovingAConsumptionGivesItsStockBackAndRenumbersTheLines) {
  struct Caso {
    const char* cantidad;  // none: the argument is left out
    const char* queda;     // the line's quantity afterwards, "" when it is gone
    const char* stock;
  };
  // Each case starts from a line of 5 and a stock of 5. Taking off 2 leaves 3 and a stock of 7. A
  // quantity at or above the line removes it and gives back just what it held: 7 brings the stock
  // to 10, not 12. Zero, a negative number and a blank mean the whole line, as does leaving the
  // quantity out.
  const Caso casos[] = {
      {"2", "3", "7"}, {nullptr, "", "10"}, {"5", "", "10"}, {"7", "", "10"},
      {"0", "", "10"}, {"-1", "", "10"},   {" ", "", "10"},
  };
  for (const Caso& caso : casos) {
    const std::string id = abrir();
    agregar(id, "RON", "5");
    const std::string extra =
        caso.cantidad ? std::string(R"(,"cantidad":")") + caso.cantidad + "\"" : "";
    const std::string r = quitar(id, "consumo-0", extra);
    auto consumos = leer_json(r)->buscar("consumos")->elementos();
    EXPECT_EQ(consumos.empty() ? "" : consumos[0].buscar("cantidad")->como_texto(), caso.queda)
        << (caso.cantidad ? caso.cantidad : "(none)");
    EXPECT_EQ(stock("RON"), caso.stock);
    // Back to 10 for the next case.
    if (!consumos.empty()) quitar(id, "consumo-0");
  }

  const std::string id = abrir();
  agregar(id, "RON", "1");
  agregar(id, "CAJA", "2", R"(,"modoVenta":"paquete")");
  agregar(id, "VINO", "1");
  // Ids are positions, so removing the first line moves the others up: the boxes go from
  // "consumo-1" to "consumo-0". An id from an earlier answer may therefore name a different line
  // afterwards.
  const std::string r = quitar(id, "consumo-0");
  auto consumos = leer_json(r)->buscar("consumos")->elementos();
  ASSERT_EQ(consumos.size(), 2u);
  EXPECT_EQ(consumos[0].buscar("id")->como_texto(), "consumo-0");
  EXPECT_EQ(consumos[0].buscar("sku")->como_texto(), "CAJA");
  EXPECT_EQ(consumos[1].buscar("id")->como_texto(), "consumo-1");
  // A box comes back by the box.
  quitar(id, "consumo-0", R"(,"cantidad":"1")");
  // Two boxes took 12 of the 60, and one box brings 6 back.
  EXPECT_EQ(stock("CAJA"), "54");
}

// Twelve units a box allow parts that are whole numbers of units: half a box is 6 units and a
// quarter is 3. What has to be whole is the number of units, not the number of boxes.
TEST_F(Cuentas, PartOfABoxComesBackInWholeUnitsAndAPartAtOrAboveTheLineRemovesIt) {
  Producto docena = con_precio(prueba::producto("DOCENA", "24"), "0.50");
  docena.es_caja = true;
  docena.unidades_por_caja = 12;
  prueba::poner_producto(*c.estado, docena);
  const std::string id = abrir();
  struct Caso {
    const char* cantidad;
    const char* queda;  // the line's quantity afterwards, "" when it is gone
    const char* stock;
  };
  // Half a box leaves 18 of the 24. Removing 0.5 or 0.75 ends the line and gives back its 6 units,
  // never 9; removing 0.25 gives back 3 and leaves a quarter of a box, with 21 in stock.
  for (const Caso& caso : {Caso{"0.5", "", "24"}, Caso{"0.75", "", "24"}, Caso{"0.25", "0.25", "21"}}) {
    agregar(id, "DOCENA", "0.5", R"(,"modoVenta":"paquete")");
    EXPECT_EQ(D(stock("DOCENA")), D("18"));
    const std::string r = quitar(id, "consumo-0", std::string(R"(,"cantidad":")") + caso.cantidad + "\"");
    auto consumos = leer_json(r)->buscar("consumos")->elementos();
    EXPECT_EQ(consumos.empty() ? "" : consumos[0].buscar("cantidad")->como_texto(), caso.queda)
        << caso.cantidad;
    EXPECT_EQ(D(stock("DOCENA")), D(caso.stock)) << caso.cantidad;
    // Removes the quarter that the last case leaves, so the stock is at 24 again for the step
    // after the loop.
    if (!consumos.empty()) quitar(id, "consumo-0");
  }
  // A tenth of a box is 1.2 units: no sale could leave such a stock.
  agregar(id, "DOCENA", "0.5", R"(,"modoVenta":"paquete")");
  EXPECT_EQ(quitar_rechazado(id, "consumo-0", R"(,"cantidad":"0.1")"),
            violacion("cantidad invalida para producto de venta unitaria: 1.2"));
}

TEST_F(Cuentas, ARemovalIsRefusedForABadIdAnIndexPastTheEndOrAFractionOfAUnit) {
  const std::string id = abrir();
  agregar(id, "RON", "5");
  constexpr std::string_view kInvalido =
      R"({"message":"consumo invalido","diagnosis":"El ID del consumo no es valido"})";
  // An id is the exact prefix "consumo-" followed by digits alone. A missing prefix, no digits,
  // letters after them, a capital letter and a sign are all refused as malformed.
  for (const char* malo : {"0", "consumo-", "consumo-1a", "Consumo-0", "consumo--1", "consumo-+1"}) {
    EXPECT_EQ(quitar_rechazado(id, malo), kInvalido) << malo;
  }
  // These are well formed but point past the last line, which gives the error of a missing
  // account. The long number fits no integer type and still has to count as past the end.
  for (const char* fuera : {"consumo-1", "consumo-99999999999999999999999"}) {
    EXPECT_EQ(quitar_rechazado(id, fuera), inexistente(id));
  }
  // The quantity is trimmed before it is read, so the message shows "x" without its spaces.
  EXPECT_EQ(quitar_rechazado(id, "consumo-0", R"(,"cantidad":" x ")"),
            R"({"message":"monto invalido: x","diagnosis":"Se esperaba un numero decimal"})");
  EXPECT_EQ(quitar_rechazado(id, "consumo-0", R"(,"cantidad":"2.5")"),
            violacion("cantidad invalida para producto de venta unitaria: 2.5"));
}

TEST_F(Cuentas, AProductGoneOrKeptWithoutStockLeavesTheAccountWithNothingGivenBack) {
  const std::string id = abrir();
  agregar(id, "HIELO", "3");
  agregar(id, "VINO", "2");
  // Counted after both consumptions, so it already includes the wine's movement. Neither removal
  // below may add to it.
  const std::size_t antes = movimientos();
  EXPECT_EQ(campo(quitar(id, "consumo-0"), "lineas"), "1");
  EXPECT_EQ(stock("HIELO"), "0");
  EXPECT_EQ(movimientos(), antes);

  {
    // The access holds the store's lock, and the inner block releases it before the next command
    // runs, which takes the same lock itself.
    auto acceso = c.estado->base_datos->bloquear();
    const std::string_view sku = "VINO";
    ASSERT_TRUE(acceso->arbol(Arbol::Productos)
                    ->remove({reinterpret_cast<const std::uint8_t*>(sku.data()), sku.size()})
                    .has_value());
  }
  // The wine became "consumo-0" when the ice was removed. With its product gone there is no stock
  // to return to, yet the line must still go, or the account could never be emptied.
  EXPECT_EQ(campo(quitar(id, "consumo-0"), "lineas"), "0");
  EXPECT_EQ(movimientos(), antes);
}

TEST_F(Cuentas, AProductStoredInTheOlderFormIsConsumedAndGivenBack) {
  // The product is stored as JSON text with snake_case fields, bypassing the command that creates
  // products. Taking 3 of its 4 and giving 1 back shows that the record is read and can be
  // updated.
  const std::string viejo =
      R"({"sku":"VIEJO","nombre":"Viejo","precio_usd":"1.00","impuesto_pct":"0","stock":"4","capacidades":1})";
  prueba::detalle_negocio::poner(*c.estado, Arbol::Productos, "VIEJO", Bytes(viejo.begin(), viejo.end()));
  const std::string id = abrir();
  EXPECT_EQ(campo(agregar(id, "VIEJO", "3"), "totalParcialUsd"), "3.00");
  EXPECT_EQ(stock("VIEJO"), "1");
  quitar(id, "consumo-0", R"(,"cantidad":"1")");
  EXPECT_EQ(stock("VIEJO"), "2");
}

TEST_F(Cuentas, APerishableProductTakesFromAndGivesBackToItsBatch) {
  const Respuesta lote = c.llamar("crear_lote", R"({"sku":"PAN","cantidad":"5","caduceUnix":1700086400})");
  ASSERT_TRUE(lote.exito) << lote.json;
  const std::string id = abrir();
  agregar(id, "PAN", "3");
  // Reads the batches again at each call, since the figure changes between the two checks. The
  // first entry is the only batch there is.
  auto disponible = [&] {
    return leer_json(c.ok("listar_lotes"))->elementos()[0].buscar("disponible")->como_texto();
  };
  EXPECT_EQ(disponible(), "2");
  // The unit goes back to both places: the batch rises from 2 to 3, and the product's stock rises
  // with it. If only one were updated, the two would no longer agree.
  quitar(id, "consumo-0", R"(,"cantidad":"1")");
  EXPECT_EQ(disponible(), "3");
  EXPECT_EQ(stock("PAN"), "3");
}

// --- the settlement ------------------------------------------------------------

// A settlement is a sale of its shift: its ticket names the cashiers the
// shift's other tickets name, so that a breakdown per cashier credits both to
// the same row (it named the current cashier alone, apart from the others).
TEST_F(Cuentas, TheSettlementNamesTheShiftsCashiersAsItsSalesDo) {
  // The second cashier is written into the stored shift before either sale, so that both tickets
  // are made from the same list of names.
  Jornada j = *prueba::turno_abierto(*c.estado);
  j.operadoresActivos = {"Ana", "Luis"};
  prueba::poner_jornada(*c.estado, j);
  const std::string venta =
      c.ok("registrar_venta", R"({"items":[{"sku":"RON","cantidad":"2"}],"montoRecibidoBs":"109.50"})");
  const std::string cuenta = abrir();
  agregar(cuenta, "RON", "1");
  // One rum at 1.50 is 54.75 Bs at 36.5, the exact amount, so no change gets into the comparison.
  const std::string ticket = cerrar(cuenta, "54.75");
  EXPECT_EQ(campo(venta, "operador"), "Ana, Luis");
  EXPECT_EQ(campo(ticket, "operador"), campo(venta, "operador"));
}

TEST_F(Cuentas, TheAmountReceivedMayFallShortByOneCentAtMost) {
  const std::string corta = abrir();
  agregar(corta, "VINO", "1");
  // One wine at 20 dollars is 1000 Bs at the requested rate of 50. 999.98 falls short by two cents
  // and is refused.
  const std::string base = R"({"ventaId":")" + corta + R"(","tasaCobro":"50")";
  const auto antes = c.entorno.volcar_todo();
  EXPECT_EQ(c.error("cerrar_cuenta", base + R"(,"montoRecibidoBs":"999.98"})"),
            violacion("pago insuficiente: requerido 1000, recibido 999.98"));
  EXPECT_EQ(c.error("cerrar_cuenta", base + R"(,"montoRecibidoBs":"-5"})"),
            R"({"message":"monto invalido: -5","diagnosis":"El monto recibido no puede ser negativo"})");
  EXPECT_EQ(c.error("cerrar_cuenta", base + R"(,"montoRecibidoBs":"mil"})"),
            R"({"message":"monto invalido: mil","diagnosis":"Se esperaba un numero decimal"})");
  // The raw string has the delimiter `j` because the text contains a closing parenthesis followed
  // by a quote, which would end an ordinary one.
  EXPECT_EQ(c.error("cerrar_cuenta",
                    base + R"(,"montoRecibidoBs":"1000","pagos":[{"metodo":"EFECTIVO","montoUsd":"-1","montoBs":"0"}]})"),
            R"j({"message":"error de E/S: pago invalido","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j");
  EXPECT_EQ(c.entorno.volcar_todo(), antes);

  // Short by half a cent, within the tolerance. The difference stays on the ticket as change of
  // -0.005, but it counts as no change, so no amount handed out is recorded.
  const std::string t = cerrar(corta, "999.995", R"(,"tasaCobro":"50")");
  EXPECT_EQ(campo(t, "vueltoBs"), "-0.005");
  EXPECT_EQ(campo(t, "estadoVuelto"), "SIN_VUELTO");
  EXPECT_EQ(campo(t, "montoVueltoBs"), "(none)");
  EXPECT_EQ(campo(t, "canal"), "CONSUMO EN CUENTA");
  EXPECT_EQ(campo(t, "operador"), "Ana");
  // The change slightly below zero was never handed out.
  EXPECT_EQ(prueba::turno_abierto(*c.estado)->vueltoPagadoBs.texto(), "0");

  const std::string cero = abrir();
  agregar(cero, "VINO", "1");
  // Receiving "0" means paid exactly: the ticket shows the total of 1000 and change of 0 instead
  // of a shortfall.
  const std::string t0 = cerrar(cero, "0", R"(,"tasaCobro":"50")");
  EXPECT_EQ(campo(t0, "vueltoBs"), "0");
  EXPECT_EQ(campo(t0, "totalBs"), "1000");
}

TEST_F(Cuentas, ASettlementClosesTheAccountAndAddsItToTheShift) {
  const std::string id = abrir(R"("etiqueta":"Mesa 4","cliente":"Luis")");
  agregar(id, "VINO", "1");
  // The payment's 24 dollars and 1200 Bs are the same money in two currencies at 50, not two parts
  // of a sum. Against the 1000 due they leave 200 of change, which counts as handed out because no
  // resolution is sent.
  const std::string t = cerrar(id, "1200",
                               R"(,"tasaCobro":"50","pagos":[{"metodo":"PUNTOD.VENTA","montoUsd":"24","montoBs":"1200"}])");
  EXPECT_EQ(campo(t, "estadoVuelto"), "PAGADO");
  EXPECT_EQ(campo(t, "vueltoBs"), "200");
  EXPECT_EQ(campo(t, "montoVueltoBs"), "200");
  EXPECT_EQ(campo(t, "tasaDelDia"), "50");
  EXPECT_EQ(leer_json(t)->buscar("pagos")->elementos().size(), 1u);

  // The stored record is checked besides the ticket. The settlement turns the account itself into
  // the closed sale: it keeps its id and its lines and now gets the date and total it had lacked.
  const Venta v = venta(id);
  EXPECT_EQ(v.estado, EstadoVenta::Cerrada);
  EXPECT_EQ(v.fecha_unix, kAhora);
  EXPECT_EQ(v.total_usd.texto(), "20");
  EXPECT_EQ(v.monto_recibido_bs.texto(), "1200");
  EXPECT_EQ(v.cliente, "Ana");  // the shift's operator, shown on the ticket
  EXPECT_EQ(v.lineas.skus.size(), 1u);

  const Jornada j = *prueba::turno_abierto(*c.estado);
  EXPECT_EQ(j.ventasTotalUsd.texto(), "20");
  // The shift's sales are the 1000 due and not the 1200 received; the 200 of change has a total of
  // its own. The account isn't a debt, so the settled debts stay at 0.
  EXPECT_EQ(j.ventasTotalBs.texto(), "1000");
  EXPECT_EQ(j.ticketsEmitidos, 1u);
  EXPECT_EQ(j.vueltoPagadoBs.texto(), "200");
  EXPECT_EQ(j.deudasLiquidadasUsd.texto(), "0");
  EXPECT_TRUE(c.entorno.volcar(Arbol::Redondeos).empty());

  // Settled once only; nothing names it any more.
  EXPECT_EQ(c.error("cerrar_cuenta", R"({"ventaId":")" + id + R"(","montoRecibidoBs":"0"})"),
            inexistente(id));
  EXPECT_EQ(c.error("agregar_consumo", R"({"ventaId":")" + id + R"(","sku":"RON","cantidad":"1"})"),
            inexistente(id));
  EXPECT_EQ(c.error("abonar_cuenta", R"({"ventaId":")" + id + R"(","montoUsd":1})"), inexistente(id));
}

TEST_F(Cuentas, AKeptChangeIsARoundingAndADebtCountsAsSettledDebt) {
  const std::string id = abrir(R"("etiqueta":"Luis","tipo":"deuda")");
  agregar(id, "VINO", "1");
  // The 200 Bs of change are 4 dollars at 50. An unreadable rate in the resolution is dropped and
  // the settlement goes on, whereas a negative one is refused.
  const std::string t = cerrar(
      id, "1200", R"(,"tasaCobro":"50","resolucionVuelto":{"estado":"RETENIDO","metodo":"BS.EFEC.","montoUsd":"4","tasa":"x"})");
  EXPECT_EQ(campo(t, "canal"), "LIQUIDACION DE DEUDA");
  EXPECT_EQ(campo(t, "estadoVuelto"), "RETENIDO");
  EXPECT_EQ(campo(t, "montoVueltoUsd"), "4");
  EXPECT_EQ(campo(t, "tasaVuelto"), "(none)");

  // The kept change gets a record of its own with the account's id, so it can be traced back to
  // the settlement it came from.
  auto redondeos = c.estado->base_datos->bloquear()->cargar_redondeos(Ledger::kTodos);
  ASSERT_TRUE(redondeos.has_value());
  ASSERT_EQ(redondeos->size(), 1u);
  EXPECT_EQ((*redondeos)[0].venta_id, id);
  EXPECT_EQ((*redondeos)[0].monto_bs.texto(), "200");

  const Jornada j = *prueba::turno_abierto(*c.estado);
  // Kept change goes to the retained total and leaves the paid one at 0. The 20 dollars count as
  // settled debt because the account's type is "deuda".
  EXPECT_EQ(j.vueltoRetenidoBs.texto(), "200");
  EXPECT_EQ(j.vueltoPagadoBs.texto(), "0");
  EXPECT_EQ(j.deudasLiquidadasUsd.texto(), "20");
}

TEST_F(Cuentas, DollarPartPaymentsBeyondTheLinesLeaveACreditBalance) {
  const std::string id = abrir(R"("etiqueta":"Mesa 4")");
  agregar(id, "CENA", "1");
  // 105.129 paid against lines of 100 leaves 5.129 in the customer's favour and nothing due, so
  // the settlement's total is 0 at whatever rate.
  c.ok("editar_abono_cuenta", R"({"ventaId":")" + id + R"(","nuevoAbonoUsd":105.129})");
  const std::string t = cerrar(id, "0.00", R"(,"tasaCobro":"40.0000")");
  EXPECT_EQ(campo(t, "totalUsd"), "0");
  EXPECT_EQ(campo(t, "totalBs"), "0.0000");
  EXPECT_EQ(campo(t, "estadoVuelto"), "SIN_VUELTO");

  // Looked up by its channel, because the store also holds the settled account and the record of
  // the correction above.
  std::optional<Venta> credito;
  for (Venta& v : ventas()) {
    if (v.canal == "saldo_a_favor") credito = std::move(v);
  }
  ASSERT_TRUE(credito.has_value());
  EXPECT_EQ(etiqueta_canal(*credito), "SALDO A FAVOR");
  EXPECT_FALSE(credito->es_cuenta);
  EXPECT_EQ(credito->estado, EstadoVenta::Cerrada);
  EXPECT_EQ(credito->canal, "saldo_a_favor");
  EXPECT_EQ(credito->etiqueta, "Saldo a favor de Mesa 4");
  // The note cuts the amount to cents, 5.12, and doesn't round it up to 5.13. The exact 5.129 is
  // in the change field below.
  EXPECT_EQ(credito->nota, "Saldo a favor de $5.12 generado al cerrar " + id);
  EXPECT_EQ(credito->cliente, "Ana");
  EXPECT_EQ(credito->estado_vuelto, "SALDO_A_FAVOR");
  EXPECT_EQ(credito->monto_vuelto_usd->texto(), "5.129");
  EXPECT_EQ(credito->fecha_unix, kAhora);
  ASSERT_EQ(credito->pagos.size(), 1u);
  EXPECT_EQ(credito->pagos[0].metodo, "SALDO.A_FAVOR");
  EXPECT_EQ(credito->pagos[0].moneda, "USD");
  // 5.129 x 40.0000 keeps three plus four decimals, hence the seven in the text.
  EXPECT_EQ(credito->pagos[0].monto_bs.texto(), "205.1600000");
  EXPECT_EQ(credito->pagos[0].referencia, id);
  EXPECT_FALSE(credito->abonos_usd.has_value());
  EXPECT_EQ(leer_json(c.ok("listar_cuentas"))->elementos().size(), 0u);
  // The credit balance is stored as a closed sale but isn't a ticket: the settlement alone counts.
  EXPECT_EQ(prueba::turno_abierto(*c.estado)->ticketsEmitidos, 1u);
}

TEST(CuentasSinTasa, DollarsDueAreNotSettledAtNoRate) {
  RelojFijo reloj{kAhora};
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado, "Bar", kBar);
  prueba::poner_turno(*c.estado);
  Venta debe;
  debe.id = "debe";
  debe.es_cuenta = true;
  debe.canal = "activa";
  prueba::linea(debe, "VINO", "1", "20", "36.5");
  // Copied after the line was added, so the two accounts differ only in their id and in the 20
  // dollars that cover the second one in full.
  Venta pagada = debe;
  pagada.id = "pagada";
  pagada.abonos_usd = D("20");
  prueba::poner_venta(*c.estado, debe);
  prueba::poner_venta(*c.estado, pagada);

  const auto antes = c.entorno.volcar_todo();
  // A requested rate of zero or below doesn't replace the missing current one. Without that rule,
  // 20 dollars would turn into 0 Bs and the debt would be settled for nothing.
  for (const char* tasa : {"", R"(,"tasaCobro":"0")", R"(,"tasaCobro":"-40")"}) {
    EXPECT_EQ(c.error("cerrar_cuenta", std::string(R"({"ventaId":"debe","montoRecibidoBs":"0")") + tasa + "}"),
              R"({"message":"sin tasa BCV vigente","diagnosis":"Actualice la tasa manual o revise la conexion antes de cobrar"})");
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // Nothing left to convert: settled at no rate.
  Respuesta r = c.llamar("cerrar_cuenta", R"({"ventaId":"pagada","montoRecibidoBs":"0"})");
  EXPECT_TRUE(r.exito) << r.json;
  EXPECT_EQ(campo(r.json, "tasaDelDia"), "0");
}

TEST_F(Cuentas, WithoutAShiftNothingMovesMoney) {
  const std::string id = abrir();
  agregar(id, "VINO", "1");
  {
    // The shift is marked closed directly in the store, after the account got its line. The
    // account stays open, which is the state the refusals below need.
    Jornada j = *prueba::turno_abierto(*c.estado);
    j.estado = "cerrada";
    ASSERT_TRUE(c.estado->base_datos->bloquear()->guardar_jornada(j).has_value());
  }
  const auto antes = c.entorno.volcar_todo();
  const std::string sin_turno =
      R"({"message":"sin turno abierto","diagnosis":"Abra un turno antes de cobrar, liquidar o registrar movimientos de caja"})";
  // Left without a comma and a closing brace, so that each call can add its own arguments or none.
  const std::string v = R"({"ventaId":")" + id + "\"";
  // The 1000 Bs would cover the 730 due at 36.5, and the calls after it are just as complete, so
  // the missing shift is the only reason to refuse them. Consumptions are among them although no
  // money changes hands yet.
  EXPECT_EQ(c.error("cerrar_cuenta", v + R"(,"montoRecibidoBs":"1000"})"), sin_turno);
  EXPECT_EQ(c.error("abonar_cuenta", v + R"(,"montoUsd":1})"), sin_turno);
  EXPECT_EQ(c.error("editar_abono_cuenta", v + R"(,"nuevoAbonoUsd":1})"), sin_turno);
  EXPECT_EQ(c.error("agregar_consumo", v + R"(,"sku":"RON","cantidad":"1"})"), sin_turno);
  EXPECT_EQ(c.error("eliminar_consumo", v + R"(,"consumoId":"consumo-0"})"), sin_turno);
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // Labels, debts and previews need no shift.
  c.ok("editar_cuenta", v + R"(,"nota":"luego"})");
  // These calls change texts or the type, or only read. They book nothing in a shift, so they have
  // to work between two shifts as well.
  c.ok("convertir_cuenta_a_deuda", v + R"(,"cliente":"Luis"})");
  c.ok("previsualizar_cierre_cuenta", v + "}");
  c.ok("listar_cuentas");
}

}  // namespace
}  // namespace velmora
