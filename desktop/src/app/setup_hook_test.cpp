/*
 * Starts the program over and over on a real store in a temporary data folder, through
 * `preparar_estado`, and checks what each start finds, seeds, registers or refuses. A restart is
 * played by letting one `Arranque` go out of scope, which closes the store, and then making
 * another on the same folder; between the two a test changes trees or files to set the case. The
 * background refresh and the watchdog are not started here, so the rate changes only when a test
 * changes it. The last two tests need no store: they check the choice of paths and the text of a
 * start-up error.
 */
#include "app/setup_hook.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "aplicacion_prueba.hpp"
#include "app/despacho_comando.hpp"
#include "comandos/invocar.hpp"
#include "consulta_prueba.hpp"
#include "models/reloj.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_bcv/tasa_almacenada.hpp"
#include "db/arboles.hpp"
#include "models/ajustes.hpp"
#include "models/config_negocio.hpp"
#include "models/evento_tasa.hpp"
#include "models/fallo_interno.hpp"
#include "tasa_bcv/cache_tasa.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A data folder under the system temporary folder, removed afterwards.
class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    // `mkdtemp` replaces the six X in place, so it needs a writable string, and `plantilla` holds
    // the real folder name only after the call.
    std::string plantilla = (fs::temp_directory_path() / "velmora_arranque.XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) fallo_interno("mkdtemp fallo");
    raiz_ = plantilla;
  }
  ~CarpetaTemporal() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(raiz_, ec);
  }
  const fs::path& raiz() const { return raiz_; }

 private:
  fs::path raiz_;
};

// One run of the program. Both members lead to the same `AppState`, since the application
// registers it too, so the store stays open until the whole struct is gone; tests that restart put
// the first one in a block of its own.
struct Arranque {
  std::shared_ptr<prueba::AplicacionPrueba> aplicacion;
  std::shared_ptr<AppState> estado;
};

class SetupHook : public ::testing::Test {
 protected:
  // Only a path: nothing creates the folder here, so a first start has to make it together with
  // the store.
  fs::path datos() const { return carpeta_.raiz() / "com.velmora.retail"; }

  // Leaves `estado` null when the set-up fails, after recording the failure with its text. A
  // failed expectation does not stop the caller, so tests check the pointer before they use it.
  Arranque arrancar() {
    Arranque a{std::make_shared<prueba::AplicacionPrueba>(datos()), nullptr};
    auto estado = preparar_estado(*a.aplicacion);
    EXPECT_TRUE(estado.has_value()) << (estado ? "" : mostrar_uierror(estado.error()));
    if (estado) a.estado = *estado;
    return a;
  }

  // Gives the ids in the order the store returns them. For the seeded rates the seeding order is
  // also the byte order of the ids ("IVA-16" comes before "IVA-8" because '1' sorts before '8'),
  // so the expected list does not tell the two orders apart.
  std::vector<std::string> ids_tasas(AppState& estado) {
    auto tasas = estado.base_datos->bloquear()->cargar_tasas_impuesto();
    EXPECT_TRUE(tasas.has_value());
    std::vector<std::string> ids;
    if (tasas) {
      for (const auto& t : *tasas) ids.push_back(t.id);
    }
    return ids;
  }

  // Writes the configuration straight into its tree, which is what makes the next start treat the
  // business as already set up. A failed ASSERT here leaves only this helper, not the test that
  // called it.
  void guardar_config(AppState& estado) {
    const ConfigNegocio config{*Nombre::nuevo("Bodega"), 1, "", false};
    auto acceso = estado.base_datos->bloquear();
    auto arbol = acceso->arbol(Arbol::Config);
    ASSERT_TRUE(arbol.has_value());
    // The encoding is made twice, once for the pointer and once for the length. Both temporaries
    // live until the end of the full expression, so the view stays valid during the insert; a view
    // stored in a variable first would dangle.
    ASSERT_TRUE(arbol
                    ->insert(std::string_view(kClaveConfig),
                             std::string_view(reinterpret_cast<const char*>(
                                                  codificar_config_negocio(config).data()),
                                              codificar_config_negocio(config).size()))
                    .has_value());
  }

  // Needed because a first start has already seeded the tree; without it the next start would find
  // rates and the seeding rule would not be reached.
  void borrar_tasas(AppState& estado) {
    auto arbol = estado.base_datos->bloquear()->arbol(Arbol::TasasImpuestos);
    ASSERT_TRUE(arbol.has_value());
    ASSERT_TRUE(arbol->clear().has_value());
  }

  // The two events differ in value, time and source, so a test can tell from one field which was
  // chosen. The newest is 40.25 at 2000, from "MANUAL".
  void guardar_eventos(AppState& estado) {
    auto acceso = estado.base_datos->bloquear();
    for (auto [valor, fecha, fuente] :
         {std::tuple{"36.5", 1000, "BCV"}, std::tuple{"40.25", 2000, "MANUAL"}}) {
      EventoTasaBcv e;
      e.valor = *Decimal::parsear(valor);
      e.fecha_unix = fecha;
      ASSERT_TRUE(e.fijar_fuente(fuente));
      ASSERT_TRUE(acceso->guardar_evento_tasa(e).has_value());
    }
  }

  // A first start that stores the two rate events and closes the program.
  void arrancar_con_eventos() {
    Arranque a = arrancar();
    guardar_eventos(*a.estado);
  }

  static TasaInfo tasa(const AppState& estado) { return info_tasa(*estado.servicio_tasa); }

  CarpetaTemporal carpeta_;
};

// The three rates are read by position, so this relies on the order checked just before.
TEST_F(SetupHook, PrimerArranqueCreaElAlmacenYSiembraLasTresTasas) {
  Arranque a = arrancar();
  ASSERT_NE(a.estado, nullptr);
  EXPECT_TRUE(fs::is_directory(datos() / "velmora_db"));
  // The registered state must be the very object that `preparar_estado` returned, since commands
  // reach it through the application.
  EXPECT_EQ(a.aplicacion->estado().obtener<AppState>(), a.estado.get());
  EXPECT_EQ(ids_tasas(*a.estado), (std::vector<std::string>{"IVA-0", "IVA-16", "IVA-8"}));
  auto tasas = a.estado->base_datos->bloquear()->cargar_tasas_impuesto();
  ASSERT_TRUE(tasas.has_value());
  EXPECT_EQ((*tasas)[0].nombre, "Exento");
  EXPECT_EQ((*tasas)[0].porcentaje.texto(), "0");
  EXPECT_EQ((*tasas)[1].nombre, "Regular (16%)");
  EXPECT_EQ((*tasas)[1].porcentaje.texto(), "16");
  EXPECT_EQ((*tasas)[2].nombre, "Bajo (8%)");
  EXPECT_EQ((*tasas)[2].porcentaje.texto(), "8");
  // The other handles as the set-up leaves them.
  EXPECT_EQ(a.estado->ultimo->load(), 0);
  EXPECT_TRUE(a.estado->ventas->idempotencia.claves.empty());
  EXPECT_FALSE(a.estado->cuentas->deudas.cache.has_value());
}

// An empty tree alone must not bring the defaults back: the stored configuration says the owner
// chose to have no rates.
TEST_F(SetupHook, NegocioConfiguradoSinTasasNoSeSiembraOtraVez) {
  {
    Arranque a = arrancar();
    guardar_config(*a.estado);
    borrar_tasas(*a.estado);
  }
  Arranque b = arrancar();
  ASSERT_NE(b.estado, nullptr);
  EXPECT_TRUE(ids_tasas(*b.estado).empty());
}

// The counterpart of the case above: without a configuration, an empty tree counts as a first
// start, even though the store already existed.
TEST_F(SetupHook, SinConfiguracionYSinTasasSeSiembraOtraVez) {
  {
    Arranque a = arrancar();
    borrar_tasas(*a.estado);
  }
  Arranque b = arrancar();
  ASSERT_NE(b.estado, nullptr);
  EXPECT_EQ(ids_tasas(*b.estado), (std::vector<std::string>{"IVA-0", "IVA-16", "IVA-8"}));
}

TEST_F(SetupHook, TasasPresentesNoSeTocan) {
  {
    Arranque a = arrancar();
    borrar_tasas(*a.estado);
    auto arbol = a.estado->base_datos->bloquear()->arbol(Arbol::TasasImpuestos);
    ASSERT_TRUE(arbol.has_value());
    TasaImpuesto propia{"ti-1", "Propia", Decimal::desde_entero(5)};
    // Kept in a variable because the view passed to the insert only points into it.
    const Bytes v = codificar_tasa_impuesto(propia);
    ASSERT_TRUE(arbol
                    ->insert(std::string_view("ti-1"),
                             std::string_view(reinterpret_cast<const char*>(v.data()), v.size()))
                    .has_value());
  }
  Arranque b = arrancar();
  ASSERT_NE(b.estado, nullptr);
  // A single id shows both that the own rate survived and that no default was added next to it.
  EXPECT_EQ(ids_tasas(*b.estado), (std::vector<std::string>{"ti-1"}));
}

TEST_F(SetupHook, UnaConfiguracionIlegibleHaceFallarElArranque) {
  {
    Arranque a = arrancar();
    // The tree is emptied because the configuration matters to the seeding only when there are no
    // rates; with the defaults in place the unreadable value would not be put to the test.
    borrar_tasas(*a.estado);
    auto arbol = a.estado->base_datos->bloquear()->arbol(Arbol::Config);
    ASSERT_TRUE(arbol.has_value());
    // A single byte stands where an encoded configuration belongs, so the key exists but its value
    // cannot be decoded.
    ASSERT_TRUE(
        arbol->insert(std::string_view(kClaveConfig), std::string_view("\x01")).has_value());
  }
  auto aplicacion = std::make_shared<prueba::AplicacionPrueba>(datos());
  auto estado = preparar_estado(*aplicacion);
  ASSERT_FALSE(estado.has_value());
  EXPECT_EQ(estado.error().diagnosis, "Fallo del almacenamiento local embebido (Kovra)");
  // A failed set-up leaves no state registered, so nothing can reach a half-built one.
  EXPECT_EQ(aplicacion->estado().obtener<AppState>(), nullptr);
}

// `a` stays alive through the whole test and keeps the store open, which is what makes the second
// start fail.
TEST_F(SetupHook, UnSegundoArranqueConElAlmacenAbiertoFalla) {
  Arranque a = arrancar();
  ASSERT_NE(a.estado, nullptr);
  auto otra = std::make_shared<prueba::AplicacionPrueba>(datos());
  auto estado = preparar_estado(*otra);
  ASSERT_FALSE(estado.has_value());
  // `rfind` with position 0 asks whether the text starts with the prefix. The rest of the message
  // is left out of the check and only shown on failure.
  EXPECT_EQ(estado.error().message.rfind("fallo del almacenamiento embebido: ", 0), 0u)
      << estado.error().message;
  const std::string texto = texto_fallo_arranque(*error_de_arranque(estado.error()));
  EXPECT_EQ(texto.rfind("Failed to setup app: error encountered during setup hook: fallo del "
                        "almacenamiento embebido: ",
                        0),
            0u);
  EXPECT_TRUE(texto.ends_with(" (Fallo del almacenamiento local embebido (Kovra))")) << texto;
}

TEST_F(SetupHook, LaTasaInicialEsElEventoMasNuevo) {
  arrancar_con_eventos();
  Arranque b = arrancar();
  ASSERT_NE(b.estado, nullptr);
  auto tasa = tasa_de_ultimo_evento(*b.estado->base_datos);
  ASSERT_TRUE(tasa.has_value());
  EXPECT_EQ(tasa->fuente, "MANUAL");
  EXPECT_EQ(tasa->valor.texto(), "40.25");
  EXPECT_EQ(tasa->fecha_unix, 2000);
  // The older event is in the store, but it does not become the previous rate.
  EXPECT_FALSE(tasa->anterior.has_value());
}

TEST_F(SetupHook, SinEventosNoHayTasaInicial) {
  Arranque a = arrancar();
  ASSERT_NE(a.estado, nullptr);
  EXPECT_FALSE(tasa_de_ultimo_evento(*a.estado->base_datos).has_value());
}

// The rate a start shows is the cache's while the cache reads, without the
// rate events, and the newest event's once the cache is broken. Each case is
// a shop of its own: two events stored by a first start, then the cache.
TEST_F(SetupHook, LaTasaInicialSegunElCache) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path& cache)> escribir;
    const char* valor;
    std::int64_t fecha_unix;
    const char* fuente;
  };
  const Caso casos[] = {
      {"un cache usable da la tasa inicial sin leer los eventos",
       [](const fs::path& cache) {
         ASSERT_TRUE(
             guardar_cache_tasa(cache, CacheTasa{*Decimal::parsear("50.10"), 3000, "BCV"})
                 .has_value());
       },
       "50.10", 3000, "BCV"},
      {"un cache roto deja la tasa del evento mas nuevo",
       [](const fs::path& cache) {
         std::ofstream roto(cache);
         // Well-formed JSON whose `valor` is not a number, so the cache is rejected for its
         // content. The stream closes at the end of the lambda, before the next start reads the
         // file.
         roto << "{\"valor\": true}";
       },
       "40.25", 2000, "MANUAL"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // Gives each case a new store. The previous `b` ended with its iteration, so no open store
    // lies in the folder being removed.
    fs::remove_all(datos());
    arrancar_con_eventos();
    // Runs after the first start, which creates the folder the cache file goes into. An ASSERT
    // inside the lambda only leaves the lambda, so this wrapper is what ends the test.
    ASSERT_NO_FATAL_FAILURE(caso.escribir(datos() / "tasa_bcv_cache.json"));
    Arranque b = arrancar();
    ASSERT_NE(b.estado, nullptr);
    const TasaInfo info = tasa(*b.estado);
    EXPECT_EQ(info.valor.texto(), caso.valor);
    EXPECT_EQ(info.fecha_unix, caso.fecha_unix);
    EXPECT_EQ(info.fuente, caso.fuente);
    EXPECT_FALSE(info.fluctuacion_pct.has_value());
    EXPECT_EQ(b.estado->servicio_tasa->ruta_cache(), datos() / "tasa_bcv_cache.json");
    // Compares the handles: the service must use the same store object as the commands, as a
    // second opening would fail.
    EXPECT_EQ(b.estado->servicio_tasa->base_datos(), b.estado->base_datos);
  }
}

TEST_F(SetupHook, ElClienteHttpEsElDelPrograma) {
  Arranque a = arrancar();
  ASSERT_NE(a.estado, nullptr);
  const auto& cliente = a.estado->servicio_tasa->cliente_http();
  ASSERT_NE(cliente, nullptr);
  EXPECT_EQ(cliente->opciones().tiempo_total, std::chrono::seconds(30));
  EXPECT_FALSE(cliente->opciones().permitir_http);
  EXPECT_TRUE(cliente->opciones().proxy_del_entorno);
}

// A manual rate survives a restart as manual: the page shows it and the
// refresh leaves it alone.
TEST_F(SetupHook, UnaTasaManualSigueManualTrasReiniciar) {
  // Fixes the clock for both starts, so the time stored with the manual rate is the 1700000000
  // expected in the answers below.
  RelojFijo reloj(1700000000);
  {
    Arranque a = arrancar();
    ASSERT_NE(a.estado, nullptr);
    Respuesta r = invocar(std::make_shared<EntornoAplicacion>(a.aplicacion), "fijar_tasa_manual", R"({"tasa":"36"})");
    ASSERT_TRUE(r.exito) << r.json;
  }
  Arranque b = arrancar();
  ASSERT_NE(b.estado, nullptr);
  prueba::ConsultaFalsa consulta;
  consulta.valor = *Decimal::parsear("40");
  // Registers the fake fetch in place of a network one. It would answer 40, so a refresh that
  // replaced the manual 36 would show in the result.
  b.aplicacion->estado().gestionar(
      std::make_shared<ConsultaTasaGestionada>(ConsultaTasaGestionada{consulta.funcion()}));
  const Respuesta esperada{
      true,
      R"({"valor":"36","fechaUnix":1700000000,"fluctuacionPct":null,"direccion":null,"fuente":"MANUAL"})"};
  EXPECT_EQ(invocar(std::make_shared<EntornoAplicacion>(b.aplicacion), "obtener_tasa_bcv"), esperada);
  EXPECT_EQ(invocar(std::make_shared<EntornoAplicacion>(b.aplicacion), "forzar_actualizacion_tasa"), esperada);
  // The forced refresh must not merely discard the fetched value: with a manual rate it does not
  // ask at all.
  EXPECT_EQ(consulta.llamadas.load(), 0);
}

TEST_F(SetupHook, PrimerArranqueSinTasaConocida) {
  Arranque a = arrancar();
  ASSERT_NE(a.estado, nullptr);
  EXPECT_EQ(tasa(*a.estado).valor.texto(), "0");
}

// The fallback store folder is relative to the current folder: the test moves
// into a folder of its own and back.
TEST_F(SetupHook, UnaCarpetaDeDatosQueNoEsUtf8AbreElAlmacenDeReserva) {
  // The byte 0xFF cannot occur in UTF-8, so the chosen path is valid for the file system but not
  // for the engine.
  const fs::path raiz = carpeta_.raiz() / "\xff";
  const fs::path datos_no_utf8 = raiz / "com.velmora.retail";
  const fs::path actual = carpeta_.raiz() / "dentro";
  fs::create_directories(datos_no_utf8);
  fs::create_directories(actual);
  ASSERT_TRUE(guardar_cache_tasa(datos_no_utf8 / "tasa_bcv_cache.json",
                                 CacheTasa{*Decimal::parsear("44.5"), 10, "BCV"})
                  .has_value());
  // Back to the previous folder only after the store is closed: the engine
  // keeps using its relative path while it is open.
  struct EnCarpeta {
    explicit EnCarpeta(const fs::path& p) : antes(fs::current_path()) { fs::current_path(p); }
    ~EnCarpeta() { fs::current_path(antes); }
    fs::path antes;
  } en_carpeta(actual);
  auto aplicacion = std::make_shared<prueba::AplicacionPrueba>(datos_no_utf8);
  auto estado = preparar_estado(*aplicacion);
  ASSERT_TRUE(estado.has_value()) << mostrar_uierror(estado.error());
  // The current folder is "dentro", so "../velmora_db" resolves to the temporary root, where the
  // fixture removes it.
  EXPECT_TRUE(fs::is_directory(carpeta_.raiz() / "velmora_db"));
  EXPECT_FALSE(fs::exists(datos_no_utf8 / "velmora_db"));
  EXPECT_EQ(info_tasa(*(*estado)->servicio_tasa).valor.texto(), "44.5");
  EXPECT_EQ((*estado)->servicio_tasa->ruta_cache(), datos_no_utf8 / "tasa_bcv_cache.json");
}

// A write with no flush of its own, then the window closes and the process
// ends at once, as the shell ends it: the closing hook's flush keeps it.
TEST_F(SetupHook, UnaEscrituraJustoAntesDeCerrarSigueTrasElSiguienteArranque) {
  // The start runs in a child process because the test needs a real process end. Expectations that
  // fail there are not seen by the parent, which learns only the exit status and what the store
  // holds.
  const pid_t hijo = fork();
  ASSERT_NE(hijo, -1);
  if (hijo == 0) {
    Arranque a = arrancar();
    if (a.estado == nullptr) std::_Exit(2);
    guardar_eventos(*a.estado);
    a.aplicacion->terminar();
    // `_Exit` runs no destructors, so the store is not closed in order and the child does not
    // remove the temporary folder that the parent still needs.
    std::_Exit(0);
  }
  int estado_hijo = 0;
  ASSERT_EQ(waitpid(hijo, &estado_hijo, 0), hijo);
  // Separates a child killed by a signal from one that ended by itself, before its status is read.
  ASSERT_TRUE(WIFEXITED(estado_hijo));
  ASSERT_EQ(WEXITSTATUS(estado_hijo), 0);
  Arranque a = arrancar();
  ASSERT_NE(a.estado, nullptr);
  auto eventos = a.estado->base_datos->bloquear()->cargar_eventos_tasa(10);
  ASSERT_TRUE(eventos.has_value());
  EXPECT_EQ(eventos->size(), 2u);
}

TEST(RutasAlmacen, EligeLaCarpetaDelMotor) {
  struct Caso {
    std::optional<fs::path> datos;
    std::string elegida;
    std::string motor;
  };
  const std::vector<Caso> casos = {
      {fs::path("/d/com.velmora.retail"), "/d/com.velmora.retail/velmora_db",
       "/d/com.velmora.retail/velmora_db"},
      {std::nullopt, "../velmora_db", "../velmora_db"},
      // Not valid UTF-8: the engine opens the fallback, the cache stays by the
      // chosen path.
      {fs::path("/d/\xff/com.velmora.retail"), "/d/\xff/com.velmora.retail/velmora_db",
       "../velmora_db"},
  };
  for (const auto& c : casos) {
    RutasAlmacen r = elegir_rutas_almacen(c.datos);
    EXPECT_EQ(r.elegida.string(), c.elegida);
    EXPECT_EQ(r.motor.string(), c.motor);
  }
}

// The shell's text is its fixed prefix followed by the display form, with the diagnosis in
// parentheses.
TEST(ErrorDeArranque, MuestraElErrorEnSuFormaDeTexto) {
  auto e = error_de_arranque(UIError("fallo x", "Diagnostico y"));
  EXPECT_EQ(e->mostrar(), "fallo x (Diagnostico y)");
  EXPECT_EQ(texto_fallo_arranque(*e),
            "Failed to setup app: error encountered during setup hook: fallo x (Diagnostico y)");
}

}  // namespace
}  // namespace velmora
