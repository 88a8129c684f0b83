/*
 * Checks the set-up of the business, its payment methods and its PIN by sending JSON arguments to
 * the commands and comparing whole answers as text. Small helpers build the arguments; where an
 * answer cannot show what was stored, a test reads the configuration record or dumps the trees. A
 * store accepts one set-up, so tests that need several successful ones build a new `Comandos` for
 * each, while the refused ones share a single store to show that nothing is left behind. PINs that
 * the commands would refuse today are written straight into the record.
 */
#include "comandos/negocio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "comandos_prueba.hpp"
#include "models/config_negocio.hpp"
#include "negocio_prueba.hpp"
#include "servicios/negocio/verificador_pin.hpp"

namespace velmora {
namespace {

// These are complete answers, compared byte for byte, so key order, accents and punctuation are
// part of what the tests hold fixed.
constexpr std::string_view kSinNegocio =
    R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})";
constexpr std::string_view kPinCorto =
    R"({"message":"pin muy corto","diagnosis":"El PIN debe tener al menos 6 dígitos"})";
// The `j` delimiter is needed because the text holds a parenthesis followed by a quote, as in
// (0-9)", which would end a plain raw string early.
constexpr std::string_view kPinInvalido =
    R"j({"message":"pin invalido","diagnosis":"El PIN debe tener de 6 a 12 dígitos (0-9)"})j";
constexpr std::string_view kPinIncorrecto =
    R"({"message":"pin incorrecto","diagnosis":"La clave anterior no coincide"})";
constexpr std::string_view kRubros =
    R"j({"message":"seleccion de rubros invalida","diagnosis":"Active al menos un rubro conocido (abasto, panaderia, licoreria)"})j";

// A JSON string literal of `texto` (the tests' texts need no escapes).
std::string cita(std::string_view texto) {
  return "\"" + std::string(texto) + "\"";
}

// Set-up arguments that are valid except perhaps for the PIN, so a refusal can only come from the
// PIN checks.
std::string con_pin(std::string_view pin) {
  return R"({"nombre":"Bodega","rubros":1,"pinDueno":)" + cita(pin) + "}";
}

std::string pin(std::string_view texto) {
  return R"({"pin":)" + cita(texto) + "}";
}

std::string cambio(std::string_view anterior, std::string_view nuevo) {
  return R"({"pinAnterior":)" + cita(anterior) + R"(,"pinNuevo":)" + cita(nuevo) + "}";
}

// Reads the verifier from the record itself, since `obtener_config` tells only whether there is
// one. Both `value()` calls throw if the load fails or there is no business, so call it after a
// set-up. The store is held only until the end of the statement, with the text already copied out.
std::string verificador_guardado(prueba::Comandos& c) {
  return c.estado->base_datos->bloquear()->cargar_config_negocio().value().value().pin_dueno;
}

TEST(Negocio, SetUpIsAnsweredByObtenerConfigWithTheDefaultPaymentMethods) {
  prueba::Comandos c;
  // Before set-up the answer is null and not an error, unlike the PIN commands, which refuse to
  // run without a business.
  EXPECT_EQ(c.ok("obtener_config"), "null");
  EXPECT_EQ(c.ok("inicializar_negocio", R"({"nombre":"Bodega","rubros":8})"), "null");
  EXPECT_EQ(
      c.ok("obtener_config"),
      R"({"nombre":"Bodega","rubros":8,"capacidades":241,"tienePin":false,"privacidadInventario":false})");
  // Listed by name, the tree's key order.
  EXPECT_EQ(
      c.ok("listar_metodos_pago"),
      R"([{"nombre":"BINAN.USDT","moneda":"USD"},{"nombre":"BIOPAGO","moneda":"BS"},)"
      R"({"nombre":"BS.EFEC.","moneda":"BS"},{"nombre":"DOL.CASH","moneda":"USD"},)"
      R"({"nombre":"PAGO MOVIL","moneda":"BS"},{"nombre":"PUNTOD.VENTA","moneda":"BS"},)"
      R"({"nombre":"TRANSF.BS.","moneda":"BS"},{"nombre":"ZELLE","moneda":"USD"}])");
}

// The answer the page reads at every load (a store opened read-only on a full
// disk answers true with the notice: desktop/tools/disco_lleno_test.py).
TEST(Negocio, AStoreWithSpaceIsNotReadOnly) {
  prueba::Comandos c;
  EXPECT_EQ(c.ok("estado_almacen"), R"({"soloLectura":false,"aviso":null})");
}

// `capacidades` is never sent by the caller: it comes from the bits of `rubros` and is answered
// beside them.
TEST(Negocio, CapabilitiesFollowTheBusinessTypes) {
  // The values combine by bitwise OR, not by adding. The single types give 3, 7, 9 and 241, which
  // share bits: 3 | 7 | 9 | 241 = 255, the value for 15, while their sum would be 260.
  const std::pair<int, int> casos[] = {{15, 255}, {1, 3}, {2, 7}, {4, 9}, {8, 241}};
  for (const auto& [rubros, capacidades] : casos) {
    // A new store for each case, because a second set-up on the same one would be refused.
    prueba::Comandos c;
    c.ok("inicializar_negocio",
         R"({"nombre":"B","rubros":)" + std::to_string(rubros) + R"(,"privacidadInventario":true})");
    EXPECT_EQ(c.ok("obtener_config"), R"({"nombre":"B","rubros":)" + std::to_string(rubros) +
                                          R"(,"capacidades":)" + std::to_string(capacidades) +
                                          R"(,"tienePin":false,"privacidadInventario":true})");
  }
}

TEST(Negocio, RefusedSetUpsWriteNothing) {
  // One byte over the limit of 128; `NamesAreTakenAsGiven` covers the 128 that still fit.
  const std::string largo(129, 'n');
  // Two PIN checks run in order. Length is counted after trimming, so "  12345 " counts 5 and is
  // too short. The digit rule then looks at the text as received, so " 123456 " passes the first
  // check with 6 and fails the second for its spaces. Digits from other scripts fail too, although
  // they are six characters and more than six bytes.
  const std::pair<std::string, std::string> casos[] = {
      {R"({"nombre":"Bodega","rubros":0})", std::string(kRubros)},
      {R"({"nombre":"Bodega","rubros":16})", std::string(kRubros)},
      {R"({"nombre":"","rubros":1})",
       R"({"message":"nombre invalido","diagnosis":"Nombre invalido: longitud 1-128"})"},
      {R"({"nombre":")" + largo + R"(","rubros":1})",
       R"({"message":"nombre invalido","diagnosis":"Nombre invalido: longitud 1-128"})"},
      {R"({"nombre":"Bodega\u0000","rubros":1})",
       R"({"message":"nombre invalido","diagnosis":"El nombre no puede tener caracteres de control"})"},
      {R"({"nombre":"   ","rubros":1})",
       R"({"message":"nombre invalido","diagnosis":"El nombre no puede estar en blanco"})"},
      {R"({"nombre":"\u2028","rubros":1})",
       R"({"message":"nombre invalido","diagnosis":"El nombre no puede tener caracteres invisibles de formato"})"},
      {R"({"nombre":"Bodega \u202Eotra","rubros":1})",
       R"({"message":"nombre invalido","diagnosis":"El nombre no puede tener caracteres invisibles de formato"})"},
      {con_pin("12345"), std::string(kPinCorto)},
      {con_pin("  12345 "), std::string(kPinCorto)},
      // Six to twelve ASCII digits and nothing else.
      {con_pin("abcdef"), std::string(kPinInvalido)},
      {con_pin(" 123456 "), std::string(kPinInvalido)},
      {con_pin("123456\\u0000"), std::string(kPinInvalido)},
      {con_pin("\u0661\u0661\u0661\u0661\u0661\u0661"), std::string(kPinInvalido)},
      {con_pin("\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16"), std::string(kPinInvalido)},
      {con_pin("-1e999"), std::string(kPinInvalido)},
      {con_pin("1234567890123"), std::string(kPinInvalido)},
      {con_pin(std::string(1000, '7')), std::string(kPinInvalido)},
  };
  // One store serves all the cases, so a refusal that wrote anything would still show in the dumps
  // at the end.
  prueba::Comandos c;
  for (const auto& [argumentos, error] : casos) {
    EXPECT_EQ(c.error("inicializar_negocio", argumentos), error) << argumentos;
  }
  // Both trees are checked because a set-up writes the record and also the default payment
  // methods; a refusal must leave neither.
  EXPECT_TRUE(c.entorno.volcar(Arbol::Config).empty());
  EXPECT_TRUE(c.entorno.volcar(Arbol::MetodosPago).empty());
}

// The two edges of the name rule: exactly 128 bytes is accepted, and outer spaces are stored, not
// trimmed. Operator names differ here, as they are trimmed.
TEST(Negocio, NamesAreTakenAsGiven) {
  for (const std::string& nombre : {std::string(128, 'n'), std::string(" Bodega ")}) {
    prueba::Comandos c;
    c.ok("inicializar_negocio", R"({"nombre":")" + nombre + R"(","rubros":1})");
    EXPECT_EQ(c.estado->base_datos->bloquear()
                  ->cargar_config_negocio()
                  .value()
                  .value()
                  .nombre.como_texto(),
              nombre);
  }
}

TEST(Negocio, ASecondSetUpIsRefusedAfterItsOwnChecks) {
  prueba::Comandos c;
  c.ok("inicializar_negocio", R"({"nombre":"Bodega","rubros":1})");
  // Deleting a default method before the snapshot makes a repeated seeding visible: if the refused
  // set-up wrote the defaults again, ZELLE would come back and the dumps would differ.
  c.ok("eliminar_metodo_pago", R"({"nombre":"ZELLE"})");
  const auto antes = c.entorno.volcar_todo();
  // These arguments are valid, so they get as far as the check for an existing business. The next
  // call has no `rubros` and is refused for that instead, which shows that the arguments are
  // checked first.
  EXPECT_EQ(
      c.error("inicializar_negocio", R"({"nombre":"Otra","rubros":15,"pinDueno":"123456"})"),
      R"j({"message":"violacion de negocio: el negocio ya esta inicializado","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j");
  EXPECT_EQ(c.error("inicializar_negocio", R"({"nombre":"Otra","rubros":0})"), kRubros);
  // The deleted method is not seeded again.
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

// A missing PIN, null, an empty text and one of only blanks all mean "no PIN" and are not refused
// as too short. The \t reaches the command as a JSON escape and is read as a tab.
TEST(Negocio, BlankPinsSetNoPin) {
  for (const char* argumentos :
       {R"({"nombre":"Bodega","rubros":1})", R"({"nombre":"Bodega","rubros":1,"pinDueno":null})",
        R"({"nombre":"Bodega","rubros":1,"pinDueno":""})",
        R"({"nombre":"Bodega","rubros":1,"pinDueno":" \t "})"}) {
    prueba::Comandos c;
    c.ok("inicializar_negocio", argumentos);
    EXPECT_EQ(verificador_guardado(c), "") << argumentos;
    // An empty PIN must not match an empty verifier: with no PIN set the answer is false, not
    // true.
    EXPECT_EQ(c.ok("validar_pin_dueno", pin("")), "false") << argumentos;
  }
}

TEST(Negocio, APinIsStoredOnlyAsItsVerifierAndMatchedUntrimmed) {
  prueba::Comandos c;
  // Twelve digits is the longest PIN the rule accepts; `RefusedSetUpsWriteNothing` tries thirteen.
  c.ok("inicializar_negocio", con_pin("123456789012"));
  const std::string guardado = verificador_guardado(c);
  // The prefix fixes the costs a new verifier is made with: 65536 KiB of memory, 3 passes and 4
  // lanes. Changing them in the code breaks this test.
  EXPECT_TRUE(guardado.starts_with("$argon2id$v=19$m=65536,t=3,p=4$")) << guardado;
  EXPECT_EQ(guardado.find("123456"), std::string::npos);
  EXPECT_EQ(c.ok("obtener_config"),
            R"({"nombre":"Bodega","rubros":1,"capacidades":3,"tienePin":true,"privacidadInventario":false})");
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("123456789012")), "true");
  // The same digits after a space do not match: the text is compared as received, with no trimming
  // to help a near miss.
  EXPECT_EQ(c.ok("validar_pin_dueno", pin(" 123456789012")), "false");
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("")), "false");
}

// PINs set before the digit rule (any six bytes or more, hashed as received)
// keep opening the panel; checks of texts no stored PIN can be answer false.
TEST(Negocio, PinsStoredBeforeTheDigitRuleStillMatch) {
  // None of these could be set now: letters, a leading space, and sixteen digits where twelve is
  // the limit.
  for (const std::string& guardado : {std::string("abcdef"), std::string(" 123456"),
                                      std::string("1234567890123456")}) {
    prueba::Comandos c;
    prueba::poner_negocio(*c.estado);
    {
      // The inner block ends the hold on the store before the commands run, since they need to
      // lock it for themselves.
      auto acceso = c.estado->base_datos->bloquear();
      ConfigNegocio config = acceso->cargar_config_negocio().value().value();
      // Costs this low keep the test quick. They also show that a verifier made with costs other
      // than those of set-up still matches.
      config.pin_dueno =
          crear_verificador_pin(guardado, {.memoria_kib = 64, .pasadas = 1, .carriles = 1});
      ASSERT_TRUE(acceso->actualizar_config_negocio(config).has_value());
    }
    EXPECT_EQ(c.ok("validar_pin_dueno", pin(guardado)), "true") << guardado;
    // The old PIN is only compared with the verifier, so "abcdef" is accepted here; the digit rule
    // applies to the new PIN alone.
    EXPECT_EQ(c.ok("cambiar_pin_dueno", cambio(guardado, "246810")), "true") << guardado;
    EXPECT_EQ(c.ok("validar_pin_dueno", pin("246810")), "true") << guardado;
  }
  prueba::Comandos c;
  c.ok("inicializar_negocio", con_pin("123456"));
  // None of these can be the stored PIN. They get the answers of an ordinary wrong PIN, false or
  // "pin incorrecto", and not "pin invalido", so the format of the old PIN is not reported apart.
  for (const std::string& texto : {std::string(1000, '1'), std::string("123456\\u0000"),
                                   std::string("\u0661\u0661\u0661\u0661\u0661\u0661")}) {
    EXPECT_EQ(c.ok("validar_pin_dueno", pin(texto)), "false") << texto;
    EXPECT_EQ(c.error("cambiar_pin_dueno", cambio(texto, "222222")), kPinIncorrecto) << texto;
  }
}

// Without a business the check is an error, not false, and the attempted change must not create a
// record.
TEST(Negocio, PinCommandsNeedTheBusiness) {
  prueba::Comandos c;
  EXPECT_EQ(c.error("validar_pin_dueno", pin("123456")), kSinNegocio);
  EXPECT_EQ(c.error("cambiar_pin_dueno", cambio("", "123456")), kSinNegocio);
  EXPECT_TRUE(c.entorno.volcar(Arbol::Config).empty());
}

TEST(Negocio, ChangingThePinNeedsTheOldOne) {
  prueba::Comandos c;
  c.ok("inicializar_negocio", R"({"nombre":"Bodega","rubros":1})");
  // No PIN yet: the old one is not looked at.
  EXPECT_EQ(c.ok("cambiar_pin_dueno", cambio("cualquiera", "111111")), "true");
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("111111")), "true");

  // The next two calls fail for different reasons, a wrong old PIN and then a short new one, and
  // neither may touch the record.
  const auto antes = c.entorno.volcar(Arbol::Config);
  EXPECT_EQ(c.error("cambiar_pin_dueno", cambio("999999", "222222")), kPinIncorrecto);
  // " 2222 " is six bytes long but four once trimmed, so it is too short; counting the raw text
  // would have let it past this check.
  EXPECT_EQ(c.error("cambiar_pin_dueno", cambio("111111", " 2222 ")), kPinCorto);
  EXPECT_EQ(c.entorno.volcar(Arbol::Config), antes);

  EXPECT_EQ(c.ok("cambiar_pin_dueno", cambio("111111", "222222")), "true");
  // The change replaces the verifier, so the previous PIN stops matching at once.
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("111111")), "false");
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("222222")), "true");

  // A blank new PIN removes it; the rest of the record stays.
  EXPECT_EQ(c.ok("cambiar_pin_dueno", cambio("222222", "  ")), "true");
  EXPECT_EQ(c.ok("obtener_config"),
            R"({"nombre":"Bodega","rubros":1,"capacidades":3,"tienePin":false,"privacidadInventario":false})");
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("222222")), "false");
}

TEST(Negocio, AnOlderShaVerifierIsAcceptedAndReplacedAtTheNextChange) {
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado);
  {
    auto acceso = c.estado->base_datos->bloquear();
    ConfigNegocio config = acceso->cargar_config_negocio().value().value();
    // This older form is the bare hex digest of the PIN, without the "$argon2id$" prefix that new
    // verifiers carry.
    config.pin_dueno = sha256_hex("654321");
    ASSERT_TRUE(acceso->actualizar_config_negocio(config).has_value());
  }
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("654321")), "true");
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("654320")), "false");
  // A wrong old PIN is refused for this form too; the correct one in the next call still matches,
  // so the failed attempt did not spoil the verifier.
  EXPECT_EQ(c.error("cambiar_pin_dueno", cambio("654320", "777777")), kPinIncorrecto);
  EXPECT_EQ(c.ok("cambiar_pin_dueno", cambio("654321", "777777")), "true");
  EXPECT_TRUE(verificador_guardado(c).starts_with("$argon2id$"));
  EXPECT_EQ(c.ok("validar_pin_dueno", pin("777777")), "true");
}

}  // namespace
}  // namespace velmora
