/*
 * Drives the restore commands through the fixture's `c` and judges them from outside: a full dump
 * of the store before and after, and the backup folder as a map of names to bytes. A typical case
 * fills a store, writes a backup, changes the store so that the two dumps differ, restores, and
 * compares. `RelojFijo` pins the seconds that go into file names and trailers, so a test that
 * moves the clock or leaves it still is choosing whether names collide. Refused restores are held
 * to a stricter rule than an error text: dump and folder must both be what they were.
 */
#include "comandos/respaldos.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "respaldos_prueba.hpp"
#include "db/respaldo_lector.hpp"
#include "models/evento_tasa.hpp"
#include "servicios/respaldos/espacio.hpp"
#include "tasa_bcv/cambio_tasa.hpp"

namespace velmora {
namespace {

using namespace prueba::respaldos;

// The product added after the export is what gives this test its force. If the import merged
// instead of replacing, "A1" would survive and the dump would differ from `antes`. The answer is
// compared with the export's own JSON, so both commands must describe the same file identically.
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

// The rate service lives in memory beside the store, so replacing the trees is not enough: a
// machine with no rate must also take one from the restored events, without a restart.
TEST_F(ComandosRespaldo, ARestoreWithNoRateInForceSellsAtTheRestoredStoresNewestRate) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  Producto a1 = prueba::producto("A1", "10");
  a1.precio_usd = prueba::D("2.50");
  prueba::poner_producto(*c.estado, a1);
  {
    // The event is written straight to the store, as history, and travels inside the backup. Its
    // value gives the figure expected later: 2.50 USD at 40.25 is 100.625, answered with four
    // decimals as "100.6250".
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
  // This refusal is the control. Without it, the same cart succeeding after the import would not
  // show that the rate came from the restored store.
  EXPECT_EQ(nueva.error("previsualizar_cobro", carrito),
            error_json("sin tasa BCV vigente", "Actualice la tasa manual o revise la conexion antes de cobrar"));
  (void)nueva.ok("importar_backup", importar);
  EXPECT_EQ(nueva.ok("previsualizar_cobro", carrito),
            R"({"totalUsd":"2.50","totalBs":"100.6250","tasaAplicada":"40.25"})");

  // A rate in force stays what it was.
  (void)tomar_tasa_manual(*c.estado->servicio_tasa, prueba::D("45"));
  (void)c.ok("importar_backup", importar);
  // The backup still carries 40.25, and `c` now has 45 set by hand. Reading 45 after the import
  // shows that the restored event fills a gap but does not override a rate already in force.
  EXPECT_EQ(info_tasa(*c.estado->servicio_tasa).valor.texto(), "45");
}

// Two uploads with the same name, of different stores, exercise both name collisions at once: the
// uploaded file's and that of the copy taken before the restore. The slash and the backslash in
// "a/b\c.backup" each become an underscore, so the name cannot lead out of the backup folder.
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

  // The clock has stood still since "dos" was exported, and the store has not changed since then
  // either. The copy this restore keeps can therefore be compared byte for byte with `dos`,
  // trailer time included.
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
  // This second copy holds the first shop, but its trailer was written at 1700000100, while `uno`
  // was exported at 1700000000. The bytes differ for that reason, so the copy is checked by name
  // and taken out of the map before the rest is compared.
  EXPECT_EQ(despues.erase("velmi_antes_de_restaurar_1700000100-1.backup"), 1u);
  EXPECT_EQ(despues, (std::map<std::string, std::string>{
                         {"a_b_c.backup", uno}, {"a_b_c-1.backup", dos}, {previa, dos}}));
}

// The uploads here fail at different depths: Base64, file name, trailer and checksum. Wherever one
// stops, no hidden temporary, renamed upload or copy of the store may remain.
TEST_F(ComandosRespaldo, AFailedUploadLeavesTheFolderAndTheStoreAsTheyWere) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_negocio(*c.estado);
  c.ok("crear_respaldo");
  std::string alterado = leer_archivo(respaldos / "velmi_manual_1700000000.backup");
  // One hexadecimal digit of the trailer's checksum changed.
  const JsonValor info = json(c.ok("listar_respaldos"));
  const std::string suma = info.elementos().at(0).buscar("checksumSha256")->como_texto();
  // The search runs from the end because the checksum sits in the trailer. Swapping '0' for '1',
  // and any other digit for '0', guarantees a changed character that is still hexadecimal, so the
  // file fails on its checksum and not on its syntax.
  const std::size_t p = alterado.rfind(suma);
  ASSERT_NE(p, std::string::npos);
  alterado[p] = alterado[p] == '0' ? '1' : '0';
  // The store is moved away from the backup's contents. A restore that went through in spite of
  // the bad checksum would then show in the dump.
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
  // The bad-name rows carry valid content, so the name alone can cause their refusal. In "QUJ#"
  // the '#' is byte 35 at offset 3; the newline row fails at the offset just past the valid text,
  // since strict decoding does not skip white space. The long name is 249 letters plus the 7
  // characters of ".backup", 256 in all.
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
  // One comparison after the loop is enough: a change made by any row would still be there, as
  // nothing in the loop puts the store or the folder back.
  EXPECT_EQ(c.entorno.volcar_todo(), tienda);
  EXPECT_EQ(contenido(respaldos), carpeta_antes);
}

// An open shift blocks the restore commands whatever their input looks like, so the message must
// be the same for garbage, for a missing file and for a good backup.
TEST_F(ComandosRespaldo, RestoresWaitForTheShiftToClose) {
  RelojFijo reloj(1'700'000'000);
  prueba::poner_turno(*c.estado);
  const std::string cierre = error_json(kMensajeCierreJornada, kDiagnosticoCierreJornada);
  // Refused before anything is decoded or written.
  EXPECT_EQ(subir("QUJ#", "x.backup"), (Respuesta{false, cierre}));
  // The folder does not even exist yet. The shift is checked before the step that would create it,
  // and bad Base64 gets the shift's message for the same reason.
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
  // `argumentos` is a function because the backup's path is not known until the case's own store
  // exists. The upload command needs the file's bytes in Base64, where the other two take a path.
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
    // A fresh store and fresh folders for each command keep the "-1" suffixes predictable. Copies
    // left by an earlier case would shift the numbering.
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
    // Shop B has seven sales and shop A none. When B comes back below, a sales summary of 7 rows
    // can come only from the restored data, not from one left over from A.
    for (int i = 0; i < 7; ++i) {
      Venta v;
      v.id = fmt::format("V-{}", i);
      v.fecha_unix = 1'699'999'000 + i;
      v.total_usd = prueba::D("2.50");
      prueba::poner_venta(*t.estado, v);
    }
    const auto tienda_b = t.entorno.volcar_todo();
    // The clock moves on after A was exported, so the copy of B is named and dated 100 seconds
    // later than the file being restored.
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
      // `acceso` holds the store's lock. The enclosing block ends it before the commands that
      // follow, which need the same lock.
      EXPECT_TRUE(acceso->resumen_guardado_completo()) << caso.comando;
      EXPECT_EQ((*acceso->resumen_ventas())->filas(), 7u) << caso.comando;
    }

    // The automatic rotation never takes them, and a restore of "the
    // newest" is never one of them.
    for (int s = 1; s <= 3; ++s) {
      // Each run gets its own second and keeps one automatic backup, so velmi_1700000103.backup is
      // what remains, holding shop B. It is the newest candidate when shop C is later replaced
      // without naming a file, which is why `tienda_b` is expected there.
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
  // With nothing to choose from, an explicit null is refused with a message of its own, distinct
  // from the one for a bad name.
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
  // The path is given with a space before it and a tab after it. The command trims both, so a
  // pasted path still finds its file.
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
  // By now the folder also holds copies of "Tres" and "Dos" dated 1700000100, the same second as
  // the newest manual backup. Getting "Dos" back shows that the copy of "Tres" did not win the
  // tie.
  EXPECT_EQ(c.ok("restaurar_desde_respaldo", R"({"archivo":null})"), "true");
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_dos);

  // Only a regular file is read: a FIFO is refused without waiting on it.
  ASSERT_EQ(::mkfifo((carpeta() / "tubo.backup").c_str(), 0600), 0);
  const std::string fifo = c.error(
      "restaurar_desde_respaldo", R"({"archivo":)" + q((carpeta() / "tubo.backup").native()) + "}");
  EXPECT_NE(fifo.find("no es un archivo regular"), std::string::npos) << fifo;
  EXPECT_EQ(c.entorno.volcar_todo(), tienda_dos);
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
  // Creates the backup folder beforehand, so that listing it before the first refused restore has
  // a directory to read.
  c.ok("get_backup_dir");
  const auto tienda_dos = c.entorno.volcar_todo();
  // The argument order matters: first the size of the copy of the present store, then that of the
  // file to restore. Only the second is multiplied by the log factor, so swapping them would give
  // another threshold.
  const std::uint64_t necesario = espacio_para_restaurar(fs::file_size(dos), fs::file_size(uno));
  EXPECT_EQ(necesario, fs::file_size(dos) + kFactorLogRestauracion * fs::file_size(uno) +
                           kMargenRestauracion);
  const std::string argumentos = R"({"payload":{"ruta":)" + q(uno.native()) + "}}";

  struct Caso {
    std::string nombre;
    std::uint64_t libre;
    bool restaura;
  };
  // The successful row must come last. It replaces the store, while the refused rows leave it
  // intact, which keeps `necesario` and `tienda_dos` valid from one row to the next.
  const std::vector<Caso> casos = {
      {"nothing free", 0, false},
      {"a byte short", necesario - 1, false},
      {"exactly enough", necesario, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto carpeta_antes = contenido(respaldos);
    // Replaces the free space the command sees, for this iteration's scope, so the boundary can be
    // tested to the byte whatever the real disk has.
    EspacioLibreFijo libre(caso.libre);
    const Respuesta r = c.llamar("importar_backup", argumentos);
    if (!caso.restaura) {
      ASSERT_FALSE(r.exito) << r.json;
      const JsonValor v = json(r.json);
      EXPECT_EQ(v.buscar("message")->como_texto(), kMensajeEspacioRestaurar);
      const std::string diagnostico = v.buscar("diagnosis")->como_texto();
      // The missing space is rounded up to whole MB and the free space down, so a shortage is not
      // reported as 0. A single byte short gives (1 + 1048575) >> 20 = 1 MB.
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
