/*
 * Exercises the shift commands through the command frame, from JSON arguments to JSON answers, and
 * checks what they leave in the store. A fixture sets up a business, a fixed clock, fixed
 * randomness and a rate; a variant drops the rate. Refusals are compared as whole JSON texts,
 * often with a dump of the store taken before and after to show that nothing was written. Several
 * tests seed shifts or sales straight into the store to reach states the commands would take long
 * to build.
 */
#include "comandos/jornadas.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "comandos_prueba.hpp"
#include "json/json_valor.hpp"
#include "models/aleatorio.hpp"
#include "models/reloj.hpp"
#include "models/venta.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/respuestas.hpp"
#include "servicios/negocio/verificador_pin.hpp"
#include "tasa_prueba.hpp"

namespace velmora {
namespace {

// The expected refusals are compared character by character, so a change of wording or of key
// order in an answer breaks these tests.
constexpr std::string_view kSinNegocio =
    R"({"message":"negocio sin inicializar","diagnosis":"Ejecute el asistente inicial antes de operar"})";
constexpr std::string_view kSinJornada =
    R"({"message":"sin jornada","diagnosis":"No hay jornada abierta"})";
constexpr std::string_view kSinJornadaParaCerrar =
    R"({"message":"sin jornada","diagnosis":"No hay jornada abierta para cerrar"})";
constexpr std::string_view kSinTasa =
    R"({"message":"sin tasa BCV vigente","diagnosis":"Actualice la tasa manual o revise la conexion antes de cobrar"})";
constexpr std::string_view kUnaCuenta =
    R"({"message":"1 cuentas activas abiertas","diagnosis":"Pase las cuentas a deuda (o liquide) antes de cerrar la jornada"})";

// 21:30 on 14 March 2026 at the shop's UTC-4: already 15 March in UTC.
constexpr std::int64_t kNocheDel14 = 1'773'538'200;

// The function returns a value, so it cannot use `ASSERT_`. On bad text it records the failure and
// returns a default value, and the test goes on.
JsonValor json(const std::string& texto) {
  auto v = leer_json(texto);
  EXPECT_TRUE(v.has_value()) << texto;
  return v ? std::move(*v) : JsonValor();
}

// Keeps order and duplicates, which the staffing tests compare.
std::vector<std::string> textos_de(const JsonValor& arreglo) {
  std::vector<std::string> salida;
  for (const JsonValor& v : arreglo.elementos()) salida.push_back(v.como_texto());
  return salida;
}

using Lista = std::vector<std::string>;

// A sale record stored under its id (no signature, no flush).
void poner_venta(AppState& estado, std::string id, std::int64_t fecha, bool cuenta,
                 EstadoVenta abierta, std::string canal) {
  Venta v;
  v.id = std::move(id);
  v.es_cuenta = cuenta;
  v.estado = abierta;
  v.fecha_apertura_unix = fecha;
  v.fecha_unix = fecha;
  v.canal = std::move(canal);
  // The store stays locked until `acceso` goes out of scope at the end of the function, so the
  // helper must not be called while the lock is already held.
  auto acceso = estado.base_datos->bloquear();
  auto t = acceso->arbol(Arbol::Ventas).value();
  // The key is a view of the bytes of `v.id`, not a copy; `v` has to outlive the insert.
  const std::span<const std::uint8_t> clave(reinterpret_cast<const std::uint8_t*>(v.id.data()),
                                            v.id.size());
  // In a helper, `ASSERT_` leaves the helper and not the calling test.
  ASSERT_TRUE(t.insert(clave, codificar_venta(v)).has_value());
}

// The business is stored in the constructor, so each test starts past the set-up guard but without
// a shift. Tests that need one call `abrir` or seed it.
class Jornadas : public ::testing::Test {
 protected:
  explicit Jornadas(std::optional<TasaActual> tasa = prueba::tasa("BCV", "36.50")) : c(tasa) {
    prueba::poner_negocio(*c.estado);
  }

  JsonValor abrir(std::string_view argumentos = R"({"operador":"Ana"})") {
    return json(c.ok("abrir_jornada", argumentos));
  }

  // Declared before `c`, so clock and randomness are already fixed when the command environment is
  // built and are still there when it is destroyed.
  RelojFijo reloj{kNocheDel14};
  AleatorioFijo azar{7};
  prueba::Comandos c;
};

// Same business, no rate: it separates what merely records a rate from what requires one.
class JornadasSinTasa : public Jornadas {
 protected:
  JornadasSinTasa() : Jornadas(std::nullopt) {}
};

// The operator commands are listed too, since they sit behind the same guard. The arguments are
// well formed, so the refusal cannot come from reading them.
TEST(JornadasSinNegocio, EveryCommandRunsTheSetUpGuardFirst) {
  prueba::Comandos c(prueba::tasa("BCV", "36.50"));
  const std::pair<const char*, const char*> llamadas[] = {
      {"abrir_jornada", R"({"operador":"Ana"})"},
      {"asignar_operadores_turno", R"({"operadores":["Ana"]})"},
      {"relevar_operador_jornada", R"({"operador":"Ana"})"},
      {"cerrar_jornada", "{}"},
      {"obtener_jornada_actual", "{}"},
      {"listar_historico_jornadas", "{}"},
      {"listar_operadores", "{}"},
      {"crear_operador", R"({"nombre":"Ana"})"},
      {"editar_operador", R"({"id":"op-1","nombre":"Ana"})"},
      {"eliminar_operador", R"({"id":"op-1"})"},
      {"alternar_operador", R"({"id":"op-1"})"},
  };
  // `op-1` does not exist, yet the edit, delete and toggle calls must still give the set-up error:
  // the guard comes before the record lookup.
  for (const auto& [nombre, argumentos] : llamadas) {
    EXPECT_EQ(c.error(nombre, argumentos), kSinNegocio) << nombre;
  }
  // A refused call must leave no record behind, neither of a shift nor of an operator.
  EXPECT_TRUE(c.entorno.volcar(Arbol::Jornadas).empty());
  EXPECT_TRUE(c.entorno.volcar(Arbol::Operadores).empty());
}

// The list deliberately repeats Ana and leaves out Luis, the opening operator. Both lists must
// come back exactly as given: no duplicate dropped, no Luis added.
TEST_F(Jornadas, OpeningStartsAShiftUnderAnIdOfTheUtcDate) {
  EXPECT_EQ(c.ok("obtener_jornada_actual"), "null");
  const JsonValor j = abrir(R"({"operador":"Luis","operadores":["Ana","Ana"]})");
  const std::string id = j.buscar("id")->como_texto();
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(^JOR-\d{8}-[0-9A-F]{6}$)"))) << id;
  // The fixed clock reads 14 March in the shop but 01:30 on 15 March in UTC, so an id built from
  // the local date would fail here.
  EXPECT_TRUE(id.starts_with("JOR-20260315-")) << id;
  EXPECT_EQ(j.buscar("estado")->como_texto(), "abierta");
  EXPECT_EQ(j.buscar("inicioUnix")->como_texto(), std::to_string(kNocheDel14));
  EXPECT_TRUE(j.buscar("finUnix")->es_nulo());
  EXPECT_EQ(j.buscar("operadorInicial")->como_texto(), "Luis");
  EXPECT_EQ(j.buscar("operadorActual")->como_texto(), "Luis");
  EXPECT_EQ(textos_de(*j.buscar("operadoresActivos")), (Lista{"Ana", "Ana"}));
  EXPECT_EQ(textos_de(*j.buscar("operadoresRelevo")), (Lista{"Ana", "Ana"}));
  EXPECT_EQ(j.buscar("tasaInicio")->como_texto(), "36.50");
  EXPECT_TRUE(j.buscar("checksumSha256")->es_nulo());
  // What was answered is what is stored.
  EXPECT_EQ(json(c.ok("obtener_jornada_actual")), j);
  EXPECT_EQ(c.entorno.volcar(Arbol::Jornadas).size(), 1u);
}

// An explicit null for `operadores` counts as no list: both lists start empty even though Ana is
// the current operator.
TEST_F(Jornadas, ASecondOpeningIsRefusedAndWritesNothing) {
  const JsonValor j = abrir(R"({"operador":"Ana","operadores":null})");
  EXPECT_EQ(textos_de(*j.buscar("operadoresActivos")), Lista{});
  EXPECT_EQ(textos_de(*j.buscar("operadoresRelevo")), Lista{});
  // Comparing the whole dump also catches a rewrite of the existing shift, which a count of
  // records would miss.
  const auto antes = c.entorno.volcar(Arbol::Jornadas);
  EXPECT_EQ(
      c.error("abrir_jornada", R"({"operador":"Luis"})"),
      R"({"message":"jornada abierta","diagnosis":"Ya existe una jornada laboral abierta"})");
  EXPECT_EQ(c.entorno.volcar(Arbol::Jornadas), antes);
}

// A shift may be opened without a rate, but that does not make it closable: the zero it started at
// is not accepted as a closing rate.
TEST_F(JornadasSinTasa, OpeningWithoutARateStartsAtZeroButClosingIsRefused) {
  EXPECT_EQ(abrir().buscar("tasaInicio")->como_texto(), "0");
  EXPECT_EQ(c.error("cerrar_jornada"), kSinTasa);
}

// Both the rate and the shift are missing here. The answer names the rate, which fixes the order
// of the two checks.
TEST_F(JornadasSinTasa, TheRateIsCheckedBeforeTheShift) {
  EXPECT_EQ(c.error("cerrar_jornada"), kSinTasa);
}

// The active list is replaced while the relief list only grows. From A, B, assigning B, C leaves
// B, C active and makes the relief list A, B, C: B is already there, C is appended.
TEST_F(Jornadas, StaffingKeepsEveryoneWhoWorkedTheShift) {
  abrir(R"({"operador":"A","operadores":["A","B"]})");
  JsonValor j = json(c.ok("asignar_operadores_turno", R"({"operadores":["B","C"]})"));
  EXPECT_EQ(textos_de(*j.buscar("operadoresActivos")), (Lista{"B", "C"}));
  EXPECT_EQ(textos_de(*j.buscar("operadoresRelevo")), (Lista{"A", "B", "C"}));
  // Assigning a staff list without A does not change who is current.
  EXPECT_EQ(j.buscar("operadorActual")->como_texto(), "A");

  // An empty assignment is allowed and clears the active list, but not the record of who has
  // worked.
  j = json(c.ok("asignar_operadores_turno", R"({"operadores":[]})"));
  EXPECT_EQ(textos_de(*j.buscar("operadoresActivos")), Lista{});
  EXPECT_EQ(textos_de(*j.buscar("operadoresRelevo")), (Lista{"A", "B", "C"}));

  j = json(c.ok("relevar_operador_jornada", R"({"operador":"D"})"));
  // Repeated on purpose: relieving with the operator who is already current succeeds and must not
  // list D twice.
  j = json(c.ok("relevar_operador_jornada", R"({"operador":"D"})"));
  EXPECT_EQ(j.buscar("operadorActual")->como_texto(), "D");
  EXPECT_EQ(j.buscar("operadorInicial")->como_texto(), "A");
  EXPECT_EQ(textos_de(*j.buscar("operadoresActivos")), Lista{"D"});
  EXPECT_EQ(textos_de(*j.buscar("operadoresRelevo")), (Lista{"A", "B", "C", "D"}));
  EXPECT_EQ(json(c.ok("obtener_jornada_actual")), j);
}

// A shift names at most 20 operators, in its active list and in its relief
// list: a longer list is refused before a name is read, and a relief or an
// assignment that would take the relief list past 20 is refused.
TEST_F(Jornadas, AShiftNamesTwentyOperatorsAtMost) {
  // Builds a JSON array of consecutive names: `lista(19, 2)` gives `["Op19","Op20"]`.
  const auto lista = [](int desde, int n) {
    std::string texto = "[";
    for (int i = 0; i < n; ++i) texto += (i ? ",\"" : "\"") + ("Op" + std::to_string(desde + i)) + "\"";
    return texto + "]";
  };
  const auto demasiados = [](std::size_t n) {
    return serializar_uierror(UIError("operadores fuera de rango: " + std::to_string(n),
                                      "Una jornada admite hasta 20 operadores"));
  };
  // Both lists are over the limit, and the refusal must quote the length received, 21 or 10000.
  EXPECT_EQ(c.error("abrir_jornada", R"({"operador":"Ana","operadores":)" + lista(0, 21) + "}"),
            demasiados(21));
  EXPECT_EQ(c.error("abrir_jornada",
                    R"({"operador":"Ana","operadores":)" + lista(0, 10000) + "}"),
            demasiados(10000));
  EXPECT_TRUE(c.entorno.volcar(Arbol::Jornadas).empty());
  // Exactly 20 is accepted and fills the relief list. Ana is the current operator but in neither
  // list, so she does not count towards it.
  abrir(R"({"operador":"Ana","operadores":)" + lista(0, 20) + "}");

  const auto antes = c.entorno.volcar_todo();
  // Three ways to reach 21: a list that is too long by itself; a short one whose Op19 is known but
  // whose Op20 would be the twenty-first relief name; and a relief by Luis, who is new as well.
  const std::pair<std::string, std::string> casos[] = {
      {"asignar_operadores_turno", R"({"operadores":)" + lista(0, 21) + "}"},
      {"asignar_operadores_turno", R"({"operadores":)" + lista(19, 2) + "}"},  // Op20 is new
      {"relevar_operador_jornada", R"({"operador":"Luis"})"},
  };
  EXPECT_EQ(c.error(casos[0].first, casos[0].second), demasiados(21));
  EXPECT_EQ(c.error(casos[1].first, casos[1].second), demasiados(21));
  EXPECT_EQ(c.error(casos[2].first, casos[2].second), demasiados(21));
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // Names the shift already holds are no new operators.
  c.ok("asignar_operadores_turno", R"({"operadores":)" + lista(5, 15) + "}");
  // Op3 left the active list with the assignment of Op5 to Op19, but is still in the full relief
  // list, so nothing has to be appended.
  c.ok("relevar_operador_jornada", R"({"operador":"Op3"})");
}

// Every operator a shift names is a name `crear_operador` would take.
TEST_F(Jornadas, OperatorNamesAreOperatorNames) {
  const auto control = serializar_uierror(
      UIError("nombre invalido", "El nombre no puede tener caracteres de control"));
  const auto formato = serializar_uierror(
      UIError("nombre invalido", "El nombre no puede tener caracteres invisibles de formato"));
  const auto longitud = serializar_uierror(UIError("nombre invalido", "1-30 caracteres"));
  // The doubled backslashes reach the JSON reader as escapes, so the command sees the real
  // character. Names made only of blanks, U+3000 and U+2028 included, fail on length because they
  // are empty once trimmed. 31 letters is one past the limit, and U+202E after visible letters
  // gives the format error.
  const std::pair<std::string, std::string> nombres[] = {
      {"An\\na", control},      {"\\u0000", control},           {"", longitud},
      {"   ", longitud},         {"\\u3000", longitud},          {std::string(31, 'a'), longitud},
      {std::string(201, 'a'), longitud}, {"Ana\\u202E", formato}, {"\\u2028", longitud},
  };
  for (const auto& [nombre, error] : nombres) {
    const std::string texto = "\"" + nombre + "\"";
    EXPECT_EQ(c.error("abrir_jornada", R"({"operador":)" + texto + "}"), error) << nombre;
    // The bad name comes last, after a valid operator and a valid first entry, so a check that
    // stops at the first name would let it through.
    EXPECT_EQ(c.error("abrir_jornada", R"({"operador":"Ana","operadores":["Ana",)" + texto + "]}"),
              error)
        << nombre;
  }
  EXPECT_TRUE(c.entorno.volcar(Arbol::Jornadas).empty());
  abrir();
  // Taken with a shift open, so the next loop shows that a refused name leaves the existing record
  // as it was.
  const auto antes = c.entorno.volcar_todo();
  for (const auto& [nombre, error] : nombres) {
    const std::string texto = "\"" + nombre + "\"";
    // The valid B before the bad name must not be stored either: the assignment is taken whole or
    // not at all.
    EXPECT_EQ(c.error("asignar_operadores_turno", R"({"operadores":["B",)" + texto + "]}"), error)
        << nombre;
    EXPECT_EQ(c.error("relevar_operador_jornada", R"({"operador":)" + texto + "}"), error)
        << nombre;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
  // Taken trimmed, as the operator list keeps them.
  EXPECT_EQ(json(c.ok("relevar_operador_jornada", R"({"operador":"  Luis "})")).buscar("operadorActual")->como_texto(),
            "Luis");
}

// The fixture supplies business and rate and there are no accounts, so the missing shift is the
// one thing left to refuse. The close has its own wording, hence the second constant.
TEST_F(Jornadas, StaffingNeedsAnOpenShift) {
  EXPECT_EQ(c.error("asignar_operadores_turno", R"({"operadores":["B"]})"), kSinJornada);
  EXPECT_EQ(c.error("relevar_operador_jornada", R"({"operador":"B"})"), kSinJornada);
  EXPECT_EQ(c.error("cerrar_jornada"), kSinJornadaParaCerrar);
  EXPECT_TRUE(c.entorno.volcar(Arbol::Jornadas).empty());
}

TEST_F(Jornadas, ClosingStampsTheEndRateAndTheChecksumOfTheId) {
  // Started at 35 while the current rate is 36.50, so the start and end rates in the answer cannot
  // be confused.
  Jornada abierta = prueba::poner_turno(*c.estado, "35");
  abierta.ventasTotalUsd = prueba::D("12.50");
  abierta.ticketsEmitidos = 3;
  // Stores totals that no sale record backs: the close must carry them over, and one that
  // recomputed them from the sales would lose 12.50 and 3.
  ASSERT_TRUE(c.estado->base_datos->bloquear()->guardar_jornada(abierta).has_value());
  // The clock moves on an hour, so an end time copied from the opening would show.
  reloj.fijar(kNocheDel14 + 3600);

  const JsonValor j = json(c.ok("cerrar_jornada"));
  EXPECT_EQ(j.buscar("estado")->como_texto(), "cerrada");
  EXPECT_EQ(j.buscar("finUnix")->como_texto(), std::to_string(kNocheDel14 + 3600));
  EXPECT_EQ(j.buscar("tasaInicio")->como_texto(), "35");
  EXPECT_EQ(j.buscar("tasaFin")->como_texto(), "36.50");
  EXPECT_EQ(j.buscar("ventasTotalUsd")->como_texto(), "12.50");
  EXPECT_EQ(j.buscar("ticketsEmitidos")->como_texto(), "3");
  const std::string checksum = j.buscar("checksumSha256")->como_texto();
  // The digest covers the id alone, so it can be worked out here without the rest of the record.
  EXPECT_EQ(checksum, sha256_hex(abierta.id));
  EXPECT_TRUE(std::regex_match(checksum, std::regex("^[0-9a-f]{64}$")));

  EXPECT_EQ(c.ok("obtener_jornada_actual"), "null");
  // A closed shift no longer counts as open, so a second close is refused and cannot stamp it
  // again.
  EXPECT_EQ(c.error("cerrar_jornada"), kSinJornadaParaCerrar);
  // The closed shift stays as history, and a new one can open.
  abrir();
  EXPECT_EQ(json(c.ok("listar_historico_jornadas")).elementos().size(), 2u);
}

// Guards against a search of recent sales only: the open account must be found however many sales
// came after it.
TEST_F(Jornadas, AnOpenAccountBlocksTheCloseWhereverItLies) {
  prueba::poner_turno(*c.estado);
  // The account is older than 2,001 closed sales.
  poner_venta(*c.estado, "cuenta-1", 1'000, true, EstadoVenta::Abierta, "cuenta");
  // These sales are dated 2,000 to 4,000 against the account's 1,000, so a scan of the 2,000
  // latest would miss the account.
  for (int i = 0; i < 2001; ++i) {
    poner_venta(*c.estado, "venta-" + std::to_string(i), 2'000 + i, false, EstadoVenta::Cerrada,
                "venta");
  }
  const auto antes = c.entorno.volcar(Arbol::Jornadas);
  EXPECT_EQ(c.error("cerrar_jornada"), kUnaCuenta);
  EXPECT_EQ(c.entorno.volcar(Arbol::Jornadas), antes);
}

// Two records that each miss one condition for blocking: the first is open but on the `deuda`
// channel, the second is on the `cuenta` channel but closed.
TEST_F(Jornadas, AccountsTurnedIntoDebtsOrClosedDoNotBlock) {
  prueba::poner_turno(*c.estado);
  poner_venta(*c.estado, "deuda-1", 1'000, true, EstadoVenta::Abierta, "deuda");
  poner_venta(*c.estado, "cuenta-cerrada", 1'001, true, EstadoVenta::Cerrada, "cuenta");
  EXPECT_TRUE(c.llamar("cerrar_jornada").exito);
}

// No shift is open, yet the answer is about the accounts: they are checked before the shift. The
// second one is on the `mesa` channel and counts too, so it is not the channel `cuenta` that makes
// an account block.
TEST_F(Jornadas, OpenAccountsAreReportedEvenWithoutAShift) {
  poner_venta(*c.estado, "cuenta-1", 1'000, true, EstadoVenta::Abierta, "cuenta");
  poner_venta(*c.estado, "cuenta-2", 1'001, true, EstadoVenta::Abierta, "mesa");
  EXPECT_EQ(
      c.error("cerrar_jornada"),
      R"({"message":"2 cuentas activas abiertas","diagnosis":"Pase las cuentas a deuda (o liquide) antes de cerrar la jornada"})");
}

TEST_F(Jornadas, HistoryShowsTheFiftyLatestShifts) {
  EXPECT_EQ(c.ok("listar_historico_jornadas"), "[]");
  // Ids rise from JOR-100 to JOR-159 while starts fall from 10,000 to 9,941. The 50 latest are
  // therefore JOR-100 to JOR-149, and a listing by descending key would begin with JOR-159
  // instead.
  for (int i = 0; i < 60; ++i) {
    Jornada j;
    j.id = "JOR-" + std::to_string(100 + i);
    j.estado = i == 30 ? "abierta" : "cerrada";
    // Out of key order: the latest start is the smallest id.
    j.inicioUnix = 10'000 - i;
    ASSERT_TRUE(c.estado->base_datos->bloquear()->guardar_jornada(j).has_value());
  }
  const JsonValor lista = json(c.ok("listar_historico_jornadas"));
  ASSERT_EQ(lista.elementos().size(), 50u);
  EXPECT_EQ(lista.elementos().front().buscar("id")->como_texto(), "JOR-100");
  EXPECT_EQ(lista.elementos().back().buscar("id")->como_texto(), "JOR-149");
  // The shift seeded as open keeps its place by start time, index 30, among the closed ones.
  EXPECT_EQ(lista.elementos()[30].buscar("estado")->como_texto(), "abierta");
}

}  // namespace
}  // namespace velmora
