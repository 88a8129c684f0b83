// Every field that names something (a product's SKU and name, a category, a
// payment method, the method of a sale's payment, an operator, a shift's
// operators, a customer, an account's label, the business) refuses a text that
// shows as another or as nothing, through the commands the page calls, and
// stores nothing when it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/aleatorio.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/respuestas.hpp"
#include "tasa_bcv/cambio_tasa.hpp"

namespace velmora {
namespace {

// A command whose argument object names something at "@".
struct Campo {
  std::string_view comando;
  std::string_view argumentos;
  std::string_view mensaje;  // the refusal's message
  std::string_view campo;    // the field as the diagnosis names it
};

constexpr Campo kCampos[] = {
    {"crear_producto",
     R"({"input":{"sku":"@","nombre":"Harina","precioUsd":"2.50","impuestoPct":"16","stockInicial":"10","pesable":false}})",
     "SKU invalido", "El SKU"},
    {"crear_producto",
     R"({"input":{"sku":"B2","nombre":"@","precioUsd":"2.50","impuestoPct":"16","stockInicial":"10","pesable":false}})",
     "nombre invalido", "El nombre"},
    {"crear_categoria", R"({"nombre":"@"})", "nombre invalido", "El nombre"},
    {"crear_metodo_pago", R"({"nombre":"@","moneda":"USD"})", "nombre invalido", "El nombre"},
    {"registrar_venta",
     R"({"items":[{"sku":"A1","cantidad":"1"}],"montoRecibidoBs":"91.25","pagos":[{"metodo":"@","moneda":"BS","montoUsd":"0","montoBs":"91.25"}]})",
     "texto invalido", "El metodo de pago"},
    {"crear_operador", R"({"nombre":"@"})", "nombre invalido", "El nombre"},
    {"asignar_operadores_turno", R"({"operadores":["Ana","@"]})", "nombre invalido", "El nombre"},
    {"abrir_cuenta", R"({"etiqueta":"Fiado","tipo":"deuda","cliente":"@"})", "texto invalido",
     "El cliente"},
    {"abrir_cuenta", R"({"etiqueta":"@"})", "texto invalido", "La etiqueta"},
    {"inicializar_negocio", R"({"nombre":"@","rubros":1})", "nombre invalido", "El nombre"},
};

// Characters that show as nothing, each as its UTF-8 text. The byte order
// mark, the overrides and the isolates were refused in every text before any
// other check; a name of one of them alone still says so.
constexpr std::string_view kDeSiempre[] = {"\uFEFF", "\u202E", "\u2066"};
constexpr std::string_view kInvisibles[] = {
    "\u200B", "\u200C", "\u200D", "\u200E", "\u200F",       // zero-width and direction marks
    "\u061C", "\u2060", "\u2061", "\u2062", "\u2063", "\u2064",  // Arabic mark, joiner, operators
    "\u00AD", "\u180E", "\uFEFF", "\u202E", "\u2066",       // soft hyphen, Mongolian separator, ...
    "\U000E0001", "\U000E0041", "\U000E007F",               // tag characters
    "\u3164", "\u115F", "\u1160", "\uFFA0", "\u2800", "\u034F",  // blank fillers
    "\uFE0F", "\uFE0E", "\U000E0100",                      // variation selectors after a letter
};

std::string con(std::string_view plantilla, std::string_view nombre) {
  std::string texto(plantilla);
  texto.replace(texto.find('@'), 1, nombre);
  return texto;
}

std::string error(std::string_view mensaje, std::string_view campo, std::string_view que) {
  return serializar_uierror(
      UIError(std::string(mensaje), std::string(campo) + " no puede " + std::string(que)));
}

class Nombres : public ::testing::Test {
 protected:
  Nombres() {
    prueba::poner_negocio(*c.estado, "Bodega", 15);  // every trade: accounts and debts too
    prueba::poner_turno(*c.estado);
    Producto a1 = prueba::producto("A1", "10");
    a1.precio_usd = prueba::D("2.50");
    prueba::poner_producto(*c.estado, a1);
    (void)tomar_tasa_manual(*c.estado->servicio_tasa, prueba::D("36.50"));
  }

  RelojFijo reloj{1'700'000'000};
  AleatorioFijo aleatorio{17};
  prueba::Comandos c;
};

TEST_F(Nombres, EveryNameFieldRefusesWhatShowsAsNothing) {
  const auto antes = c.entorno.volcar_todo();
  for (const Campo& campo : kCampos) {
    for (std::string_view invisible : kInvisibles) {
      // Inside a name it is refused as invisible; alone, the name shows as
      // nobody.
      const std::string dentro = "ZEL" + std::string(invisible) + "LE";
      EXPECT_EQ(c.error(campo.comando, con(campo.argumentos, dentro)),
                error(campo.mensaje, campo.campo, "tener caracteres invisibles de formato"))
          << campo.comando << " " << dentro;
      const std::string solo = " " + std::string(invisible) + " ";
      const bool de_siempre = std::ranges::find(kDeSiempre, invisible) != std::end(kDeSiempre);
      EXPECT_EQ(c.error(campo.comando, con(campo.argumentos, solo)),
                error(campo.mensaje, campo.campo,
                      de_siempre ? "tener caracteres invisibles de formato" : "estar en blanco"))
          << campo.comando << " " << solo;
    }
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

// What looks as it is written is taken: accents, a combining accent, an emoji
// with its selector, an ideograph with its own, and the space of a full name.
TEST_F(Nombres, NamesThatShowAsWrittenAreTaken) {
  const std::string_view visibles[] = {"Ñañez", "Cafe\u0301", "Ron \u2764\uFE0F", "\u845B\U000E0100"};
  int n = 0;
  for (std::string_view nombre : visibles) {
    const std::string texto(nombre);
    const std::string sku = "V" + std::to_string(++n);
    c.ok("crear_producto", R"({"input":{"sku":")" + sku + R"(","nombre":")" + texto +
                               R"(","precioUsd":"1","impuestoPct":"0","stockInicial":"1","pesable":false}})");
    c.ok("crear_categoria", R"({"nombre":")" + texto + "\"}");
    c.ok("crear_operador", R"({"nombre":")" + texto + "\"}");
    c.ok("abrir_cuenta", R"({"etiqueta":")" + texto + R"(","tipo":"deuda","cliente":")" + texto + "\"}");
  }
}

}  // namespace
}  // namespace velmora
