/*
 * Checks the three steps that place a downloaded file: cleaning the suggested name, finding a free
 * name in the folder, and choosing the folder itself. Each test walks a table of cases and prints
 * the case's input or label when it fails. The environment, the settings file and the presence of
 * files are lambdas over in-memory maps and sets, so no case depends on the machine it runs on.
 */
#include "shell/descargas.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(Descargas, NombreSeguro) {
  // The replacement works on bytes, not characters: "ñ" is two bytes in UTF-8, so "año 2026.csv"
  // gives "a__o_2026.csv", the third "_" being the space. In "../../.bashrc" only the leading ".."
  // shrinks to one "_"; the later dots stay because they no longer start the name.
  const std::pair<const char*, const char*> casos[] = {
      {"jornada_JOR-20261215-AB12CD.csv", "jornada_JOR-20261215-AB12CD.csv"},
      {"../../.bashrc", "__.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {".oculto", "_oculto"},
      {"...", "_"},
      {"año 2026.csv", "a__o_2026.csv"},
      {"", "archivo"},
  };
  for (const auto& [sugerido, esperado] : casos) {
    EXPECT_EQ(nombre_descarga_seguro(sugerido), esperado) << sugerido;
  }
  EXPECT_EQ(nombre_descarga_seguro(std::string(300, 'x')).size(), 200u);
}

TEST(Descargas, NuncaSobreUnArchivoQueYaEsta) {
  struct Caso {
    const char* sugerido;
    std::set<std::string> presentes;
    const char* elegido;  // null: none free
  };
  // Takes "r.csv" and all 999 numbered variants, so the search runs out and must give no
  // destination.
  std::set<std::string> llenos;
  llenos.insert("r.csv");
  for (int n = 1; n <= 999; ++n) llenos.insert("r (" + std::to_string(n) + ").csv");
  // The lowest free number wins, not the one after the highest: with only "(2)" taken, "(1)" is
  // chosen. The number goes before the last extension alone, hence "copia.tar (1).gz", and at the
  // end when there is no extension. "../x.csv" shows that the name is cleaned before it is
  // compared with the files present.
  const Caso casos[] = {
      {"jornada_1.csv", {}, "jornada_1.csv"},
      {"jornada_1.csv", {"jornada_1.csv"}, "jornada_1 (1).csv"},
      {"jornada_1.csv", {"jornada_1.csv", "jornada_1 (1).csv"}, "jornada_1 (2).csv"},
      {"jornada_1.csv", {"jornada_1.csv", "jornada_1 (2).csv"}, "jornada_1 (1).csv"},
      {"informe", {"informe"}, "informe (1)"},
      {"copia.tar.gz", {"copia.tar.gz"}, "copia.tar (1).gz"},
      {"../x.csv", {"__x.csv"}, "__x (1).csv"},
      {"r.csv", llenos, nullptr},
  };
  const fs::path carpeta = "/home/ana/Descargas";
  for (const Caso& c : casos) {
    // Besides answering from the set, the lambda checks that every path probed lies directly in
    // the download folder.
    auto elegido = elegir_destino_descarga(carpeta, c.sugerido, [&](const fs::path& p) {
      EXPECT_EQ(p.parent_path(), carpeta);
      return c.presentes.count(p.filename().string()) > 0;
    });
    if (c.elegido == nullptr) {
      EXPECT_FALSE(elegido.has_value()) << c.sugerido;
    } else {
      ASSERT_TRUE(elegido.has_value()) << c.sugerido;
      EXPECT_EQ(*elegido, carpeta / c.elegido) << c.sugerido;
    }
  }
}

TEST(Descargas, CarpetaDeDescargas) {
  struct Caso {
    const char* que;
    std::map<std::string, std::string> entorno;
    std::map<std::string, std::string> archivos;
    const char* carpeta;  // null: none
  };
  // A comment line and another folder's key come first, so the reader has to skip both to reach
  // the download line.
  const std::string ajustes =
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n";
  // A relative variable is ignored rather than joined to $HOME; with no settings file in that case
  // the result is $HOME/Downloads. The same fallback serves when the file exists but lacks the
  // key.
  const Caso casos[] = {
      {"variable absoluta", {{"XDG_DOWNLOAD_DIR", "/datos/bajadas"}, {"HOME", "/home/ana"}}, {},
       "/datos/bajadas"},
      {"variable relativa", {{"XDG_DOWNLOAD_DIR", "bajadas"}, {"HOME", "/home/ana"}}, {},
       "/home/ana/Downloads"},
      {"ajustes del usuario", {{"HOME", "/home/ana"}}, {{"/home/ana/.config/user-dirs.dirs", ajustes}},
       "/home/ana/Descargas"},
      {"ajustes en XDG_CONFIG_HOME",
       {{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/cfg"}},
       {{"/cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/bajadas\"\n"}},
       "/srv/bajadas"},
      {"ajustes sin la clave", {{"HOME", "/home/ana"}},
       {{"/home/ana/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musica\"\n"}},
       "/home/ana/Downloads"},
      {"sin nada", {{"HOME", "/home/ana"}}, {}, "/home/ana/Downloads"},
      {"sin HOME", {}, {}, nullptr},
  };
  for (const Caso& c : casos) {
    // An absent map entry becomes nullopt, which stands for an unset variable in the first lambda
    // and an unreadable file in the second.
    auto carpeta = carpeta_descargas(
        [&](const char* n) -> std::optional<std::string> {
          auto it = c.entorno.find(n);
          if (it == c.entorno.end()) return std::nullopt;
          return it->second;
        },
        [&](const fs::path& p) -> std::optional<std::string> {
          auto it = c.archivos.find(p.string());
          if (it == c.archivos.end()) return std::nullopt;
          return it->second;
        });
    if (c.carpeta == nullptr) {
      EXPECT_FALSE(carpeta.has_value()) << c.que;
    } else {
      // ASSERT leaves the test here, so the next line never dereferences an empty optional.
      ASSERT_TRUE(carpeta.has_value()) << c.que;
      EXPECT_EQ(*carpeta, fs::path(c.carpeta)) << c.que;
    }
  }
}

}  // namespace
}  // namespace velmora
