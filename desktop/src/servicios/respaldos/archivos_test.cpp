/*
 * Checks the naming, rotation, validation and upload functions. The rotation and upload-name tests
 * work on literal values alone, while those about paths and files build real folders, links and
 * files in a temporary folder, because link resolution and exclusive naming depend on the file
 * system. Tables of cases carry the expected result or error beside each input, and failure
 * messages print the input so that a broken row can be found.
 */
#include "servicios/respaldos/archivos.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "archivos_prueba.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using prueba::CarpetaTemporal;
using prueba::leer_archivo;

// Hidden names are included, so a temporary file left behind shows up in a comparison. A set is
// used because a folder is read in no fixed order.
std::set<std::string> entradas(const fs::path& carpeta) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(carpeta)) n.insert(e.path().filename().native());
  return n;
}

TEST(ArchivosRespaldo, NamesAndWhichAreAutomatic) {
  EXPECT_EQ(nombre_respaldo_manual(1700000000), "velmi_manual_1700000000.backup");
  EXPECT_EQ(nombre_respaldo_automatico(0), "velmi_0.backup");
  EXPECT_TRUE(es_respaldo_automatico("velmi_17.backup"));
  // Without the underscore after "manual" the manual prefix does not match, so the name falls to
  // the automatic kind.
  EXPECT_TRUE(es_respaldo_automatico("velmi_manual.backup"));
  EXPECT_FALSE(es_respaldo_automatico("velmi_manual_17.backup"));
  EXPECT_FALSE(es_respaldo_automatico("Velmi_17.backup"));
  EXPECT_FALSE(es_respaldo_automatico(""));
  EXPECT_EQ(nombre_copia_previa(1700000000), "velmi_antes_de_restaurar_1700000000.backup");
  EXPECT_FALSE(es_respaldo_automatico("velmi_antes_de_restaurar_17.backup"));
  // A suffix added to avoid a taken name does not change the kind, since the prefix alone decides.
  EXPECT_TRUE(es_copia_previa("velmi_antes_de_restaurar_17-1.backup"));
  EXPECT_FALSE(es_copia_previa("velmi_17.backup"));
  EXPECT_FALSE(es_copia_previa("velmi_manual_17.backup"));
}

// The copies kept before restores and the automatic backups rotate apart:
// however many of one kind there are, the other's are never candidates.
TEST(ArchivosRespaldo, CopiesTakenBeforeRestoresHaveARotationOfTheirOwn) {
  std::vector<ArchivoRespaldo> l;  // newest first, the two kinds interleaved
  for (int s = 30; s >= 1; --s) {
    l.push_back({fmt::format("velmi_antes_de_restaurar_{}.backup", s), {}});
    l.push_back({fmt::format("velmi_{}.backup", s), {}});
  }
  l.push_back({"velmi_manual_1.backup", {}});
  // Thirty automatic files with one place, which the new file takes: the other 29 go.
  const std::vector<std::string> automaticos = respaldos_a_rotar(l, "velmi_30.backup", 1);
  EXPECT_EQ(automaticos.size(), 29u);
  for (const std::string& n : automaticos) EXPECT_TRUE(es_respaldo_automatico(n)) << n;

  // The file passed as just written is the last of its kind in the listing, where plain listing
  // order would have removed it.
  const std::vector<std::string> copias = copias_previas_a_rotar(l, "velmi_antes_de_restaurar_1.backup");
  // Ten stay: number 1 as the new file and 30 to 22 in the nine places left. The first one removed
  // is therefore 21, and 20 go in all.
  ASSERT_EQ(copias.size(), 30u - kCopiasPreviasConservadas);
  // The one just written stays, with the newest others.
  EXPECT_EQ(copias.front(), fmt::format("velmi_antes_de_restaurar_{}.backup",
                                        30 - kCopiasPreviasConservadas + 1));
  for (const std::string& n : copias) {
    EXPECT_TRUE(es_copia_previa(n)) << n;
    EXPECT_NE(n, "velmi_antes_de_restaurar_1.backup");
  }
}

TEST(ArchivosRespaldo, AFreeNameNeverReplacesAFile) {
  const prueba::CarpetaTemporal carpeta;
  EXPECT_EQ(nombre_libre(carpeta.ruta(), "velmi_antes_de_restaurar_5.backup"),
            "velmi_antes_de_restaurar_5.backup");
  std::ofstream(carpeta.ruta() / "velmi_antes_de_restaurar_5.backup") << "x";
  // The link leads nowhere; a check that followed it would report the name as free.
  fs::create_symlink("no-existe", carpeta.ruta() / "velmi_antes_de_restaurar_5-1.backup");
  EXPECT_EQ(nombre_libre(carpeta.ruta(), "velmi_antes_de_restaurar_5.backup"),
            "velmi_antes_de_restaurar_5-2.backup");
}

TEST(ArchivosRespaldo, RotationKeepsTheNewestAndAlwaysTheFileJustWritten) {
  // The second field is left empty, as the rotation reads nothing but the names and their order.
  auto listado = [](std::initializer_list<const char*> nombres) {
    std::vector<ArchivoRespaldo> l;
    for (const char* n : nombres) l.push_back({n, {}});
    return l;
  };
  // Newest first; manual backups and uploads are never candidates.
  const auto l = listado({"velmi_9.backup", "velmi_manual_8.backup", "velmi_7.backup", "mio.backup",
                          "velmi_6.backup", "velmi_5.backup"});
  // Of the two places 9 takes one and 7 the other; the manual backup and "mio.backup" between them
  // count for nothing.
  EXPECT_EQ(respaldos_a_rotar(l, "velmi_9.backup", 2),
            (std::vector<std::string>{"velmi_6.backup", "velmi_5.backup"}));
  // Zero acts as one: the file just written remains.
  EXPECT_EQ(respaldos_a_rotar(l, "velmi_9.backup", 0),
            (std::vector<std::string>{"velmi_7.backup", "velmi_6.backup", "velmi_5.backup"}));
  EXPECT_TRUE(respaldos_a_rotar(l, "velmi_9.backup", 10).empty());
  // Other files claim later times than the new one: it stays all the same.
  EXPECT_EQ(respaldos_a_rotar(l, "velmi_5.backup", 1),
            (std::vector<std::string>{"velmi_9.backup", "velmi_7.backup", "velmi_6.backup"}));
  // The new file is last, yet holds a place; the single one left goes to 9.
  EXPECT_EQ(respaldos_a_rotar(l, "velmi_5.backup", 2),
            (std::vector<std::string>{"velmi_7.backup", "velmi_6.backup"}));
}

TEST(ArchivosRespaldo, UploadNames) {
  struct Caso {
    std::string nombre;
    std::string limpio;  // empty: refused with `diagnostico`
    std::string_view diagnostico;
  };
  // The string with a NUL is given its length, 10, or it would end after "x". 248 letters and the
  // 7 bytes of ".backup" make exactly the 255 allowed, and 249 go one over. The bytes C2 85 are
  // U+0085, a control character that takes two bytes in UTF-8. "copia.backup/" becomes
  // "copia.backup_", whose extension no longer matches, while "copia/.backup" becomes
  // "copia_.backup" and passes.
  const Caso casos[] = {
      {"a/b\\c.backup", "a_b_c.backup", ""},
      {std::string("x\0y.backup", 10), "x_y.backup", ""},
      {"../../etc/passwd", "", kDiagnosticoNombrePunto},
      {"/etc/x.backup", "_etc_x.backup", ""},
      {"respaldo á.backup", "respaldo á.backup", ""},
      {std::string(248, 'a') + ".backup", std::string(248, 'a') + ".backup", ""},
      {std::string(249, 'a') + ".backup", "", kDiagnosticoNombreLargo},
      {"", "", kDiagnosticoNombreVacio},
      {".oculto.backup", "", kDiagnosticoNombrePunto},
      {"..", "", kDiagnosticoNombrePunto},
      {"a\nb.backup", "", kDiagnosticoNombreControl},
      {"a\x7f.backup", "", kDiagnosticoNombreControl},
      {"a\xc2\x85.backup", "", kDiagnosticoNombreControl},
      // The listings show ".backup" files only.
      {" ", "", kDiagnosticoSinExtension},
      {"nul", "", kDiagnosticoSinExtension},
      {"copia.BACKUP", "", kDiagnosticoSinExtension},
      {"copia.backup ", "", kDiagnosticoSinExtension},
      {"copia.backup/", "", kDiagnosticoSinExtension},
      {"copia/.backup", "copia_.backup", ""},
      {" .backup", " .backup", ""},
  };
  for (const Caso& c : casos) {
    const auto r = nombre_de_subida(c.nombre);
    // An empty `limpio` can mark a refusal because no accepted name is empty.
    if (!c.limpio.empty()) {
      ASSERT_TRUE(r.has_value()) << c.nombre << " -> " << r.error();
      EXPECT_EQ(*r, c.limpio);
    } else {
      ASSERT_FALSE(r.has_value()) << c.nombre;
      EXPECT_EQ(r.error(), UIError(kMensajeNombreArchivo, c.diagnostico)) << c.nombre;
    }
  }
}

TEST(ArchivosRespaldo, ExportPathsInsideTheStoreOrWithoutTheExtensionAreRefused) {
  CarpetaTemporal t;
  const fs::path almacen = t.ruta() / "db";
  fs::create_directories(almacen / "sub");
  // A second way into the store, which a comparison of the bare text would miss.
  fs::create_directory_symlink(almacen, t.ruta() / "enlace");
  const auto dentro = UIError(kMensajeRutaExportacion, kDiagnosticoDentroDelAlmacen);
  const auto sin_extension = UIError(kMensajeRutaExportacion, kDiagnosticoSinExtension);
  struct Caso {
    fs::path ruta;
    std::optional<UIError> error;
  };
  // "db.backup" begins with the same letters as the store folder but lies beside it. The store
  // folder itself fails on its extension, which is checked first. "db/no/existe" is not on disk:
  // the part that exists is resolved and the rest appended, so it still counts as inside.
  const Caso casos[] = {
      {t.ruta() / "copia.backup", std::nullopt},
      {t.ruta() / "db.backup", std::nullopt},
      {t.ruta() / "nueva" / "copia.backup", std::nullopt},
      {almacen, sin_extension},
      {t.ruta() / "copia.BACKUP", sin_extension},
      {t.ruta() / "copia.backup.tmp", sin_extension},
      {t.ruta() / ".backup", sin_extension},
      {almacen / "x.backup", dentro},
      {almacen / "sub" / "x.backup", dentro},
      {t.ruta() / "otra" / ".." / "db" / "x.backup", dentro},
      {t.ruta() / "enlace" / "x.backup", dentro},
      {t.ruta() / "db" / "no" / "existe" / "x.backup", dentro},
  };
  for (const Caso& c : casos) {
    const auto r = validar_ruta_exportacion(c.ruta.native(), almacen);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.ruta << " -> " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.ruta;
      EXPECT_EQ(r.error(), *c.error) << c.ruta;
    }
  }
  // A relative path is taken from the current folder.
  const fs::path antes = fs::current_path();
  // The current folder belongs to the whole process, so it is put back below. The checks in
  // between are EXPECT and not ASSERT, which would return early and skip that.
  fs::current_path(almacen);
  EXPECT_FALSE(validar_ruta_exportacion("x.backup", almacen).has_value());
  // From inside the store, ".." leads to the folder above it, which is allowed.
  EXPECT_TRUE(validar_ruta_exportacion("../x.backup", almacen).has_value());
  fs::current_path(antes);
  // With no store folder known only the extension is checked.
  EXPECT_TRUE(validar_ruta_exportacion((almacen / "x.backup").native(), std::nullopt).has_value());
}

TEST(ArchivosRespaldo, AnUploadIsWrittenHiddenAndNamedWithoutReplacingAFile) {
  CarpetaTemporal t;
  const std::vector<std::uint8_t> bytes{'u', 'n', 'o'};
  auto temporal = escribir_subida_temporal(t.ruta(), bytes);
  ASSERT_TRUE(temporal.has_value()) << temporal.error().message();
  EXPECT_EQ(temporal->parent_path(), t.ruta());
  // The leading dot keeps it apart from uploads, whose names may not begin with one.
  EXPECT_EQ(temporal->filename().native().front(), '.');
  EXPECT_EQ(leer_archivo(*temporal), "uno");

  auto nombre = nombrar_sin_reemplazar(*temporal, t.ruta(), "a.backup");
  ASSERT_TRUE(nombre.has_value());
  EXPECT_EQ(*nombre, "a.backup");

  // Taken names get the first free suffix; the files there keep their bytes.
  for (const std::string esperado : {"a-1.backup", "a-2.backup"}) {
    // A new temporary file each time, since naming the previous one moved it away. The suffix 1 is
    // found taken on the second round, which gives 2.
    auto otro = escribir_subida_temporal(t.ruta(), std::vector<std::uint8_t>{'d', 'o', 's'});
    ASSERT_TRUE(otro.has_value());
    auto n = nombrar_sin_reemplazar(*otro, t.ruta(), "a.backup");
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, esperado);
  }
  auto sin_extension = escribir_subida_temporal(t.ruta(), bytes);
  ASSERT_TRUE(sin_extension.has_value());
  std::ofstream(t.ruta() / "nota") << "mia";
  // A name without an extension gets the number at its end.
  EXPECT_EQ(nombrar_sin_reemplazar(*sin_extension, t.ruta(), "nota"), "nota-1");
  EXPECT_EQ(leer_archivo(t.ruta() / "a.backup"), "uno");
  EXPECT_EQ(leer_archivo(t.ruta() / "a-2.backup"), "dos");
  EXPECT_EQ(leer_archivo(t.ruta() / "nota"), "mia");
  // The whole folder is compared: five files were named or made, and none of the hidden names
  // remains.
  EXPECT_EQ(entradas(t.ruta()),
            (std::set<std::string>{"a.backup", "a-1.backup", "a-2.backup", "nota", "nota-1"}));
}

TEST(ArchivosRespaldo, AnUploadThatCannotBeWrittenLeavesNothing) {
  CarpetaTemporal t;
  // The parent folder is missing, so creating the file fails before any byte is written.
  auto r = escribir_subida_temporal(t.ruta() / "no_existe", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(r.has_value());
  // The function gives a system error code; comparing it with `std::errc` goes through the
  // portable condition that ENOENT maps to.
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
  // Neither a file nor the missing folder has been created.
  EXPECT_TRUE(entradas(t.ruta()).empty());
}

}  // namespace
}  // namespace velmora
