/*
 * Checks what the backup commands write, where they agree to write it, what they list and what
 * their rotation removes. The tests call commands through the fixture and then look at the folders
 * directly, since a wrong deletion or a stray file would not show in an answer. A fixed clock
 * decides both the name and the trailer time of a backup, and moving it forwards, backwards or not
 * at all sets up the order and the collisions under test. Foreign files are planted by hand beside
 * the program's own to show that a name or a date alone does not make a file part of the rotation.
 */
#include "comandos/respaldos.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "respaldos_prueba.hpp"

namespace velmora {
namespace {

using namespace prueba::respaldos;

// Follows one backup through the three places that describe it: the command's answer, the file on
// disk and the listing. The listing must repeat the answer's JSON character for character.
TEST_F(ComandosRespaldo, AManualBackupIsNamedByTheSecondsAndListed) {
  RelojFijo reloj(1'700'000'123);
  prueba::poner_negocio(*c.estado);
  EXPECT_EQ(c.ok("listar_respaldos"), "[]");
  EXPECT_EQ(c.ok("get_backup_dir"), q(respaldos.native()));

  const std::string info = c.ok("crear_respaldo");
  const JsonValor v = json(info);
  EXPECT_EQ(v.buscar("id")->como_texto(), "velmi_manual_1700000123");
  EXPECT_EQ(v.buscar("archivoNombre")->como_texto(), "velmi_manual_1700000123.backup");
  // 1700000123 is 22:15:23 UTC; the text shows 18:15, four hours behind, with the seconds dropped.
  // File names use the raw Unix seconds and so do not depend on that offset.
  EXPECT_EQ(v.buscar("fecha")->como_texto(), "2023-11-14 18:15");
  EXPECT_NE(info.find(R"("registros":1,)"), std::string::npos) << info;
  // Guards the next expectation. The size is given in whole KB rounded down, so 0 is right only
  // while the file stays under 1024 bytes; if the format grows past that, this line fails first
  // and says why.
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
  // Three files that must stay out of the listing, each for a different reason: whole contents
  // under an upper-case extension, which does not match ".backup"; the right extension over half a
  // file, which has lost its trailer; and a FIFO, which is not a regular file and would block a
  // reader.
  escribir_archivo(respaldos / "MAYUS.BACKUP", bytes);
  escribir_archivo(respaldos / "roto.backup", bytes.substr(0, bytes.size() / 2));
  ASSERT_EQ(::mkfifo((respaldos / "tubo.backup").c_str(), 0600), 0);

  EXPECT_EQ(c.ok("listar_respaldos"), "[" + segundo + "," + primero + "]");
  EXPECT_EQ(c.ok("listar_backups", R"({"directorio":)" + q(respaldos.native()) + "}"),
            "[" + segundo + "," + primero + "]");
  // A folder named by the caller that does not exist is an error and not an empty list, so a
  // mistyped path is not taken for a folder without backups.
  const std::string sin_carpeta =
      c.error("listar_backups", R"({"directorio":)" + q((carpeta() / "no").native()) + "}");
  EXPECT_NE(sin_carpeta.find(std::string(kDiagnosticoAlmacenamiento)), std::string::npos)
      << sin_carpeta;
}

// Rotation is by trailer time among the program's automatic files. With the limit at 5, the run at
// 9000 makes eight of them and the three oldest, 1000 to 3000, go. A limit of 0 is treated as 1,
// so the new file survives.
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
    // The limit of 100 keeps rotation from deleting anything while the seven files are built up,
    // which leaves all the deleting to the run at 9000.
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

    // The expected set is the surviving automatic files plus the three planted ones. Comparing
    // whole sets catches a file deleted by mistake as well as one left behind.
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
  // The second store shares the program folder with the first but has its own data folder. Its
  // backups are expected under the data folder, since the program's one is in use by the other
  // shop.
  otra.marco->bases = BasesRespaldo{carpeta() / "programa", otra.entorno.carpeta() / "datos"};
  const fs::path de_otra = otra.entorno.carpeta() / "datos" / "Respaldos";
  prueba::poner_negocio(*c.estado, "Uno");
  prueba::poner_negocio(*otra.estado, "Dos");

  // The first store writes its backups before the second one runs a command. Their names and bytes
  // are saved here and compared again once the second has listed, rotated and written.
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

// The file just written is kept apart from the ordering by time. Without that rule, a clock set
// back would make the new backup look the oldest and rotation would delete it at once.
TEST_F(ComandosRespaldo, RotationNeverDeletesTheFileJustWritten) {
  const fs::path dir = carpeta() / "auto";
  RelojFijo reloj(5000);
  automatico(dir, 10);
  reloj.fijar(6000);
  automatico(dir, 10);
  // The clock went back: the others claim later times than the new file.
  reloj.fijar(1000);
  // The files present are dated 5000, 6000 and 1000, and two may stay. The new one takes a place
  // whatever its date, 6000 takes the other as the newest of the rest, and 5000 goes.
  automatico(dir, 2);
  EXPECT_EQ(nombres(dir), (std::set<std::string>{"velmi_1000.backup", "velmi_6000.backup"}));
  // The second is still 1000, so the name is already taken by the program's own automatic backup.
  // The result is one file under that same name, with no "-1" beside it.
  automatico(dir, 1);
  EXPECT_EQ(nombres(dir), (std::set<std::string>{"velmi_1000.backup"}));
}

TEST_F(ComandosRespaldo, ExportIsRefusedInsideTheStoreAndWithoutTheExtension) {
  const auto antes = nombres(almacen());
  struct Caso {
    fs::path ruta;
    std::string_view diagnostico;
  };
  // The extension is checked before the location: "conf" lies inside the store's folder and yet is
  // refused for its ending. The path through ".." names the same folder by a detour and is
  // recognised although "x" does not exist.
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
  // Besides new files, this would reveal a temporary written beside the destination and left there
  // after the refusal.
  EXPECT_EQ(nombres(almacen()), antes);
}

TEST_F(ComandosRespaldo, AutomaticBackupsNeverGoIntoTheStoreFolder) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  // A link to the store's folder under another name. Comparing path texts would let it through, so
  // the destination has to be resolved before it is compared.
  fs::create_directory_symlink(almacen(), carpeta() / "enlace");
  const auto antes = nombres(almacen());
  const auto tienda = c.entorno.volcar_todo();
  // Some of these folders do not exist yet, such as "sub/mas" under the link. The check must
  // resolve the part that exists and still conclude that the rest would fall inside the store.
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
  // "x" would appear if the folder were created before its place was checked, so its absence fixes
  // the order: check first, create afterwards.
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
  // Blank, relative, control-character and invisible-format paths get separate diagnoses. "NaN" is
  // an ordinary relative name, so it is refused for not being absolute. U+202E reverses the
  // direction of the text after it, which would make the folder's name read differently from what
  // it is.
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
  // 1001 is the first value past the limit and 9223372036854775807 the largest signed 64-bit
  // integer. Both come back digit for digit in the message, so the big one has not been rounded or
  // wrapped on its way in.
  for (const char* maximo : {"1001", "9223372036854775807"}) {
    EXPECT_EQ(c.error("auto_backup", fmt::format(R"({{"directorio":{},"maxBackups":{}}})",
                                                 q((carpeta() / "r").native()), maximo)),
              fmt::format(R"({{"message":"maxBackups fuera de rango: {}","diagnosis":"Se conservan hasta 1000 respaldos automaticos"}})",
                          maximo));
  }
  // Relative names would be created under the process's working directory, so that is where these
  // two checks look, not in the fixture's folder.
  EXPECT_FALSE(fs::exists("NaN"));
  EXPECT_FALSE(fs::exists("respaldos"));
  EXPECT_FALSE(fs::exists(carpeta() / "r"));
  EXPECT_EQ(nombres(carpeta()).count("A\nB"), 0u);
  EXPECT_EQ(c.entorno.volcar_todo(), tienda);
  // The limit itself is accepted, and the missing folder is created now that the arguments are
  // valid.
  automatico(carpeta() / "r", 1000);
  EXPECT_EQ(nombres(carpeta() / "r"), (std::set<std::string>{"velmi_1700000000.backup"}));
}

TEST_F(ComandosRespaldo, ExportReplacesALinkAtThePathAndNotWhatItPointsTo) {
  escribir_archivo(carpeta() / "ajeno.txt", "no tocar");
  fs::create_symlink(carpeta() / "ajeno.txt", carpeta() / "enlace.backup");
  exportar(carpeta() / "enlace.backup");
  EXPECT_EQ(leer_archivo(carpeta() / "ajeno.txt"), "no tocar");
  // `symlink_status` describes the link itself. `status` would follow it to "ajeno.txt", also a
  // regular file, and the check would pass even if the link had not been replaced.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(carpeta() / "enlace.backup")));
}

// Files anyone can put in a folder, by upload or by hand, named and dated
// as the program's own: no rotation removes them or counts them, and the
// program's own copies and automatic backups stay, removed only in the
// order the program wrote them.
TEST_F(ComandosRespaldo, RotationsRemoveOnlyTheProgramsOwnFilesWhateverOthersAreNamedOrDated) {
  // The two lists differ in how the files arrive: `ajenos` are written straight into the folder,
  // while `subidos` go through the upload command, which itself leaves a copy of the store it
  // replaced.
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
    // 4102444800 is the start of 2100 in UTC. The foreign backup is exported at that second, so
    // its trailer is later than those of the program's own files and a rotation trusting dates
    // would rank it first.
    RelojFijo reloj(4'102'444'800);
    prueba::poner_negocio(*t.estado, "Ajena");
    const fs::path ajena = t.entorno.carpeta() / "ajena.backup";
    t.ok("exportar_backup", R"({"payload":{"ruta":)" + q(ajena.native()) + "}}");
    const std::string bytes_ajenos = leer_archivo(ajena);
    t.ok("get_backup_dir");
    for (const std::string& n : caso.ajenos) escribir_archivo(carpeta_t / n, bytes_ajenos);
    for (const std::string& n : caso.subidos) {
      // The uploads are restored at a second well before the program's later work. The copies they
      // leave are named by it and cannot collide with the copy expected at 1700000100.
      reloj.fijar(1'600'000'000);
      ASSERT_TRUE(t.llamar("restaurar_desde_archivo",
                           R"({"contenidoBase64":)" +
                               q(prueba::codificar_base64(bytes_ajenos)) +
                               R"(,"nombreArchivo":)" + q(n) + "}")
                      .exito)
          << n;
    }
    // Taken after the planting and the uploads, so it holds the foreign files and the copies that
    // the uploads' restores made. The steps below may add to this set but must not remove from it.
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
    // Two runs in one second, with one automatic backup allowed. The name is free in the first two
    // cases; in the third an upload already has it, and both runs must leave that upload alone.
    t.ok("auto_backup", R"({"directorio":)" + dir + R"(,"maxBackups":1})");
    t.ok("auto_backup", R"({"directorio":)" + dir + R"(,"maxBackups":1})");

    // Every file of others is there with its bytes, beside the program's
    // newest automatic backup and its copy.
    for (const std::vector<std::string>* de_otros : {&caso.ajenos, &caso.subidos}) {
      for (const std::string& n : *de_otros) {
        EXPECT_EQ(leer_archivo(carpeta_t / n), bytes_ajenos) << n;
      }
    }
    // Works out which name the automatic backup should have. If "velmi_1700000200.backup" was
    // there before the program's own work, it belongs to an upload and the program's file takes
    // "-1"; otherwise the plain name is expected.
    const std::string automatico =
        fs::exists(carpeta_t / "velmi_1700000200.backup") &&
                !esperados.contains("velmi_1700000200.backup")
            ? "velmi_1700000200.backup"
            : "velmi_1700000200-1.backup";
    esperados.insert({automatico, "velmi_antes_de_restaurar_1700000100.backup"});
    EXPECT_EQ(nombres(carpeta_t), esperados);
    // The uploads' restores kept copies of their own too, before it.
    const std::vector<std::string> copias = archivos_propios(carpeta_t, TipoPropio::CopiaPrevia);
    // Each upload's restore left one copy and the later import one more: 1 in the first two cases,
    // 4 in the third. Planted files that merely look like copies are not counted.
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
  // A lone 0xF1 byte is not valid UTF-8, so this name cannot go into a JSON answer as it stands.
  // The backslash is there to test that the escape itself can be told apart from real text.
  const std::string raro = "tienda_\xF1\\a.backup";  // Latin-1 "ñ" and a backslash
  fs::copy_file(origen, respaldos / raro);
  reloj.fijar(1'700'000'100);
  prueba::poner_negocio(*c.estado, "Nueva");
  c.ok("crear_respaldo");
  const auto nueva = c.entorno.volcar_todo();

  // The byte is shown as the four characters \xF1 and a real backslash is doubled. The doubling
  // makes the form reversible: a file whose name really contained those four characters would be
  // shown with two backslashes.
  const std::string mostrado = R"(tienda_\xF1\\a.backup)";
  const std::string lista = c.ok("listar_respaldos");
  EXPECT_NE(lista.find(R"("archivoNombre":)" + q(mostrado)), std::string::npos) << lista;
  EXPECT_EQ(nombre_de_mostrado(mostrado), raro);

  EXPECT_EQ(c.ok("restaurar_desde_respaldo", R"({"archivo":)" + q(mostrado) + "}"), "true");
  EXPECT_EQ(c.entorno.volcar_todo(), latina);
  // The shown form is also accepted as the last part of a full path, not just as a bare name
  // looked up in the backup folder.
  EXPECT_EQ(c.ok("restaurar_desde_respaldo",
                 R"({"archivo":)" + q((respaldos / mostrado).native()) + "}"),
            "true");
  EXPECT_EQ(c.entorno.volcar_todo(), latina);
  EXPECT_FALSE(c.llamar("restaurar_desde_respaldo", R"({"archivo":""})").exito);
  EXPECT_EQ(c.entorno.volcar_todo(), latina);
  // The manual backup of "Nueva" is dated 100 seconds after the copied file, so leaving the name
  // out chooses it. An empty name a few lines above was refused instead of falling back to this
  // choice.
  EXPECT_EQ(c.ok("restaurar_desde_respaldo", R"({"archivo":null})"), "true");
  EXPECT_EQ(c.entorno.volcar_todo(), nueva);
}

// What a kill in the middle of a backup or an upload leaves is gone before
// the next backup of that folder: only the work's own temporary names, and
// only those of runs that ended.
TEST_F(ComandosRespaldo, TemporariesOfKilledRunsGoBeforeTheNextBackup) {
  std::int64_t segundo = 1'700'000'000;
  RelojFijo reloj(segundo);
  // Obtains the number of a process that has ended. The child leaves through `_exit`, which skips
  // the test program's exit handlers and buffer flushes, and `waitpid` collects it, so no zombie
  // keeps the number in use.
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
  // Pairs each command with the folder it must tidy. For the export that is the folder of the
  // destination file, since its temporary is written beside the destination.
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
    // Both temporary names carry the process number of the run that made them. That number is how
    // leftovers of an ended run are told from work in progress.
    const std::vector<std::string> restos = {
        fmt::format("velmi_1.backup.tmp-{}-0", muerto),
        fmt::format(".subida-{}-a1b2c3", muerto),
    };
    // The same pattern with this process's number, which is alive, so the clean-up must leave it.
    // Deleting by name pattern alone would destroy a backup another run is still writing.
    const std::string propio = fmt::format("velmi_2.backup.tmp-{}-0", ::getpid());
    for (const std::string& r : restos) escribir_archivo(dir / r, "resto");
    escribir_archivo(dir / propio, "en curso");
    c.ok(caso.comando, caso.argumentos);
    for (const std::string& r : restos) EXPECT_FALSE(fs::exists(dir / r)) << r;
    EXPECT_TRUE(fs::exists(dir / propio));
    // Removed by hand, as the commands will not do it while this process lives, and the last two
    // cases share one folder.
    fs::remove(dir / propio);
    reloj.fijar(++segundo);
  }
}

}  // namespace
}  // namespace velmora
