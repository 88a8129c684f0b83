#include "comandos/respaldos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <fmt/format.h>

#include "archivos_prueba.hpp"
#include "comandos_prueba.hpp"
#include "db/respaldo_lector.hpp"
#include "json/json_escritor.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/respaldos/archivos.hpp"
#include "servicios/respaldos/espacio.hpp"
#include "servicios/respaldos/propios.hpp"
#include "tasa_bcv/cambio_tasa.hpp"
#include "models/evento_tasa.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string q(std::string_view texto) {
  std::string s;
  escribir_texto_json(s, texto);
  return s;
}

using prueba::escribir_archivo;
using prueba::leer_archivo;

// Every file of a folder with its bytes: what "the folder is unchanged" means.
// The backup folder's owner file (servicios/respaldos/carpeta.hpp) is no
// backup command's and is left out, and so is the record of the program's
// own files (servicios/respaldos/propios.hpp), which is no backup.
std::map<std::string, std::string> contenido(const fs::path& carpeta) {
  std::map<std::string, std::string> m;
  if (!fs::exists(carpeta)) return m;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    if (e.path().filename() == kArchivoPropietario) continue;
    if (e.path().filename() == kArchivoPropios) continue;
    m[e.path().filename().native()] = leer_archivo(e.path());
  }
  return m;
}

std::set<std::string> nombres(const fs::path& carpeta) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    const fs::path nombre = e.path().filename();
    if (nombre != kArchivoPropietario && nombre != kArchivoPropios) n.insert(nombre.native());
  }
  return n;
}

JsonValor json(const std::string& texto) {
  auto v = leer_json(texto);
  EXPECT_TRUE(v.has_value()) << texto;
  return v ? std::move(*v) : JsonValor();
}

std::string error_json(std::string_view mensaje, std::string_view diagnostico) {
  return serializar_uierror(UIError(mensaje, diagnostico));
}

// The commands over a real store, with the backup folder inside the test's
// own folder instead of beside the test program.
class ComandosRespaldo : public ::testing::Test {
 protected:
  ComandosRespaldo() {
    c.marco->bases = BasesRespaldo{carpeta() / "programa", carpeta() / "datos"};
  }

  const fs::path& carpeta() const { return c.entorno.carpeta(); }
  fs::path almacen() const { return carpeta() / "db"; }

  std::string exportar(const fs::path& ruta) {
    return c.ok("exportar_backup", fmt::format(R"({{"payload":{{"ruta":{}}}}})", q(ruta.native())));
  }
  Respuesta subir(std::string_view base64_texto, std::string_view nombre) {
    return c.llamar("restaurar_desde_archivo",
                    fmt::format(R"({{"state":null,"contenidoBase64":{},"nombreArchivo":{}}})",
                                q(base64_texto), q(nombre)));
  }
  std::string automatico(const fs::path& dir, std::uint64_t maximo) {
    return c.ok("auto_backup",
                fmt::format(R"({{"directorio":{},"maxBackups":{}}})", q(dir.native()), maximo));
  }

  prueba::Comandos c;
  const fs::path respaldos = carpeta() / "programa" / "Respaldos";
};

TEST_F(ComandosRespaldo, AManualBackupIsNamedByTheSecondsAndListed) {
  RelojFijo reloj(1'700'000'123);
  prueba::poner_negocio(*c.estado);
  EXPECT_EQ(c.ok("listar_respaldos"), "[]");
  EXPECT_EQ(c.ok("get_backup_dir"), q(respaldos.native()));

  const std::string info = c.ok("crear_respaldo");
  const JsonValor v = json(info);
  EXPECT_EQ(v.buscar("id")->como_texto(), "velmi_manual_1700000123");
  EXPECT_EQ(v.buscar("archivoNombre")->como_texto(), "velmi_manual_1700000123.backup");
  EXPECT_EQ(v.buscar("fecha")->como_texto(), "2023-11-14 18:15");
  EXPECT_NE(info.find(R"("registros":1,)"), std::string::npos) << info;
  ASSERT_LT(fs::file_size(respaldos / "velmi_manual_1700000123.backup"), 1024u);
  EXPECT_NE(info.find(R"("tamanoKb":0,)"), std::string::npos) << info;
  EXPECT_EQ(nombres(respaldos), (std::set<std::string>{"velmi_manual_1700000123.backup"}));
  EXPECT_EQ(c.ok("listar_respaldos"), "[" + info + "]");
}

TEST_F(ComandosRespaldo, ListingsAreNewestFirstAndShowOnlyReadableBackups) {
  RelojFijo reloj(1'700'000'000);
  const std::string primero = c.ok("crear_respaldo");
  reloj.fijar(1'700'000'600);
  const std::string segundo = c.ok("crear_respaldo");
  const std::string bytes = leer_archivo(respaldos / "velmi_manual_1700000600.backup");
  escribir_archivo(respaldos / "MAYUS.BACKUP", bytes);
  escribir_archivo(respaldos / "roto.backup", bytes.substr(0, bytes.size() / 2));
  ASSERT_EQ(::mkfifo((respaldos / "tubo.backup").c_str(), 0600), 0);

  EXPECT_EQ(c.ok("listar_respaldos"), "[" + segundo + "," + primero + "]");
  EXPECT_EQ(c.ok("listar_backups", R"({"directorio":)" + q(respaldos.native()) + "}"),
            "[" + segundo + "," + primero + "]");
  const std::string sin_carpeta =
      c.error("listar_backups", R"({"directorio":)" + q((carpeta() / "no").native()) + "}");
  EXPECT_NE(sin_carpeta.find(std::string(kDiagnosticoAlmacenamiento)), std::string::npos)
      << sin_carpeta;
}

TEST_F(ComandosRespaldo, RotationLeavesTheNewestAutomaticBackupsAndNothingElse) {
  struct Caso {
    std::uint64_t maximo;
    std::set<std::string> automaticos;  // what remains of the automatic files
  };
  const Caso casos[] = {
      {5,
       {"velmi_9000.backup", "velmi_7000.backup", "velmi_6000.backup", "velmi_5000.backup",
        "velmi_4000.backup"}},
      {0, {"velmi_9000.backup"}},
  };
  for (const Caso& caso : casos) {
    const fs::path dir = carpeta() / fmt::format("auto_{}", caso.maximo);
    RelojFijo reloj(1000);
    for (int s = 1000; s <= 7000; s += 1000) {
      reloj.fijar(s);
      automatico(dir, 100);
    }
    // A manual backup, an upload and an automatic name whose trailer cannot
    // be read are never the rotation's.
    const std::string bytes = leer_archivo(dir / "velmi_7000.backup");
    escribir_archivo(dir / "velmi_manual_1.backup", bytes);
    escribir_archivo(dir / "mio.backup", bytes);
    escribir_archivo(dir / "velmi_2.backup", "no es un respaldo");
    ASSERT_EQ(nombres(dir).size(), 10u);

    reloj.fijar(9000);
    const JsonValor nuevo = json(automatico(dir, caso.maximo));
    EXPECT_EQ(nuevo.buscar("timestampUnix")->como_texto(), "9000");

    std::set<std::string> esperados = caso.automaticos;
    esperados.insert({"velmi_manual_1.backup", "mio.backup", "velmi_2.backup"});
    EXPECT_EQ(nombres(dir), esperados) << "maxBackups " << caso.maximo;
  }
}

// Two shops on one machine run the same program, each with its own data
// folder: neither lists, restores or rotates away the other's backups.
TEST_F(ComandosRespaldo, TwoStoresBesideOneProgramNeverSeeEachOthersBackups) {
  RelojFijo reloj(1'700'000'000);
  prueba::Comandos otra;
  otra.marco->bases = BasesRespaldo{carpeta() / "programa", otra.entorno.carpeta() / "datos"};
  const fs::path de_otra = otra.entorno.carpeta() / "datos" / "Respaldos";
  prueba::poner_negocio(*c.estado, "Uno");
  prueba::poner_negocio(*otra.estado, "Dos");

  c.ok("crear_respaldo");
  automatico(respaldos, 5);
  const auto de_la_primera = contenido(respaldos);
  ASSERT_EQ(de_la_primera.size(), 2u);

  EXPECT_EQ(otra.ok("get_backup_dir"), q(de_otra.native()));
  EXPECT_EQ(otra.ok("listar_respaldos"), "[]");
  EXPECT_EQ(otra.error("restaurar_desde_respaldo"),
            error_json(kMensajeSinRespaldos, kDiagnosticoSinRespaldos));
  // The page's automatic backup goes where the backup folder says.
  for (const std::int64_t s : {1'700'000'100, 1'700'000'200}) {
    reloj.fijar(s);
    otra.ok("auto_backup", fmt::format(R"({{"directorio":{},"maxBackups":1}})",
                                       q(json(otra.ok("get_backup_dir")).como_texto())));
  }
  EXPECT_EQ(nombres(de_otra), (std::set<std::string>{"velmi_1700000200.backup"}));
  otra.ok("crear_respaldo");

  EXPECT_EQ(contenido(respaldos), de_la_primera);
  EXPECT_EQ(c.ok("get_backup_dir"), q(respaldos.native()));
  std::set<std::string> listados;
  const JsonValor lista = json(c.ok("listar_respaldos"));
  for (const JsonValor& e : lista.elementos()) {
    listados.insert(e.buscar("archivoNombre")->como_texto());
  }
  EXPECT_EQ(listados, (std::set<std::string>{"velmi_manual_1700000000.backup",
                                             "velmi_1700000000.backup"}));
}

TEST_F(ComandosRespaldo, RotationNeverDeletesTheFileJustWritten) {
  const fs::path dir = carpeta() / "auto";
  RelojFijo reloj(5000);
  automatico(dir, 10);
  reloj.fijar(6000);
  automatico(dir, 10);
  // The clock went back: the others claim later times than the new file.
  reloj.fijar(1000);
  automatico(dir, 2);
  EXPECT_EQ(nombres(dir), (std::set<std::string>{"velmi_1000.backup", "velmi_6000.backup"}));
  automatico(dir, 1);
  EXPECT_EQ(nombres(dir), (std::set<std::string>{"velmi_1000.backup"}));
}

TEST_F(ComandosRespaldo, ExportIsRefusedInsideTheStoreAndWithoutTheExtension) {
  const auto antes = nombres(almacen());
  struct Caso {
    fs::path ruta;
    std::string_view diagnostico;
  };
  const Caso casos[] = {
      {almacen(), kDiagnosticoSinExtension},
      {almacen() / "conf", kDiagnosticoSinExtension},
      {almacen() / "copia.backup", kDiagnosticoDentroDelAlmacen},
      {carpeta() / "x" / ".." / "db" / "copia.backup", kDiagnosticoDentroDelAlmacen},
      {carpeta() / "copia.bak", kDiagnosticoSinExtension},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(c.error("exportar_backup",
                      fmt::format(R"({{"payload":{{"ruta":{}}}}})", q(caso.ruta.native()))),
              error_json(kMensajeRutaExportacion, caso.diagnostico))
        << caso.ruta;
  }
  EXPECT_FALSE(fs::exists(carpeta() / "copia.bak"));
  EXPECT_EQ(nombres(almacen()), antes);
}

TEST_F(ComandosRespaldo, AutomaticBackupsNeverGoIntoTheStoreFolder) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  fs::create_directory_symlink(almacen(), carpeta() / "enlace");
  const auto antes = nombres(almacen());
  const auto tienda = c.entorno.volcar_todo();
  const fs::path dentro[] = {
      almacen(),
      almacen() / "sub",
      carpeta() / "enlace",
      carpeta() / "enlace" / "sub" / "mas",
      carpeta() / "x" / ".." / "db",
  };
  for (const fs::path& dir : dentro) {
    EXPECT_EQ(c.error("auto_backup",
                      fmt::format(R"({{"directorio":{},"maxBackups":5}})", q(dir.native()))),
              error_json(kMensajeRutaExportacion, kDiagnosticoDentroDelAlmacen))
        << dir;
  }
  EXPECT_EQ(nombres(almacen()), antes);
  EXPECT_FALSE(fs::exists(carpeta() / "x"));
  EXPECT_EQ(c.entorno.volcar_todo(), tienda);
  // Beside the store is fine.
  automatico(carpeta() / "db_respaldos", 5);
  EXPECT_EQ(nombres(carpeta() / "db_respaldos"),
            (std::set<std::string>{"velmi_1700000000.backup"}));
}

TEST_F(ComandosRespaldo, AutomaticBackupsNeedARealFolderAndABoundedCount) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  const auto tienda = c.entorno.volcar_todo();
  const std::pair<std::string, std::string> carpetas[] = {
      {"", "La carpeta de respaldo no puede estar en blanco"},
      {" ", "La carpeta de respaldo no puede estar en blanco"},
      {"NaN", "La carpeta de respaldo debe ser una ruta absoluta"},
      {"respaldos/hoy", "La carpeta de respaldo debe ser una ruta absoluta"},
      {(carpeta() / "A\nB").native(), "La carpeta de respaldo no puede tener caracteres de control"},
      {(carpeta() / "A\u202EB").native(),
       "La carpeta de respaldo no puede tener caracteres invisibles de formato"},
  };
  for (const auto& [dir, diagnostico] : carpetas) {
    EXPECT_EQ(c.error("auto_backup",
                      fmt::format(R"({{"directorio":{},"maxBackups":5}})", q(dir))),
              error_json(kMensajeRutaExportacion, diagnostico))
        << dir;
  }
  for (const char* maximo : {"1001", "9223372036854775807"}) {
    EXPECT_EQ(c.error("auto_backup", fmt::format(R"({{"directorio":{},"maxBackups":{}}})",
                                                 q((carpeta() / "r").native()), maximo)),
              fmt::format(R"({{"message":"maxBackups fuera de rango: {}","diagnosis":"Se conservan hasta 1000 respaldos automaticos"}})",
                          maximo));
  }
  EXPECT_FALSE(fs::exists("NaN"));
  EXPECT_FALSE(fs::exists("respaldos"));
  EXPECT_FALSE(fs::exists(carpeta() / "r"));
  EXPECT_EQ(nombres(carpeta()).count("A\nB"), 0u);
  EXPECT_EQ(c.entorno.volcar_todo(), tienda);
  automatico(carpeta() / "r", 1000);
  EXPECT_EQ(nombres(carpeta() / "r"), (std::set<std::string>{"velmi_1700000000.backup"}));
}

TEST_F(ComandosRespaldo, ExportReplacesALinkAtThePathAndNotWhatItPointsTo) {
  escribir_archivo(carpeta() / "ajeno.txt", "no tocar");
  fs::create_symlink(carpeta() / "ajeno.txt", carpeta() / "enlace.backup");
  exportar(carpeta() / "enlace.backup");
  EXPECT_EQ(leer_archivo(carpeta() / "ajeno.txt"), "no tocar");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(carpeta() / "enlace.backup")));
}

TEST_F(ComandosRespaldo, ImportRestoresTheExportedStore) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  const std::string exportado = exportar(carpeta() / "copia.backup");
  const auto antes = c.entorno.volcar_todo();
  prueba::poner_producto(*c.estado, prueba::producto("A1", "10"));
  EXPECT_EQ(c.ok("importar_backup", fmt::format(R"({{"payload":{{"ruta":{}}}}})",
                                                q((carpeta() / "copia.backup").native()))),
            exportado);
  EXPECT_EQ(c.entorno.volcar_todo(), antes);
}

TEST_F(ComandosRespaldo, ARestoreWithNoRateInForceSellsAtTheRestoredStoresNewestRate) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  Producto a1 = prueba::producto("A1", "10");
  a1.precio_usd = prueba::D("2.50");
  prueba::poner_producto(*c.estado, a1);
  {
    EventoTasaBcv e;
    e.valor = prueba::D("40.25");
    e.fecha_unix = 1'699'990'000;
    ASSERT_TRUE(e.fijar_fuente("BCV"));
    ASSERT_TRUE(c.estado->base_datos->bloquear()->guardar_evento_tasa(e).has_value());
  }
  exportar(carpeta() / "copia.backup");
  const std::string importar =
      fmt::format(R"({{"payload":{{"ruta":{}}}}})", q((carpeta() / "copia.backup").native()));
  const std::string carrito = R"({"items":[{"sku":"A1","cantidad":"1"}]})";

  prueba::Comandos nueva;  // a machine that never had a rate
  prueba::poner_negocio(*nueva.estado);
  EXPECT_EQ(nueva.error("previsualizar_cobro", carrito),
            error_json("sin tasa BCV vigente", "Actualice la tasa manual o revise la conexion antes de cobrar"));
  (void)nueva.ok("importar_backup", importar);
  EXPECT_EQ(nueva.ok("previsualizar_cobro", carrito),
            R"({"totalUsd":"2.50","totalBs":"100.6250","tasaAplicada":"40.25"})");

  // A rate in force stays what it was.
  (void)tomar_tasa_manual(*c.estado->servicio_tasa, prueba::D("45"));
  (void)c.ok("importar_backup", importar);
  EXPECT_EQ(info_tasa(*c.estado->servicio_tasa).valor.texto(), "45");
}

TEST_F(ComandosRespaldo, AnUploadLandsUnderItsCleanedNameAndNeverReplacesABackup) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado, "Uno");
  const std::string exportado = exportar(carpeta() / "uno.backup");
  const std::string uno = leer_archivo(carpeta() / "uno.backup");
  const auto tienda_uno = c.entorno.volcar_todo();
  reloj.fijar(1'700'000'100);
  prueba::poner_negocio(*c.estado, "Dos");
  exportar(carpeta() / "dos.backup");
  const std::string dos = leer_archivo(carpeta() / "dos.backup");
  const auto tienda_dos = c.entorno.volcar_todo();

  Respuesta r = subir(prueba::codificar_base64(uno), "a/b\\c.backup");
  ASSERT_TRUE(r.exito) << r.json;
  EXPECT_EQ(r.json, exportado);
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_uno);
  // Beside it, the store it replaced (the same second as `dos`: its bytes).
  const std::string previa = "velmi_antes_de_restaurar_1700000100.backup";
  EXPECT_EQ(contenido(respaldos),
            (std::map<std::string, std::string>{{"a_b_c.backup", uno}, {previa, dos}}));

  r = subir(prueba::codificar_base64(dos), "a/b\\c.backup");
  ASSERT_TRUE(r.exito) << r.json;
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_dos);
  auto despues = contenido(respaldos);
  EXPECT_EQ(despues.erase("velmi_antes_de_restaurar_1700000100-1.backup"), 1u);
  EXPECT_EQ(despues, (std::map<std::string, std::string>{
                         {"a_b_c.backup", uno}, {"a_b_c-1.backup", dos}, {previa, dos}}));
}

TEST_F(ComandosRespaldo, AFailedUploadLeavesTheFolderAndTheStoreAsTheyWere) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  c.ok("crear_respaldo");
  std::string alterado = leer_archivo(respaldos / "velmi_manual_1700000000.backup");
  // One hexadecimal digit of the trailer's checksum changed.
  const JsonValor info = json(c.ok("listar_respaldos"));
  const std::string suma = info.elementos().at(0).buscar("checksumSha256")->como_texto();
  const std::size_t p = alterado.rfind(suma);
  ASSERT_NE(p, std::string::npos);
  alterado[p] = alterado[p] == '0' ? '1' : '0';
  prueba::poner_producto(*c.estado, prueba::producto("A1", "10"));
  const auto tienda = c.entorno.volcar_todo();
  const auto carpeta_antes = contenido(respaldos);

  const Respuesta r = subir(prueba::codificar_base64(alterado), "alterado.backup");
  EXPECT_FALSE(r.exito);
  EXPECT_NE(r.json.find("Checksum de backup inv"), std::string::npos) << r.json;
  EXPECT_NE(r.json.find(std::string(kDiagnosticoAlmacenamiento)), std::string::npos) << r.json;

  struct Caso {
    std::string base64;
    std::string nombre;
    std::string error;
  };
  const std::string bytes = leer_archivo(respaldos / "velmi_manual_1700000000.backup");
  const std::string valido = prueba::codificar_base64(bytes);
  const std::string cortado = bytes.substr(0, bytes.size() - 10);
  const Caso casos[] = {
      {"QUJ#", "x.backup", error_json(kMensajeArchivoCorrupto, "Invalid symbol 35, offset 3.")},
      {"QUI", "x.backup", error_json(kMensajeArchivoCorrupto, "Invalid padding")},
      {valido + "\n", "x.backup",
       error_json(kMensajeArchivoCorrupto,
                  fmt::format("Invalid symbol 10, offset {}.", valido.size()))},
      {valido, ".x.backup", error_json(kMensajeNombreArchivo, kDiagnosticoNombrePunto)},
      {valido, "a\x01.backup", error_json(kMensajeNombreArchivo, kDiagnosticoNombreControl)},
      {valido, std::string(249, 'a') + ".backup",
       error_json(kMensajeNombreArchivo, kDiagnosticoNombreLargo)},
      {valido, " ", error_json(kMensajeNombreArchivo, kDiagnosticoSinExtension)},
      {valido, "nul", error_json(kMensajeNombreArchivo, kDiagnosticoSinExtension)},
      {valido, "velmi_1.velmi", error_json(kMensajeNombreArchivo, kDiagnosticoSinExtension)},
      // Cut inside the checksum at the end of its trailer.
      {prueba::codificar_base64(cortado), "cortado.backup",
       error_json("fallo de serializacion binaria: io error: " + std::string(kTrailerIncompleto),
                  kDiagnosticoAlmacenamiento)},
  };
  for (const Caso& caso : casos) {
    const Respuesta rc = subir(caso.base64, caso.nombre);
    EXPECT_EQ(rc, (Respuesta{false, caso.error})) << caso.nombre;
  }
  EXPECT_EQ(c.entorno.volcar_todo(), tienda);
  EXPECT_EQ(contenido(respaldos), carpeta_antes);
}

TEST_F(ComandosRespaldo, RestoresWaitForTheShiftToClose) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_turno(*c.estado);
  const std::string cierre = error_json(kMensajeCierreJornada, kDiagnosticoCierreJornada);
  // Refused before anything is decoded or written.
  EXPECT_EQ(subir("QUJ#", "x.backup"), (Respuesta{false, cierre}));
  EXPECT_FALSE(fs::exists(respaldos));
  EXPECT_EQ(c.error("restaurar_desde_respaldo"), cierre);
  EXPECT_EQ(c.error("restaurar_desde_respaldo", R"({"archivo":"x.backup"})"), cierre);

  // A real backup too, whichever command names it.
  const std::string exportado = exportar(carpeta() / "copia.backup");
  const auto tienda = c.entorno.volcar_todo();
  const std::string ruta = q((carpeta() / "copia.backup").native());
  EXPECT_EQ(c.error("importar_backup", R"({"payload":{"ruta":)" + ruta + "}}"), cierre);
  EXPECT_EQ(c.error("restaurar_desde_respaldo", R"({"archivo":)" + ruta + "}"), cierre);
  EXPECT_EQ(subir(prueba::codificar_base64(leer_archivo(carpeta() / "copia.backup")), "c.backup"),
            (Respuesta{false, cierre}));
  EXPECT_EQ(c.entorno.volcar_todo(), tienda);
  EXPECT_FALSE(fs::exists(respaldos));
}

// Shop A restored over shop B by each restore command: B is kept in the
// backup folder, listed, and restoring that copy gives B back to the byte.
TEST_F(ComandosRespaldo, EveryRestoreKeepsTheStoreItReplaces) {
  struct Caso {
    std::string comando;
    std::function<std::string(const fs::path& archivo)> argumentos;
  };
  const Caso casos[] = {
      {"importar_backup",
       [](const fs::path& a) { return R"({"payload":{"ruta":)" + q(a.native()) + "}}"; }},
      {"restaurar_desde_respaldo",
       [](const fs::path& a) { return R"({"archivo":)" + q(a.native()) + "}"; }},
      {"restaurar_desde_archivo",
       [](const fs::path& a) {
         return R"({"contenidoBase64":)" + q(prueba::codificar_base64(leer_archivo(a))) +
                R"(,"nombreArchivo":"subida.backup"})";
       }},
  };
  for (const Caso& caso : casos) {
    prueba::Comandos t;
    t.marco->bases = BasesRespaldo{t.entorno.carpeta() / "programa", t.entorno.carpeta() / "datos"};
    const fs::path carpeta_t = t.entorno.carpeta() / "programa" / "Respaldos";
    RelojFijo reloj(1'700'000'000);
    prueba::poner_negocio(*t.estado, "Tienda A");
    prueba::poner_producto(*t.estado, prueba::producto("A1", "10"));
    const fs::path a = t.entorno.carpeta() / "a.backup";
    t.ok("exportar_backup", R"({"payload":{"ruta":)" + q(a.native()) + "}}");
    const auto tienda_a = t.entorno.volcar_todo();

    prueba::poner_negocio(*t.estado, "Tienda B");
    prueba::poner_producto(*t.estado, prueba::producto("B1", "3"));
    for (int i = 0; i < 7; ++i) {
      Venta v;
      v.id = fmt::format("V-{}", i);
      v.fecha_unix = 1'699'999'000 + i;
      v.total_usd = prueba::D("2.50");
      prueba::poner_venta(*t.estado, v);
    }
    const auto tienda_b = t.entorno.volcar_todo();
    reloj.fijar(1'700'000'100);

    ASSERT_TRUE(t.llamar(caso.comando, caso.argumentos(a)).exito) << caso.comando;
    EXPECT_EQ(t.entorno.volcar_todo(), tienda_a) << caso.comando;
    const fs::path copia = carpeta_t / "velmi_antes_de_restaurar_1700000100.backup";
    ASSERT_TRUE(fs::exists(copia)) << caso.comando;
    EXPECT_NE(t.ok("listar_respaldos").find(R"("id":"velmi_antes_de_restaurar_1700000100")"),
              std::string::npos)
        << caso.comando;

    // Its own undoing, in the same second: a copy never replaces another.
    EXPECT_EQ(t.ok("restaurar_desde_respaldo", R"({"archivo":)" + q(copia.native()) + "}"),
              "true");
    EXPECT_EQ(t.entorno.volcar_todo(), tienda_b) << caso.comando;
    EXPECT_TRUE(fs::exists(carpeta_t / "velmi_antes_de_restaurar_1700000100-1.backup"));
    {
      // The restored sales' summary is kept in the store again, for the next start.
      const auto acceso = t.estado->base_datos->bloquear();
      EXPECT_TRUE(acceso->resumen_guardado_completo()) << caso.comando;
      EXPECT_EQ((*acceso->resumen_ventas())->filas(), 7u) << caso.comando;
    }

    // The automatic rotation never takes them, and a restore of "the
    // newest" is never one of them.
    for (int s = 1; s <= 3; ++s) {
      reloj.fijar(1'700'000'100 + s);
      t.ok("auto_backup", fmt::format(R"({{"directorio":{},"maxBackups":1}})",
                                      q(carpeta_t.native())));
    }
    EXPECT_TRUE(fs::exists(copia)) << caso.comando;
    EXPECT_TRUE(fs::exists(carpeta_t / "velmi_antes_de_restaurar_1700000100-1.backup"));
    prueba::poner_negocio(*t.estado, "Tienda C");
    EXPECT_EQ(t.ok("restaurar_desde_respaldo"), "true");
    EXPECT_EQ(t.entorno.volcar_todo(), tienda_b) << caso.comando;
  }
}

TEST_F(ComandosRespaldo, RestoreFromTheFolderTakesTheNewestOrTheFileNamed) {
  RelojFijo reloj(1'700'000'000);
  EXPECT_EQ(c.error("restaurar_desde_respaldo", R"({"archivo":null})"),
            error_json(kMensajeSinRespaldos, kDiagnosticoSinRespaldos));

  prueba::poner_negocio(*c.estado, "Uno");
  c.ok("crear_respaldo");
  const auto tienda_uno = c.entorno.volcar_todo();
  reloj.fijar(1'700'000'100);
  prueba::poner_negocio(*c.estado, "Dos");
  c.ok("crear_respaldo");
  const auto tienda_dos = c.entorno.volcar_todo();
  prueba::poner_negocio(*c.estado, "Tres");

  EXPECT_EQ(c.ok("restaurar_desde_respaldo", R"({"archivo":null})"), "true");
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_dos);
  const fs::path primero = respaldos / "velmi_manual_1700000000.backup";
  EXPECT_EQ(
      c.ok("restaurar_desde_respaldo", R"({"archivo":)" + q(" " + primero.native() + "\t") + "}"),
      "true");
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_uno);
  // A name given empty is refused, never taken for "the newest".
  for (const std::string vacio : {R"("")", R"("  ")"}) {
    EXPECT_EQ(c.error("restaurar_desde_respaldo", R"({"archivo":)" + vacio + "}"),
              error_json(kMensajeNombreArchivo, kDiagnosticoNombreVacio));
    EXPECT_EQ(c.entorno.volcar_todo(), tienda_uno);
  }
  EXPECT_EQ(c.ok("restaurar_desde_respaldo", R"({"archivo":null})"), "true");
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_dos);

  // Only a regular file is read: a FIFO is refused without waiting on it.
  ASSERT_EQ(::mkfifo((carpeta() / "tubo.backup").c_str(), 0600), 0);
  const std::string fifo = c.error(
      "restaurar_desde_respaldo", R"({"archivo":)" + q((carpeta() / "tubo.backup").native()) + "}");
  EXPECT_NE(fifo.find("no es un archivo regular"), std::string::npos) << fifo;
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_dos);
}

// Files anyone can put in a folder, by upload or by hand, named and dated
// as the program's own: no rotation removes them or counts them, and the
// program's own copies and automatic backups stay, removed only in the
// order the program wrote them.
TEST_F(ComandosRespaldo, RotationsRemoveOnlyTheProgramsOwnFilesWhateverOthersAreNamedOrDated) {
  struct Caso {
    std::string nombre;
    std::vector<std::string> ajenos;  // put in the backup folder, dated 2100
    std::vector<std::string> subidos;  // restored as uploads of these names
  };
  const std::vector<Caso> casos = {
      {"ten copies by name, dated 2100",
       {"velmi_antes_de_restaurar_4102444800.backup", "velmi_antes_de_restaurar_4102444801.backup",
        "velmi_antes_de_restaurar_4102444802.backup", "velmi_antes_de_restaurar_4102444803.backup",
        "velmi_antes_de_restaurar_4102444804.backup", "velmi_antes_de_restaurar_4102444805.backup",
        "velmi_antes_de_restaurar_4102444806.backup", "velmi_antes_de_restaurar_4102444807.backup",
        "velmi_antes_de_restaurar_4102444808.backup", "velmi_antes_de_restaurar_4102444809.backup"},
       {}},
      {"automatic ones by name, dated 2100",
       {"velmi_4102444800.backup", "velmi_4102444801.backup"},
       {}},
      {"uploads named as the program names its files",
       {},
       {"velmi_antes_de_restaurar_1.backup", "velmi_1.backup", "velmi_1700000200.backup"}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    prueba::Comandos t;
    t.marco->bases = BasesRespaldo{t.entorno.carpeta() / "programa", t.entorno.carpeta() / "datos"};
    const fs::path carpeta_t = t.entorno.carpeta() / "programa" / "Respaldos";
    const std::string dir = q(carpeta_t.native());
    RelojFijo reloj(4'102'444'800);
    prueba::poner_negocio(*t.estado, "Ajena");
    const fs::path ajena = t.entorno.carpeta() / "ajena.backup";
    t.ok("exportar_backup", R"({"payload":{"ruta":)" + q(ajena.native()) + "}}");
    const std::string bytes_ajenos = leer_archivo(ajena);
    t.ok("get_backup_dir");
    for (const std::string& n : caso.ajenos) escribir_archivo(carpeta_t / n, bytes_ajenos);
    for (const std::string& n : caso.subidos) {
      reloj.fijar(1'600'000'000);
      ASSERT_TRUE(t.llamar("restaurar_desde_archivo",
                           R"({"contenidoBase64":)" +
                               q(prueba::codificar_base64(bytes_ajenos)) +
                               R"(,"nombreArchivo":)" + q(n) + "}")
                      .exito)
          << n;
    }
    std::set<std::string> esperados = nombres(carpeta_t);

    // The program's own: two automatic backups (one kept), then a restore
    // and its copy, then more automatic ones in the second an upload has.
    reloj.fijar(1'700'000'000);
    prueba::poner_negocio(*t.estado, "Propia");
    t.ok("auto_backup", R"({"directorio":)" + dir + R"(,"maxBackups":1})");
    reloj.fijar(1'700'000'100);
    t.ok("auto_backup", R"({"directorio":)" + dir + R"(,"maxBackups":1})");
    t.ok("importar_backup", R"({"payload":{"ruta":)" + q(ajena.native()) + "}}");
    reloj.fijar(1'700'000'200);
    t.ok("auto_backup", R"({"directorio":)" + dir + R"(,"maxBackups":1})");
    t.ok("auto_backup", R"({"directorio":)" + dir + R"(,"maxBackups":1})");

    // Every file of others is there with its bytes, beside the program's
    // newest automatic backup and its copy.
    for (const std::vector<std::string>* de_otros : {&caso.ajenos, &caso.subidos}) {
      for (const std::string& n : *de_otros) {
        EXPECT_EQ(leer_archivo(carpeta_t / n), bytes_ajenos) << n;
      }
    }
    const std::string automatico =
        fs::exists(carpeta_t / "velmi_1700000200.backup") &&
                !esperados.contains("velmi_1700000200.backup")
            ? "velmi_1700000200.backup"
            : "velmi_1700000200-1.backup";
    esperados.insert({automatico, "velmi_antes_de_restaurar_1700000100.backup"});
    EXPECT_EQ(nombres(carpeta_t), esperados);
    // The uploads' restores kept copies of their own too, before it.
    const std::vector<std::string> copias = archivos_propios(carpeta_t, TipoPropio::CopiaPrevia);
    EXPECT_EQ(copias.size(), caso.subidos.size() + 1);
    EXPECT_EQ(copias.back(), "velmi_antes_de_restaurar_1700000100.backup");
    EXPECT_EQ(archivos_propios(carpeta_t, TipoPropio::Automatico),
              std::vector<std::string>{automatico});

    // "The newest" is never the program's copy, and the restore of it is
    // the one by trailer time among the rest.
    EXPECT_EQ(t.ok("restaurar_desde_respaldo", R"({"archivo":null})"), "true");
  }
}

// A file whose name is not UTF-8 is listed under a name that stands for it
// alone, and restored by that name; an empty name restores nothing.
TEST_F(ComandosRespaldo, ANameThatIsNotUtf8IsListedFaithfullyAndRestoredByItsOwnName) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado, "Latina");
  const fs::path origen = carpeta() / "origen.backup";
  exportar(origen);
  const auto latina = c.entorno.volcar_todo();
  c.ok("get_backup_dir");
  const std::string raro = "tienda_\xF1\\a.backup";  // Latin-1 "ñ" and a backslash
  fs::copy_file(origen, respaldos / raro);
  reloj.fijar(1'700'000'100);
  prueba::poner_negocio(*c.estado, "Nueva");
  c.ok("crear_respaldo");
  const auto nueva = c.entorno.volcar_todo();

  const std::string mostrado = R"(tienda_\xF1\\a.backup)";
  const std::string lista = c.ok("listar_respaldos");
  EXPECT_NE(lista.find(R"("archivoNombre":)" + q(mostrado)), std::string::npos) << lista;
  EXPECT_EQ(nombre_de_mostrado(mostrado), raro);

  EXPECT_EQ(c.ok("restaurar_desde_respaldo", R"({"archivo":)" + q(mostrado) + "}"), "true");
  EXPECT_EQ(c.entorno.volcar_todo(), latina);
  EXPECT_EQ(c.ok("restaurar_desde_respaldo",
                 R"({"archivo":)" + q((respaldos / mostrado).native()) + "}"),
            "true");
  EXPECT_EQ(c.entorno.volcar_todo(), latina);
  EXPECT_FALSE(c.llamar("restaurar_desde_respaldo", R"({"archivo":""})").exito);
  EXPECT_EQ(c.entorno.volcar_todo(), latina);
  EXPECT_EQ(c.ok("restaurar_desde_respaldo", R"({"archivo":null})"), "true");
  EXPECT_EQ(c.entorno.volcar_todo(), nueva);
}

// What a kill in the middle of a backup or an upload leaves is gone before
// the next backup of that folder: only the work's own temporary names, and
// only those of runs that ended.
TEST_F(ComandosRespaldo, TemporariesOfKilledRunsGoBeforeTheNextBackup) {
  std::int64_t segundo = 1'700'000'000;
  RelojFijo reloj(segundo);
  const pid_t muerto = [] {
    const pid_t hijo = ::fork();
    if (hijo == 0) ::_exit(0);
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    return hijo;
  }();
  struct Caso {
    std::string comando;
    std::string argumentos;
  };
  const fs::path otra = carpeta() / "otra";
  fs::create_directories(otra);
  c.ok("get_backup_dir");
  const std::vector<std::pair<Caso, fs::path>> casos = {
      {{"crear_respaldo", "{}"}, respaldos},
      {{"auto_backup", R"({"directorio":)" + q(otra.native()) + R"(,"maxBackups":5})"}, otra},
      {{"exportar_backup",
        R"({"payload":{"ruta":)" + q((otra / "x.backup").native()) + "}}"},
       otra},
  };
  for (const auto& [caso, dir] : casos) {
    SCOPED_TRACE(caso.comando);
    const std::set<std::string> antes = nombres(dir);
    const std::vector<std::string> restos = {
        fmt::format("velmi_1.backup.tmp-{}-0", muerto),
        fmt::format(".subida-{}-a1b2c3", muerto),
    };
    const std::string propio = fmt::format("velmi_2.backup.tmp-{}-0", ::getpid());
    for (const std::string& r : restos) escribir_archivo(dir / r, "resto");
    escribir_archivo(dir / propio, "en curso");
    c.ok(caso.comando, caso.argumentos);
    for (const std::string& r : restos) EXPECT_FALSE(fs::exists(dir / r)) << r;
    EXPECT_TRUE(fs::exists(dir / propio));
    fs::remove(dir / propio);
    reloj.fijar(++segundo);
  }
}

// A restore checks the free space it needs on the store's disk before it
// changes anything: the copy of the store, the previous trees as large, and
// the engine's log of the backup's entries. Short of it by a byte, it is
// refused naming the figures and leaves the store and the folder as they
// were; with it, it goes through.
TEST_F(ComandosRespaldo, ARestoreWithoutTheSpaceItNeedsIsRefusedBeforeAnythingChanges) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado, "Uno");
  const fs::path uno = carpeta() / "uno.backup";
  exportar(uno);
  prueba::poner_negocio(*c.estado, "Dos");
  prueba::poner_producto(*c.estado, prueba::producto("D1", "4"));
  const fs::path dos = carpeta() / "dos.backup";
  exportar(dos);  // as large as the copy the restore keeps of this store
  c.ok("get_backup_dir");
  const auto tienda_dos = c.entorno.volcar_todo();
  const std::uint64_t necesario = espacio_para_restaurar(fs::file_size(dos), fs::file_size(uno));
  EXPECT_EQ(necesario, fs::file_size(dos) + kFactorLogRestauracion * fs::file_size(uno) +
                           kMargenRestauracion);
  const std::string argumentos = R"({"payload":{"ruta":)" + q(uno.native()) + "}}";

  struct Caso {
    std::string nombre;
    std::uint64_t libre;
    bool restaura;
  };
  const std::vector<Caso> casos = {
      {"nothing free", 0, false},
      {"a byte short", necesario - 1, false},
      {"exactly enough", necesario, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto carpeta_antes = contenido(respaldos);
    EspacioLibreFijo libre(caso.libre);
    const Respuesta r = c.llamar("importar_backup", argumentos);
    if (!caso.restaura) {
      ASSERT_FALSE(r.exito) << r.json;
      const JsonValor v = json(r.json);
      EXPECT_EQ(v.buscar("message")->como_texto(), kMensajeEspacioRestaurar);
      const std::string diagnostico = v.buscar("diagnosis")->como_texto();
      EXPECT_NE(diagnostico.find(fmt::format("faltan {} MB", ((necesario - caso.libre) + (1 << 20) - 1) >> 20)),
                std::string::npos)
          << diagnostico;
      EXPECT_NE(diagnostico.find(fmt::format("hay {} MB", caso.libre >> 20)), std::string::npos)
          << diagnostico;
      EXPECT_EQ(c.entorno.volcar_todo(), tienda_dos);
      EXPECT_EQ(contenido(respaldos), carpeta_antes);
    } else {
      EXPECT_TRUE(r.exito) << r.json;
      EXPECT_NE(c.entorno.volcar_todo(), tienda_dos);
    }
  }
}

}  // namespace
}  // namespace velmora
