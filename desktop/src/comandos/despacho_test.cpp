/*
 * Checks how a command is found by name, how its JSON arguments become typed parameters, which
 * refusal texts come back, and whether long work stays off the calling thread. The tests enter at
 * different depths: `ejecutar_comando` runs a row built in place, `despachar` takes a callback for
 * the answer, and `invocar` or `llamar` hand the answer back as a value. Answers are compared as
 * JSON text, so an expected refusal carries its own quotes. In the tests of asynchronous commands
 * the order of steps matters: work is held back, quick commands are answered meanwhile, and only
 * after the release are the results collected.
 */
#include "comandos/despacho.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "comandos/invocar.hpp"
#include "comandos_prueba.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/respaldos/respaldos.hpp"

namespace velmora {
namespace {

// The outer quotes belong to the value: a refusal travels as a JSON string, so this compares
// directly with `Respuesta::json`. `texto_estado_no_gestionado` gives the same kind of sentence
// without them.
constexpr std::string_view kSinEstado =
    "\"state not managed for field `estado` on command `latido`. You must call `.manage()` "
    "before using this command\"";

TEST(Despacho, NamesAreUniqueAndEachRowHasABody) {
  std::set<std::string_view> vistos;
  for (const Comando& c : tabla_comandos()) {
    // `second` is false when the name was already in the set, so a repeated name fails at its
    // second row and is printed.
    EXPECT_TRUE(vistos.insert(c.nombre).second) << c.nombre;
    EXPECT_TRUE(c.ejecutar) << c.nombre;
    // This key is the field name quoted when the state is absent, so a row with any other key
    // would give a wrong refusal. `get_backup_dir` is exempt because it answers without a state.
    EXPECT_TRUE(c.clave_estado == "estado" || c.clave_estado == "state" ||
                c.nombre == "get_backup_dir")
        << c.nombre;
  }
}

// An environment before the set-up has registered the state, with its
// backups in `carpeta`.
std::shared_ptr<prueba::EntornoPrueba> sin_estado(const std::filesystem::path& carpeta) {
  // The null pointer stands for the state not yet registered. Both backup bases get the same
  // folder, so whichever one a command picks, it is the test's own.
  return std::make_shared<prueba::EntornoPrueba>(nullptr, BasesRespaldo{carpeta, carpeta});
}

TEST(Despacho, UnknownNamesAreLeftToTheCallerWithoutAnAnswer) {
  prueba::EstadoTemporal carpeta_prueba;  // only for its folder
  auto entorno = sin_estado(carpeta_prueba.carpeta());
  // The match is exact: a change of case, a trailing space or an empty name finds no command.
  for (const char* nombre : {"Latido", "LATIDO", "latido ", "", "no_existe"}) {
    bool respondida = false;
    // For an unknown name `despachar` returns false and must leave the callback uncalled, so that
    // the caller alone decides the answer. Calling it as well would answer twice.
    EXPECT_FALSE(despachar(entorno, nombre, JsonValor::objeto(), [&](Respuesta) { respondida = true; }))
        << nombre;
    EXPECT_FALSE(respondida) << nombre;
  }
  // `invocar` is such a caller: it turns the false into the "not found" refusal.
  EXPECT_EQ(invocar(entorno, "Latido"), (Respuesta{false, R"("Command Latido not found")"}));
  // A name no command has is quoted by its first 64 characters only.
  EXPECT_EQ(invocar(entorno, std::string(100000, 'x')),
            (Respuesta{false, "\"Command " + std::string(64, 'x') + "\u2026 not found\""}));
}

TEST(Despacho, WithoutAStateOnlyTheBackupFolderAnswers) {
  prueba::EstadoTemporal carpeta_prueba;  // only for its folder
  auto entorno = sin_estado(carpeta_prueba.carpeta());
  // The field named in the refusal depends on the command: `estado` for this one, `state` for the
  // one below.
  EXPECT_EQ(invocar(entorno, "latido"), (Respuesta{false, std::string(kSinEstado)}));
  EXPECT_EQ(texto_estado_no_gestionado("state", "obtener_tasa_bcv"),
            "state not managed for field `state` on command `obtener_tasa_bcv`. You must call "
            "`.manage()` before using this command");
  Respuesta carpeta = invocar(entorno, "get_backup_dir");
  EXPECT_TRUE(carpeta.exito) << carpeta.json;
  EXPECT_NE(carpeta.json.find("Respaldos"), std::string::npos) << carpeta.json;
}

TEST(Despacho, LatidoStoresTheTimeWhateverTheArguments) {
  RelojFijo reloj(1'700'000'000);
  prueba::Comandos c;
  // Extra keys are ignored, even one spelled like the state field or like the command itself.
  for (const char* argumentos : {"{}", R"({"x":1,"estado":null})", R"({"latido":[1,2]})"}) {
    // Cleared on each round so that the time found afterwards was written by this call and not
    // left by the one before.
    c.estado->ultimo->store(0);
    EXPECT_EQ(c.llamar("latido", argumentos), (Respuesta{true, "true"})) << argumentos;
    EXPECT_EQ(c.estado->ultimo->load(), 1'700'000'000);
  }
}

// A body that answers what it was given, for the argument kinds.
template <class... T>
Respuesta eco(AppState&, T... valores) {
  // The values are appended in parameter order, since a fold over the comma operator runs left to
  // right: "A" and "2" give "A,2".
  std::string texto;
  auto una = [&](const auto& v) {
    // The comma depends on the text so far, not on the position, so an empty first value leaves no
    // comma before the second.
    if (!texto.empty()) texto += ',';
    using V = std::decay_t<decltype(v)>;
    // The branch is picked at compile time by the exact type. An optional without a value becomes
    // "none", which tells it apart from an empty string.
    if constexpr (std::is_same_v<V, std::optional<std::string>>) {
      texto += v ? *v : "none";
    } else if constexpr (std::is_same_v<V, std::string>) {
      texto += v;
    } else if constexpr (std::is_same_v<V, std::optional<std::int64_t>> ||
                         std::is_same_v<V, std::optional<std::uint32_t>> ||
                         std::is_same_v<V, std::optional<std::uint64_t>> ||
                         std::is_same_v<V, std::optional<bool>> ||
                         std::is_same_v<V, std::optional<double>>) {
      // `std::to_string` sets the expected spelling: true becomes "1" and 2.5 becomes "2.500000".
      texto += v ? std::to_string(*v) : "none";
    } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
      texto += std::to_string(v.size()) + " texts";
    } else if constexpr (std::is_same_v<V, std::optional<std::vector<std::string>>>) {
      texto += v ? std::to_string(v->size()) + " texts" : "none";
    } else if constexpr (std::is_same_v<V, std::uint8_t>) {
      texto += std::to_string(static_cast<int>(v));
    } else {
      texto += std::to_string(v);
    }
  };
  (una(valores), ...);
  // The text is put in `json` without quotes, so it need not be valid JSON; the cases only compare
  // it.
  return Respuesta{true, texto};
}

struct CasoArgumento {
  Comando fila;
  // Kept as text and parsed in the loop, so that a case can hold what a built object might not,
  // such as the same key twice.
  std::string argumentos;
  Respuesta esperada;
};

// Wraps a reader's reason in the dispatcher's sentence. The command name is fixed, so rows
// compared with this must be called `prueba`.
Respuesta invalido(std::string_view clave, std::string_view motivo) {
  return rechazo_de_texto(fmt::format("invalid args `{}` for command `prueba`: {}", clave, motivo));
}

TEST(Despacho, ArgumentKindsReadTheirValuesAndRefuseTheRest) {
  prueba::Comandos c;
  // Limits are tried on both sides: 255 passes as a byte and 256 does not, and 9223372036854775808
  // is one above the largest signed 64-bit value. A number of the right kind but out of range is
  // an "invalid value"; another kind, such as 1.5 for an integer, is an "invalid type". For an
  // optional argument a missing key and null both mean none, while a required one refuses each
  // with its own reason.
  const CasoArgumento casos[] = {
      {comando<eco<std::string>>("prueba", "estado", texto("sku")), R"({"sku":"A1"})",
       {true, "A1"}},
      {comando<eco<std::string>>("prueba", "estado", texto("sku")), R"({})",
       invalido("sku", "command prueba missing required key sku")},
      {comando<eco<std::string>>("prueba", "estado", texto("sku")), R"({"sku":null})",
       invalido("sku", "invalid type: null, expected a string")},
      {comando<eco<std::optional<std::string>>>("prueba", "estado", texto_opc("nota")),
       R"({"nota":null})", {true, "none"}},
      {comando<eco<std::optional<std::string>>>("prueba", "estado", texto_opc("nota")), R"({})",
       {true, "none"}},
      {comando<eco<std::uint8_t>>("prueba", "estado", byte("rubros")), R"({"rubros":255})",
       {true, "255"}},
      {comando<eco<std::uint8_t>>("prueba", "estado", byte("rubros")), R"({"rubros":256})",
       invalido("rubros", "invalid value: integer `256`, expected an integer from 0 to 255")},
      {comando<eco<std::int64_t>>("prueba", "estado", int64("caduceUnix")),
       R"({"caduceUnix":-9223372036854775808})", {true, "-9223372036854775808"}},
      {comando<eco<std::int64_t>>("prueba", "estado", int64("caduceUnix")),
       R"({"caduceUnix":1.5})",
       invalido("caduceUnix", "invalid type: number `1.5`, expected a signed 64-bit integer")},
      {comando<eco<std::int64_t>>("prueba", "estado", int64("caduceUnix")),
       R"({"caduceUnix":9223372036854775808})",
       invalido("caduceUnix",
                "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer")},
      {comando<eco<std::uint32_t>>("prueba", "estado", uint32("rojoMax")), R"({"rojoMax":-1})",
       invalido("rojoMax", "invalid value: integer `-1`, expected an integer from 0 to 4294967295")},
      {comando<eco<std::optional<std::uint32_t>>>("prueba", "estado", uint32_opc("pagina")),
       R"({"pagina":4294967295})", {true, "4294967295"}},
      {comando<eco<std::optional<std::uint64_t>>>("prueba", "estado", tamano_opc("limite")),
       R"({"limite":-1})",
       invalido("limite", "invalid value: integer `-1`, expected a non-negative integer")},
      {comando<eco<double>>("prueba", "estado", numero("porcentaje")), R"({"porcentaje":16})",
       {true, "16.000000"}},
      {comando<eco<double>>("prueba", "estado", numero("porcentaje")), R"({"porcentaje":"16"})",
       invalido("porcentaje", "invalid type: a string, expected a number")},
      {comando<eco<std::optional<double>>>("prueba", "estado", numero_opc("montoUsd")),
       R"({"montoUsd":2.5e0})", {true, "2.500000"}},
      {comando<eco<std::vector<std::string>>>("prueba", "estado", textos("operadores")),
       R"({"operadores":["a","b"]})", {true, "2 texts"}},
      {comando<eco<std::vector<std::string>>>("prueba", "estado", textos("operadores")),
       R"({"operadores":["a",1]})",
       invalido("operadores", "invalid type: integer `1`, expected a string")},
      {comando<eco<std::optional<std::vector<std::string>>>>("prueba", "estado",
                                                             textos_opc("operadores")),
       R"({"operadores":null})", {true, "none"}},
      {comando<eco<std::optional<bool>>>("prueba", "estado", bandera_opc("privacidadInventario")),
       R"({"privacidadInventario":true})", {true, "1"}},
      {comando<eco<std::optional<bool>>>("prueba", "estado", bandera_opc("privacidadInventario")),
       R"({"privacidadInventario":0})",
       invalido("privacidadInventario", "invalid type: integer `0`, expected a boolean")},
      // The first argument that cannot be read ends the call: the second is
      // not looked at, so its own fault is not the one reported.
      {comando<eco<std::string, std::string>>("prueba", "estado", texto("sku"),
                                              texto("cantidad")),
       R"({"sku":1})", invalido("sku", "invalid type: integer `1`, expected a string")},
      {comando<eco<std::string, std::string>>("prueba", "estado", texto("sku"),
                                              texto("cantidad")),
       R"({"sku":"A","cantidad":"2","otro":[]})", {true, "A,2"}},
      // A key given twice is refused, whatever its values and whether a
      // reader names it, as a record refuses a repeated member, and before
      // any argument is read.
      {comando<eco<std::string>>("prueba", "estado", texto("etiqueta")),
       R"({"etiqueta":"Dup D","etiqueta":1})",
       invalido("etiqueta", "duplicate field `etiqueta`")},
      {comando<eco<std::string>>("prueba", "estado", texto("etiqueta")),
       R"({"etiqueta":"A","etiqueta":"A"})", invalido("etiqueta", "duplicate field `etiqueta`")},
      {comando<eco<std::optional<std::string>>>("prueba", "estado", texto_opc("nota")),
       R"({"nota":null,"nota":"x"})", invalido("nota", "duplicate field `nota`")},
      {comando<eco<std::string, std::string>>("prueba", "estado", texto("sku"),
                                              texto("cantidad")),
       R"({"cantidad":"2","sku":"A","cantidad":"3"})",
       invalido("cantidad", "duplicate field `cantidad`")},
      {comando<eco<std::string>>("prueba", "estado", texto("sku")),
       R"({"otro":1,"otro":2})", invalido("otro", "duplicate field `otro`")},
  };
  for (const CasoArgumento& caso : casos) {
    auto argumentos = leer_json(caso.argumentos);
    // Stops the test here, because the next statement dereferences the result. The cases with
    // repeated keys must parse too: their refusal comes from `ejecutar_comando`, not from the
    // parser.
    ASSERT_TRUE(argumentos) << caso.argumentos;
    EXPECT_EQ(ejecutar_comando(caso.fila, *c.marco, *argumentos), caso.esperada)
        << caso.argumentos;
  }
}

TEST(Despacho, RecordKindsGiveTheirReadersRefusals) {
  prueba::Comandos c;
  // The body answers only the number of records, enough to show that the list was read and handed
  // over.
  auto fila = comando<[](AppState&, std::vector<ItemVentaDto> v) {
    return Respuesta{true, std::to_string(v.size())};
  }>("prueba", "estado", items());
  // The text given must be valid JSON, as the parsed result is dereferenced without a check.
  auto leer = [&](std::string_view texto) {
    return ejecutar_comando(fila, *c.marco, *leer_json(texto));
  };
  EXPECT_EQ(leer(R"({"items":[{"sku":"A","cantidad":"1"}]})"), (Respuesta{true, "1"}));
  EXPECT_EQ(leer("{}"), invalido("items", "command prueba missing required key items"));
  EXPECT_EQ(leer(R"({"items":[],"items":[{"sku":"A","cantidad":"1"}]})"),
            invalido("items", "duplicate field `items`"));
  // The record lacks `cantidad`. Only the start of the refusal is compared, so the record reader
  // may word its reason freely.
  Respuesta mal = leer(R"({"items":[{"sku":"A"}]})");
  EXPECT_FALSE(mal.exito);
  EXPECT_TRUE(mal.json.starts_with(R"("invalid args `items` for command `prueba`: )")) << mal.json;
}

TEST(Despacho, AnAsynchronousCommandLeavesTheMainThreadFree) {
  prueba::Comandos c(prueba::tasa("BCV", "36"));
  std::promise<void> soltar;
  // A shared future can be copied, so the replacement fetch below can hold it by value and be
  // copied along with it.
  std::shared_future<void> soltado = soltar.get_future().share();
  // Takes the place of the rate fetch and blocks until the test lets go, then answers with the
  // rate the fixture already has.
  c.marco->consulta = [soltado](ServicioTasa& servicio, bool) -> std::expected<TasaInfo, UIError> {
    soltado.wait();
    return info_tasa(servicio);
  };

  // `llamar` returns only with the answer, so the held call waits on a thread of its own while
  // this one plays the main thread.
  auto pendiente = std::async(std::launch::async, [&] { return c.llamar("forzar_actualizacion_tasa"); });
  // While the fetch is held, the main thread's commands answer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.llamar("latido"), (Respuesta{true, "true"}));
  // Still unanswered, so the three answers above did not come after the fetch had ended.
  EXPECT_EQ(pendiente.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Must come before `get`, which would otherwise wait forever for a fetch that nothing releases.
  soltar.set_value();
  Respuesta r = pendiente.get();
  EXPECT_TRUE(r.exito) << r.json;
  EXPECT_NE(r.json.find(R"("valor":"36")"), std::string::npos) << r.json;
}

// The commands that hash a PIN or write, list or restore a backup run on the
// runtime: with a backup under way (its mutex held here), each call is
// handed over at once and the main thread's commands answer meanwhile.
TEST(Despacho, LongCommandsLeaveTheMainThreadFree) {
  prueba::Comandos c;
  prueba::poner_negocio(*c.estado);
  // For the PIN commands only the declared kind of execution is checked; they are not among the
  // calls held by the backup mutex below.
  for (std::string_view n : {"inicializar_negocio", "validar_pin_dueno", "cambiar_pin_dueno"}) {
    EXPECT_EQ(buscar_comando(n)->ejecucion, Ejecucion::Asincrona) << n;
  }
  // The path goes into the JSON below without escaping, so it must hold no quote or backslash.
  const std::string dir = (c.entorno.carpeta() / "auto").native();
  const std::string ruta = (c.entorno.carpeta() / "x.backup").native();
  // Once let go they run in any order: those that depend on another's file
  // need only answer.
  struct Llamada {
    std::string_view nombre;
    std::string argumentos;
    // True demands success. False demands only an answer, good or bad, since the outcome depends
    // on which call ran first.
    bool exito;
  };
  // Doubled braces are how `fmt` writes a literal brace, so the third entry becomes an object with
  // `directorio` and a `maxBackups` of 2.
  const Llamada llamadas[] = {
      {"crear_respaldo", "{}", true},
      {"listar_respaldos", "{}", true},
      {"auto_backup", fmt::format(R"({{"directorio":"{}","maxBackups":2}})", dir), true},
      {"exportar_backup", fmt::format(R"({{"payload":{{"ruta":"{}"}}}})", ruta), true},
      {"listar_backups", fmt::format(R"({{"directorio":"{}"}})", dir), false},
      {"importar_backup", fmt::format(R"({{"payload":{{"ruta":"{}"}}}})", ruta), false},
      {"restaurar_desde_respaldo", "{}", false},
  };
  std::vector<std::future<Respuesta>> respuestas;
  {
    // Taken before any call is handed over, so that none of them can finish early.
    std::unique_lock respaldo(trabajo_respaldos());
    // The calls are handed over from a helper thread, so that one that blocks there can be noticed
    // from here.
    auto entregadas = std::async(std::launch::async, [&] {
      for (const Llamada& llamada : llamadas) {
        // Shared with the callback, because the answer comes after this turn of the loop has
        // ended.
        auto respuesta = std::make_shared<std::promise<Respuesta>>();
        respuestas.push_back(respuesta->get_future());
        auto leidos = leer_json(llamada.argumentos);
        EXPECT_TRUE(despachar(c.marco, llamada.nombre, std::move(*leidos),
                              [respuesta](Respuesta r) { respuesta->set_value(std::move(r)); }));
      }
    });
    // Bounded only so that a call kept on this thread fails instead of hanging.
    const bool entregadas_todas =
        entregadas.wait_for(std::chrono::minutes(5)) == std::future_status::ready;
    // A failure is recorded without leaving the test: an early return would destroy `entregadas`,
    // which waits for its thread, while the mutex was still held.
    EXPECT_TRUE(entregadas_todas) << "a backup command waited on the main thread";
    EXPECT_EQ(c.llamar("latido"), (Respuesta{true, "true"}));
    EXPECT_TRUE(c.llamar("listar_productos").exito);
    for (auto& r : respuestas) {
      // No answer may be ready yet, which shows that each of these calls really needs the mutex.
      EXPECT_EQ(r.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
    // Released before the wait, so that a hand-over stuck on the mutex can end instead of blocking
    // the test.
    respaldo.unlock();
    entregadas.wait();
  }
  for (std::size_t i = 0; i < respuestas.size(); ++i) {
    // The futures were stored in the order of `llamadas`, so the same index names the call. `get`
    // waits for each answer, also for those whose success is not checked.
    const Respuesta r = respuestas[i].get();
    if (llamadas[i].exito) {
      EXPECT_TRUE(r.exito) << llamadas[i].nombre << " " << r.json;
    }
  }
}

TEST(Despacho, AnAsynchronousCommandWithoutAStateIsRefusedFromItsTask) {
  prueba::EstadoTemporal carpeta_prueba;  // only for its folder
  // This command's missing state is noticed inside its task, yet the refusal reaches the caller in
  // the same form as that of a synchronous command.
  EXPECT_EQ(invocar(sin_estado(carpeta_prueba.carpeta()), "volver_a_bcv"),
            (Respuesta{false,
                       "\"state not managed for field `state` on command `volver_a_bcv`. You must "
                       "call `.manage()` before using this command\""}));
}

// Once an asynchronous command has answered, its task holds the environment
// no longer: the caller may drop it at once without the environment (in the
// program, the application) ending on a worker of its own runtime.
TEST(Despacho, AnAnsweredAsynchronousCommandHoldsNoHandleOfItsEnvironment) {
  prueba::EstadoTemporal carpeta_prueba;  // only for its folder
  // Repeated because a handle released late would be a matter of timing, and a single round could
  // miss it.
  for (int i = 0; i < 20; ++i) {
    auto entorno = sin_estado(carpeta_prueba.carpeta());
    // The call fails for want of a state, but it still passes through the runtime, which is what
    // matters here.
    EXPECT_FALSE(invocar(entorno, "forzar_actualizacion_tasa").exito);
    // One owner means only the local variable is left. The count is read right after the answer,
    // so a task that answered first and let go later could be caught.
    EXPECT_EQ(entorno.use_count(), 1);
  }
}

// The fixture that command tests start from passes the guards they run.
TEST(Despacho, TheTestBusinessAndShiftPassTheGuards) {
  prueba::Comandos c;
  // Checked first on the bare state, so that the success below is known to come from
  // `poner_negocio` and not from a guard that lets everything pass.
  EXPECT_FALSE(exigir_negocio_inicializado(*c.estado).has_value());
  prueba::poner_negocio(*c.estado);
  prueba::poner_turno(*c.estado);
  prueba::poner_producto(*c.estado, prueba::producto("A1", "10"));
  EXPECT_TRUE(exigir_negocio_inicializado(*c.estado).has_value());
  EXPECT_TRUE(exigir_turno_abierto(*c.estado).has_value());
}

}  // namespace
}  // namespace velmora
