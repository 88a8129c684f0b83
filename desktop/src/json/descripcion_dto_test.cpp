/*
 * Exercises the table-driven writer and reader on three records described here. One record is only
 * written and carries a computed member; a small one is nested in the others and goes both ways;
 * the third is read with members that depart from their types' rules. The writing tests compare
 * the exact JSON text, so member order and omissions count. The reading tests parse a text with
 * `leer_json`, hand the value to `leer_dto` and compare either the whole record or the exact
 * refusal.
 */
#include "json/descripcion_dto.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "decimal_prueba.hpp"

namespace velmora {

// A record of every kind of member the replies use, and one nested in it.
struct ParteDescrita {
  std::string nombre;
  std::uint32_t unidades = 0;

  // Lets EXPECT_EQ compare a whole `std::expected` holding this record, as the reading tests do.
  friend bool operator==(const ParteDescrita&, const ParteDescrita&) = default;
};

// It has no equality because the tests compare only its JSON text.
struct RegistroDescrito {
  std::string texto;
  std::int64_t entero = 0;
  std::uint64_t natural = 0;
  Decimal monto;
  bool activo = false;
  std::optional<std::int64_t> cierre;
  std::optional<Decimal> tasa;
  // Left out when absent, while an empty text counts as present and is written as "".
  std::optional<std::string> nota;
  // An absent value is written as the table's text "BS", not as null.
  std::optional<std::string> moneda;
  std::vector<std::string> metodos;
  std::vector<ParteDescrita> partes;
  bool marcado = false;
};

// A specialisation has to stand before the first use of `kDto` for its type. The alias shares one
// table entry with `unidades`, so both keys fill the same member and count as the same field.
template <>
inline constexpr auto kDto<ParteDescrita> = describir_dto<ParteDescrita>(
    "ParteDescrita", campo("nombre", &ParteDescrita::nombre),
    campo("unidades", &ParteDescrita::unidades).alias("cantidad"));

// The lambda does not reveal its record type, so `campo` gets it explicitly. That computed member
// also makes this record write-only: `leer_dto` on it would not compile.
template <>
inline constexpr auto kDto<RegistroDescrito> = describir_dto<RegistroDescrito>(
    "RegistroDescrito", campo("texto", &RegistroDescrito::texto),
    campo<RegistroDescrito>("largo",
                            [](const RegistroDescrito& r) { return std::int64_t(r.texto.size()); }),
    campo("entero", &RegistroDescrito::entero), campo("natural", &RegistroDescrito::natural),
    campo("monto", &RegistroDescrito::monto), campo("activo", &RegistroDescrito::activo),
    campo("cierre", &RegistroDescrito::cierre), campo("tasa", &RegistroDescrito::tasa),
    campo("nota", &RegistroDescrito::nota).omitido_si_vacio(),
    campo("moneda", &RegistroDescrito::moneda).ausente_como("BS"),
    campo("metodos", &RegistroDescrito::metodos), campo("partes", &RegistroDescrito::partes),
    campo("marcado", &RegistroDescrito::marcado).omitido_si_vacio());

// A record read with the members' departures from their types' rules.
struct PedidoDescrito {
  std::string sku;
  // The table marks it `requerido`: the key has to appear, yet null is accepted and leaves the
  // optional empty.
  std::optional<std::uint32_t> cantidad;
  Decimal monto;
  bool urgente = false;
  std::optional<std::string> nota;
  std::vector<ParteDescrita> partes;

  friend bool operator==(const PedidoDescrito&, const PedidoDescrito&) = default;
};

// Three members have to be present: `sku` and `monto` by default, `cantidad` by its mark. They
// come first in the table, so the array minimum of 3 lets an array stop right after them, with the
// rest kept at their defaults.
template <>
inline constexpr auto kDto<PedidoDescrito> =
    describir_dto<PedidoDescrito>(
        "PedidoDescrito", campo("sku", &PedidoDescrito::sku),
        campo("cantidad", &PedidoDescrito::cantidad).requerido(),
        campo("monto", &PedidoDescrito::monto).leido_con(leer_decimal_json),
        campo("urgente", &PedidoDescrito::urgente).puede_faltar(),
        campo("nota", &PedidoDescrito::nota),
        campo("partes", &PedidoDescrito::partes).puede_faltar())
        .minimo_en_arreglo(3);

namespace {

using prueba::D;

// The computed `largo` counts the bytes of the raw text, not of its escaped form: a"b gives 3
// although its JSON takes four characters between the quotes.
TEST(DescripcionDto, WritesEachMemberInTableOrderWithItsTypesForm) {
  struct Caso {
    const char* nombre;
    RegistroDescrito registro;
    std::string esperado;
  };
  RegistroDescrito lleno;
  lleno.texto = "a\"b";
  lleno.entero = std::numeric_limits<std::int64_t>::min();
  lleno.natural = std::numeric_limits<std::uint64_t>::max();
  lleno.monto = D("-16.00");
  lleno.activo = true;
  lleno.cierre = -1;
  lleno.tasa = D("36.5000");
  // Present but empty, so `omitido_si_vacio` keeps it: for an optional only absence counts as
  // empty.
  lleno.nota = "";
  lleno.moneda = "USD";
  lleno.metodos = {"efectivo", "pago movil"};
  // The second part holds only default values and is still written in full, since omission is set
  // member by member in the table.
  lleno.partes = {{"caja", 12}, {"", 0}};
  lleno.marcado = true;
  // In the first case `activo` and `marcado` are both false, but only `marcado` is marked for
  // omission, so `activo` still appears.
  const Caso casos[] = {
      {"every member at its default: absent optionals null, omitted ones left out",
       RegistroDescrito{},
       R"({"texto":"","largo":0,"entero":0,"natural":0,"monto":"0","activo":false,)"
       R"("cierre":null,"tasa":null,"moneda":"BS","metodos":[],"partes":[]})"},
      {"every member set: limits of both integer forms, decimals at their own scale",
       lleno,
       R"({"texto":"a\"b","largo":3,"entero":-9223372036854775808,)"
       R"("natural":18446744073709551615,"monto":"-16.00","activo":true,"cierre":-1,)"
       R"("tasa":"36.5000","nota":"","moneda":"USD","metodos":["efectivo","pago movil"],)"
       R"("partes":[{"nombre":"caja","unidades":12},{"nombre":"","unidades":0}],"marcado":true})"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(texto_dto(c.registro), c.esperado) << c.nombre;
  }
}

// The top value need not be a record: `texto_dto` goes by the C++ type, so a list gives an array
// and an absent optional gives null.
TEST(DescripcionDto, WritesAListOfRecordsAndAnAbsentOne) {
  EXPECT_EQ(texto_dto(std::vector<ParteDescrita>{{"x", 1}}), R"([{"nombre":"x","unidades":1}])");
  EXPECT_EQ(texto_dto(std::optional<ParteDescrita>()), "null");
}

TEST(DescripcionDto, ReadsTheRecordFromAnObjectOrAnArray) {
  struct Caso {
    const char* json;
    std::expected<ParteDescrita, std::string> esperado;
  };
  // Unknown keys are skipped and object order is free. Giving both `unidades` and its alias is a
  // duplicate, reported under the main key. Arrays are positional, and both a short and a long one
  // are refused.
  const Caso casos[] = {
      {R"({"unidades":3,"otro":true,"nombre":"caja"})", ParteDescrita{"caja", 3}},
      {R"({"nombre":"caja","cantidad":3})", ParteDescrita{"caja", 3}},
      {R"(["caja",3])", ParteDescrita{"caja", 3}},
      {R"({"unidades":3})", std::unexpected("missing field `nombre`")},
      {R"({"nombre":"a","unidades":1,"cantidad":2})",
       std::unexpected("duplicate field `unidades`")},
      {R"(["caja"])",
       std::unexpected("invalid length 1, expected struct ParteDescrita with 2 elements")},
      {R"(["caja",1,2])", std::unexpected("invalid length 3, expected fewer elements in array")},
      {R"({"nombre":"caja","unidades":-1})",
       std::unexpected("invalid type: integer `-1`, expected u32")},
      {R"("caja")",
       std::unexpected("invalid type: string \"caja\", expected struct ParteDescrita")},
  };
  for (const Caso& c : casos) {
    auto json = leer_json(c.json, JsonValor::kProfundidadMaxima);
    // Stops the test before `*json` is read, as dereferencing an `expected` that holds an error is
    // undefined.
    ASSERT_TRUE(json.has_value()) << c.json;
    EXPECT_EQ(leer_dto<ParteDescrita>(*json), c.esperado) << c.json;
  }
}

TEST(DescripcionDto, ReadsEachMemberAsItsTableSays) {
  struct Caso {
    const char* json;
    std::expected<PedidoDescrito, std::string> esperado;
  };
  // Null differs from a missing key: `cantidad` accepts null but not absence, whereas `partes`
  // accepts absence but not null. When the two-element array falls short of the minimum of 3, the
  // refusal still names all 6 elements of the table.
  const Caso casos[] = {
      {R"({"sku":"A1","cantidad":2,"monto":2.50})",
       PedidoDescrito{"A1", 2, D("2.50"), false, std::nullopt, {}}},
      {R"({"sku":"A1","cantidad":null,"monto":"1","urgente":true,"nota":"x",)"
       R"("partes":[["caja",12]]})",
       PedidoDescrito{"A1", std::nullopt, D("1"), true, "x", {{"caja", 12}}}},
      {R"(["A1",2,"0.10"])", PedidoDescrito{"A1", 2, D("0.10"), false, std::nullopt, {}}},
      {R"({"sku":"A1","monto":"1"})", std::unexpected("missing field `cantidad`")},
      {R"({"cantidad":1,"monto":"1"})", std::unexpected("missing field `sku`")},
      {R"({"sku":"A1","cantidad":1})", std::unexpected("missing field `monto`")},
      {R"(["A1",2])",
       std::unexpected("invalid length 2, expected struct PedidoDescrito with 6 elements")},
      {R"({"sku":"A1","cantidad":1,"monto":true})",
       std::unexpected(
           "invalid type: boolean `true`, expected a Decimal type representing a fixed-point "
           "number")},
      {R"({"sku":"A1","cantidad":1,"monto":"1","partes":null})",
       std::unexpected("invalid type: null, expected a sequence")},
  };
  for (const Caso& c : casos) {
    auto json = leer_json(c.json, JsonValor::kProfundidadMaxima);
    ASSERT_TRUE(json.has_value()) << c.json;
    EXPECT_EQ(leer_dto<PedidoDescrito>(*json), c.esperado) << c.json;
  }
}

}  // namespace
}  // namespace velmora
