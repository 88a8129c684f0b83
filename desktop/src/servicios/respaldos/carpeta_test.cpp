/*
 * Checks the choice of backup folder against real directories in a temporary tree, where "bin"
 * plays the executable's folder and "datos" the data folder. Most tests pass hand-made bases to
 * carpeta_respaldos_en and look both at the path returned and at what was left on disk. The
 * environment rules and the system-folder test are checked as plain functions, and the last test
 * reads the bases of the running process.
 */
#include "servicios/respaldos/carpeta.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class CarpetaRespaldos : public ::testing::Test {
 protected:
  // The process id and the test's name keep simultaneous runs apart; a tree left by an earlier
  // process with the same id is removed first.
  void SetUp() override {
    raiz_ = fs::temp_directory_path() /
            ("velmora_carpeta_respaldos_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(raiz_);
    fs::create_directories(raiz_ / "bin");
    fs::create_directories(raiz_ / "datos");
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes write permission away from this folder, and its contents could not be deleted
    // without it. The error code absorbs the tests in which the folder does not exist.
    fs::permissions(raiz_ / "bin" / "Respaldos", fs::perms::owner_all, ec);
    fs::remove_all(raiz_);
  }

  // Only the two base folders exist after SetUp; neither "Respaldos" does, so each test sees who
  // creates it.
  BasesRespaldo bases() const { return BasesRespaldo{raiz_ / "bin", raiz_ / "datos"}; }
  static std::set<std::string> archivos_de(const fs::path& carpeta) {
    std::set<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.insert(e.path().filename());
    return nombres;
  }
  static std::string leer(const fs::path& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void escribir(const fs::path& archivo, const std::string& bytes) {
    std::ofstream(archivo, std::ios::binary) << bytes;
  }
  std::string junto() const { return (raiz_ / "bin" / "Respaldos").native(); }
  std::string en_datos() const { return (raiz_ / "datos" / "Respaldos").native(); }

  fs::path raiz_;
};

TEST_F(CarpetaRespaldos, BesideTheExecutableWhenWritable) {
  EXPECT_EQ(carpeta_respaldos_en(bases()), junto());
  EXPECT_TRUE(fs::is_directory(junto()));
  EXPECT_FALSE(fs::exists(en_datos()));
  // An existing folder is no error, and the write probe leaves nothing behind
  // but the owner file, which names the data folder.
  EXPECT_EQ(carpeta_respaldos_en(bases()), junto());
  // The exact set matters: a probe or claim file left behind under its temporary name would show
  // up here.
  EXPECT_EQ(archivos_de(junto()), std::set<std::string>{".velmora-propietario"});
  EXPECT_EQ(leer(fs::path(junto()) / ".velmora-propietario"),
            fs::canonical(raiz_ / "datos").native() + "\n");
}

// One executable, several data folders: the folder beside it is the first
// one's, and every other data folder keeps its backups at home, whatever the
// order of the calls.
TEST_F(CarpetaRespaldos, BesideTheExecutableBelongsToOneDataFolder) {
  fs::create_directories(raiz_ / "otra");
  // The link is a second spelling of "datos", used below to show that ownership follows the
  // resolved path.
  fs::create_directory_symlink(raiz_ / "datos", raiz_ / "enlace");
  const BasesRespaldo otra{raiz_ / "bin", raiz_ / "otra"};
  const std::string de_otra = (raiz_ / "otra" / "Respaldos").native();

  EXPECT_EQ(carpeta_respaldos_en(bases()), junto());
  EXPECT_EQ(carpeta_respaldos_en(otra), de_otra);
  // Asking again after the other data folder was turned away shows that its attempt did not change
  // the owner.
  EXPECT_EQ(carpeta_respaldos_en(bases()), junto());
  EXPECT_EQ(carpeta_respaldos_en(otra), de_otra);
  // The same data folder reached through a link is the same owner.
  EXPECT_EQ(carpeta_respaldos_en(BasesRespaldo{raiz_ / "bin", raiz_ / "enlace"}), junto());
  EXPECT_FALSE(fs::exists(en_datos()));
}

// The owner file must match byte for byte. Any other content counts as someone else's claim and
// must survive the call unchanged, even when it is empty or differs only by a slash or a line
// feed.
TEST_F(CarpetaRespaldos, AnOwnerFileThatIsNotThisDataFoldersSendsItHome) {
  const std::string propio = fs::canonical(raiz_ / "datos").native();
  struct Caso {
    const char* que;
    std::string contenido;
  };
  const Caso casos[] = {
      {"another data folder", "/home/otra/.local/share/com.velmora.retail\n"},
      {"empty (a claim cut short)", ""},
      {"without its line feed", propio},
      {"with a trailing slash", propio + "/\n"},
  };
  for (const Caso& caso : casos) {
    // Both folders are cleared for each case, so neither an earlier owner file nor an earlier
    // fallback can decide the result.
    fs::remove_all(junto());
    fs::remove_all(en_datos());
    fs::create_directories(junto());
    escribir(fs::path(junto()) / ".velmora-propietario", caso.contenido);
    EXPECT_EQ(carpeta_respaldos_en(bases()), en_datos()) << caso.que;
    EXPECT_EQ(leer(fs::path(junto()) / ".velmora-propietario"), caso.contenido) << caso.que;
  }
  // Nor is what is no regular file in its place: a folder, or a FIFO, which
  // is not waited on.
  fs::remove_all(junto());
  fs::create_directories(fs::path(junto()) / ".velmora-propietario");
  EXPECT_EQ(carpeta_respaldos_en(bases()), en_datos());
  // A folder in the owner file's place cannot be read as one, so a claim is tried; link() refuses
  // the taken name and the temporary file is removed, leaving the listing as it was.
  EXPECT_EQ(archivos_de(junto()), std::set<std::string>{".velmora-propietario"});
  fs::remove_all(junto());
  fs::create_directories(junto());
  // Without O_NONBLOCK in the reader, opening this FIFO would hang the test, as nothing ever opens
  // it for writing.
  ASSERT_EQ(::mkfifo((fs::path(junto()) / ".velmora-propietario").c_str(), 0600), 0);
  EXPECT_EQ(carpeta_respaldos_en(bases()), en_datos());
}

// Neither "a" nor "b" exists beforehand, so the whole chain has to be made.
TEST_F(CarpetaRespaldos, CreatesMissingParents) {
  BasesRespaldo b{raiz_ / "a" / "b", raiz_ / "datos"};
  EXPECT_EQ(carpeta_respaldos_en(b), (raiz_ / "a" / "b" / "Respaldos").native());
}

TEST_F(CarpetaRespaldos, DataFolderWhenItCannotBeCreatedBesideTheExecutable) {
  // The executable's "folder" a file, and "Respaldos" a file beside it.
  std::ofstream(raiz_ / "archivo") << "x";
  BasesRespaldo b{raiz_ / "archivo", raiz_ / "datos"};
  EXPECT_EQ(carpeta_respaldos_en(b), en_datos());
  // Here the parent is a usable folder, but the name "Respaldos" is taken by a regular file.
  std::ofstream(junto()) << "x";
  EXPECT_EQ(carpeta_respaldos_en(bases()), en_datos());
  EXPECT_TRUE(fs::is_directory(en_datos()));
}

TEST_F(CarpetaRespaldos, DataFolderWithoutExecutablePath) {
  EXPECT_EQ(carpeta_respaldos_en(BasesRespaldo{std::nullopt, raiz_ / "datos"}), en_datos());
}

// A folder beside the executable that exists but refuses writes. Run in a
// child without root's override of permissions, so it holds for any user.
TEST_F(CarpetaRespaldos, DataFolderWhenBesideTheExecutableIsNotWritable) {
  fs::create_directories(junto());
  // Mode 0555: the folder can be listed and entered, but no file can be created in it, so the
  // write probe fails although creating the existing folder succeeds.
  fs::permissions(junto(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  // The child may run as another user, who must be able to cross the tree and create "Respaldos"
  // inside "datos".
  fs::permissions(raiz_, fs::perms::all);
  fs::permissions(raiz_ / "bin", fs::perms::all);
  fs::permissions(raiz_ / "datos", fs::perms::all);
  const BasesRespaldo b = bases();
  const std::string esperado = en_datos();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is dropped before the user, because setgid would be refused once root is gone.
    // Exit status 2 marks a failure to drop root, 1 a wrong folder and 0 the expected one.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto r = carpeta_respaldos_en(b);
    ::_exit(r && *r == esperado ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
  // The exit status has a meaning only if the child ended by itself and not through a signal.
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0);
  EXPECT_TRUE(fs::is_directory(esperado));
}

TEST_F(CarpetaRespaldos, DataFolderThatCannotBeCreatedIsTheError) {
  std::ofstream(raiz_ / "archivo") << "x";
  // Both bases fail here; the first failure is swallowed by the fallback, so the error comes from
  // the data folder.
  const auto r = carpeta_respaldos_en(BasesRespaldo{raiz_ / "archivo", raiz_ / "archivo"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), UIError("error creando directorio de respaldos",
                               texto_error_io(std::make_error_code(std::errc::not_a_directory))));
  EXPECT_EQ(r.error().diagnosis, "Not a directory");
}

TEST_F(CarpetaRespaldos, PathNotUtf8IsRefusedBeforeCreating) {
  const fs::path rara = raiz_ / "caf\xe9";  // Latin-1, not UTF-8
  fs::create_directories(rara);
  const UIError esperado("error creando directorio de respaldos",
                         "ruta de respaldos no es UTF-8 valido");
  // The data folder is valid here, yet the call fails: a bad path beside the executable is an
  // error and not a reason to fall back.
  EXPECT_EQ(carpeta_respaldos_en(BasesRespaldo{rara, raiz_ / "datos"}).error(), esperado);
  EXPECT_EQ(carpeta_respaldos_en(BasesRespaldo{std::nullopt, rara}).error(), esperado);
  EXPECT_TRUE(fs::is_empty(rara));
  EXPECT_FALSE(fs::exists(en_datos()));
}

TEST(CarpetaDatosAplicacion, FromTheEnvironment) {
  EXPECT_EQ(carpeta_datos_aplicacion("/xdg", "/home/ana"), fs::path("/xdg/com.velmora.retail"));
  EXPECT_EQ(carpeta_datos_aplicacion("", "/home/ana"),
            fs::path("/home/ana/.local/share/com.velmora.retail"));
  EXPECT_EQ(carpeta_datos_aplicacion("relativa", "/home/ana"),
            fs::path("/home/ana/.local/share/com.velmora.retail"));
  EXPECT_EQ(carpeta_datos_aplicacion(nullptr, "/home/ana"),
            fs::path("/home/ana/.local/share/com.velmora.retail"));
  // With the relative XDG value ignored and HOME empty, no source remains.
  EXPECT_EQ(carpeta_datos_aplicacion("relativa", ""), std::nullopt);
  EXPECT_EQ(carpeta_datos_aplicacion(nullptr, nullptr), std::nullopt);
}

TEST(CarpetaDelSistema, AnInstalledProgramsFoldersAreTheSystems) {
  struct Caso {
    const char* carpeta;
    bool del_sistema;
  };
  // The near misses are "/tmp/x/usr/bin", where "usr" is not the first component, and "/usrx/bin",
  // which only shares a prefix.
  const Caso casos[] = {
      {"/usr/bin", true},
      {"/usr/local/bin", true},
      {"/opt/velmora", true},
      {"/bin", true},
      {"/usr", true},
      {"/home/ana/velmora", false},
      {"/tmp/x/usr/bin", false},
      {"/usrx/bin", false},
      {"/", false},
      {"/home/../usr/bin", true},
      {"/srv/velmora/build", false},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(es_carpeta_del_sistema(c.carpeta), c.del_sistema) << c.carpeta;
}

TEST(BasesDelProceso, ExecutableFolderOfThisProcess) {
  const BasesRespaldo b = bases_del_proceso();
  // Holds when the test program itself runs from outside the system folders, since
  // bases_del_proceso discards an executable folder found there.
  ASSERT_TRUE(b.ejecutable.has_value());
  EXPECT_EQ(*b.ejecutable, fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_FALSE(b.alternativa.empty());
}

}  // namespace
}  // namespace velmora
