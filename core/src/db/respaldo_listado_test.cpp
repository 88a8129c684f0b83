/*
 * Checks which files of a folder the backup listing returns, in what order, and when it has to
 * walk a file's contents again. Each test works in a temporary folder of its own, where sound
 * files come from the real export under a fixed clock and damaged ones are made by altering the
 * bytes of a sound one. The listing is then compared by file name, and in one test also by how far
 * the count of walks moved.
 */
#include "db/respaldo_listado.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "db/respaldo_escritor.hpp"
#include "models/reloj.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class ListadoRespaldos : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velmora_respaldo_listado_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended before TearDown leaves its folder behind under this same name, and its
    // files would turn up in the listing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Bytes exportar(const std::string& nombre, std::int64_t t) {
    // The clock is not an argument of the writer: it has to stay in scope until the file is
    // written for `t` to take effect.
    RelojFijo reloj(t);
    auto vacio = [](std::string_view) -> std::expected<std::vector<EntradaRespaldo>, DbError> {
      return std::vector<EntradaRespaldo>{{{1}, {2, 3}}};
    };
    EXPECT_TRUE(escribir_archivo_respaldo((dir_ / nombre).string(), vacio).has_value());
    std::ifstream f(dir_ / nombre, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  void escribir(const std::string& nombre, const Bytes& b) {
    std::ofstream f(dir_ / nombre, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::vector<std::string> nombres() {
    auto l = listar_archivos_backup(dir_.string());
    EXPECT_TRUE(l.has_value());
    std::vector<std::string> n;
    if (l)
      for (const auto& a : *l) n.push_back(a.nombre);
    return n;
  }

  fs::path dir_;
};

TEST_F(ListadoRespaldos, NewestFirst) {
  exportar("a.backup", 100);
  exportar("b.backup", 300);
  exportar("c.backup", 200);
  EXPECT_EQ(nombres(), (std::vector<std::string>{"b.backup", "c.backup", "a.backup"}));
}

TEST_F(ListadoRespaldos, DamagedAndForeignFilesLeftOut) {
  const Bytes bueno = exportar("bueno.backup", 100);
  struct Caso {
    std::string nombre;
    Bytes bytes;
  };
  Bytes corto(bueno.begin(), bueno.end() - 363);
  Bytes extra = bueno;
  extra.resize(bueno.size() + (2u << 20), 0);
  Bytes header_enorme = bueno;
  // Read as a little-endian number, the bytes FF FF FF 7F give 2147483647, far beyond the end of
  // this small file.
  header_enorme[0] = 0xFF;
  header_enorme[1] = 0xFF;
  header_enorme[2] = 0xFF;
  header_enorme[3] = 0x7F;
  Bytes header_chico = bueno;
  header_chico[0] = 15;
  // The first two hold sound bytes, so only their names can keep them out; the others have a
  // fitting name and must fail on their contents.
  const std::vector<Caso> casos = {
      {"MAYUS.BACKUP", bueno},
      {"doble.backup.gz", bueno},
      {"vacio.backup", {}},
      {"sin_trailer.backup", corto},
      {"extra.backup", extra},
      {"h_enorme.backup", header_enorme},
      {"h_chico.backup", header_chico},
  };
  for (const Caso& c : casos) escribir(c.nombre, c.bytes);
  EXPECT_EQ(nombres(), (std::vector<std::string>{"bueno.backup"}));
}

// A FIFO would block the listing on open, a folder would fail it: neither is
// a backup, whatever its name; a link to a backup file is listed.
TEST_F(ListadoRespaldos, OnlyRegularFilesAreOpened) {
  exportar("bueno.backup", 100);
  ASSERT_EQ(::mkfifo((dir_ / "tubo.backup").c_str(), 0600), 0);
  fs::create_directory(dir_ / "carpeta.backup");
  fs::create_symlink(dir_ / "bueno.backup", dir_ / "enlace.backup");
  auto n = nombres();
  // Both names lead to the same file, so their order relative to each other is left unchecked.
  std::sort(n.begin(), n.end());
  EXPECT_EQ(n, (std::vector<std::string>{"bueno.backup", "enlace.backup"}));
}

// A file is walked once as long as it stays as it was: one this process wrote
// not at all, one changed in any way again, whatever it then lists as.
TEST_F(ListadoRespaldos, AFileIsWalkedAgainOnlyOnceItChanged) {
  const Bytes bueno = exportar("a.backup", 100);
  struct Paso {
    const char* que;
    std::function<void()> hacer;
    std::uint64_t recorridos;
    std::vector<std::string> listados;
  };
  // The steps build on one another, each starting from the folder the last one left. A refused
  // file is remembered too: the cut copy costs one walk, then none while it stays cut.
  const std::vector<Paso> pasos = {
      {"written by the export", [] {}, 0, {"a.backup"}},
      {"a copy written by hand", [&] { escribir("b.backup", bueno); }, 1, {"a.backup", "b.backup"}},
      {"nothing changed", [] {}, 0, {"a.backup", "b.backup"}},
      {"the copy cut short",
       [&] { escribir("b.backup", Bytes(bueno.begin(), bueno.end() - 1)); }, 1, {"a.backup"}},
      {"still cut short", [] {}, 0, {"a.backup"}},
      {"the copy mended", [&] { escribir("b.backup", bueno); }, 1, {"a.backup", "b.backup"}},
      {"the export renamed over the copy",
       [&] { fs::rename(dir_ / "a.backup", dir_ / "b.backup"); }, 1, {"b.backup"}},
  };
  for (const Paso& p : pasos) {
    p.hacer();
    // Taken after the step has run, so that the difference holds only the walks made by the
    // listing.
    const std::uint64_t antes = respaldos_recorridos();
    auto n = nombres();
    std::sort(n.begin(), n.end());
    EXPECT_EQ(respaldos_recorridos() - antes, p.recorridos) << p.que;
    EXPECT_EQ(n, p.listados) << p.que;
  }
}

TEST_F(ListadoRespaldos, MissingFolderIsIo) {
  auto l = listar_archivos_backup((dir_ / "no").string());
  ASSERT_FALSE(l.has_value());
  EXPECT_TRUE(l.error().es<DbError::Io>());
}

}  // namespace
}  // namespace velmora
