/*
 * Checks that a restore leaves a store holding either all of the backup or all of what it held
 * before. Most tests dump the whole store before and after, and drive `restaurar_archivo` through
 * wrappers around `ArbolesMotor` that count its steps and fail or stop at a chosen one. Others
 * restore through the ledger and compare what the trees then hold. For a crash, this same test
 * program is started again as a child that reads its orders from an environment variable, reports
 * over a pipe when it reaches the stop, and is killed there; the parent then reopens the store.
 */
#include "db/restauracion.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "respaldo_prueba.hpp"

// POSIX leaves this declaration to the program; `correr_hijo` copies the list to hand it on to the
// child.
extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The engine's steps, with the `falla_en`-th write step (emptying or
// inserting, counted from 1), the first flush or the reading of `ventas`
// failing instead; `antes_de_recorrer` runs before each tree is read.
class ArbolesConFallo final : public ArbolesRestauracion {
 public:
  ArbolesConFallo(kovra::Db db, std::optional<int> falla_en, bool falla_flush = false,
                  bool falla_lectura = false)
      : motor_(std::move(db)),
        falla_en_(falla_en),
        falla_flush_(falla_flush),
        falla_lectura_(falla_lectura) {}

  std::expected<void, DbError> recorrer(std::string_view arbol,
                                        const VisitaEntradaRespaldo& visita) override {
    if (antes_de_recorrer) antes_de_recorrer();
    // `restaurar_archivo` reads trees only to write the previous-trees file, so this failure comes
    // before the first emptying.
    if (falla_lectura_ && arbol == "ventas") return std::unexpected(inyectado());
    return motor_.recorrer(arbol, visita);
  }
  std::expected<void, DbError> vaciar(std::string_view arbol) override {
    if (contar()) return std::unexpected(inyectado());
    return motor_.vaciar(arbol);
  }
  std::expected<void, DbError> insertar(std::string_view arbol, std::span<const std::uint8_t> clave,
                                        std::span<const std::uint8_t> valor) override {
    if (contar()) return std::unexpected(inyectado());
    return motor_.insertar(arbol, clave, valor);
  }
  std::expected<void, DbError> flush() override {
    if (falla_flush_) {
      // Cleared so that only one flush fails: the rollback ends with a flush of its own, which has
      // to succeed for the trees to be put back and the file removed.
      falla_flush_ = false;
      return std::unexpected(inyectado());
    }
    return motor_.flush();
  }

  int escrituras() const { return escrituras_; }
  std::function<void()> antes_de_recorrer;

 private:
  static DbError inyectado() { return DbError::Almacenamiento{"fallo inyectado"}; }
  // The count goes on during the rollback, so a failure strikes once: with `falla_en_` at 5 the
  // fifth step fails, and those of the rollback count as 6, 7 and so on and pass. An empty
  // `falla_en_` equals no number, which leaves a plain counter.
  bool contar() { return ++escrituras_ == falla_en_; }

  ArbolesMotor motor_;
  std::optional<int> falla_en_;
  bool falla_flush_;
  bool falla_lectura_;
  int escrituras_ = 0;
};

// `almacen_` is the store to be replaced and `archivo_` a backup of a different one. The dumps
// `antes_` and `nuevo_` are the two states a restore may end in.
class RestauracionFallida : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backup comes from another store, so that every tree changes.
    prueba::AlmacenTemporal origen;
    prueba::poblar(origen, "-nuevo");
    archivo_ = (almacen_.carpeta() / "nuevo.backup").native();
    ASSERT_TRUE(origen.ledger().escribir_backup(archivo_).has_value());
    nuevo_ = origen.volcar_todo();
    prueba::poblar(almacen_);
    antes_ = almacen_.volcar_todo();
    // This path lies beside the store's folder, while the backup lies inside it.
    previa_ = ruta_previa_restauracion(almacen_.carpeta());
  }

  std::expected<BackupMetadata, DbError> restaurar(ArbolesRestauracion& arboles) {
    return restaurar_archivo(arboles, archivo_, previa_);
  }

  prueba::AlmacenTemporal almacen_;
  std::string archivo_;
  fs::path previa_;
  prueba::Volcado antes_, nuevo_;
};

TEST_F(RestauracionFallida, EngineFailureMidwayPutsEveryTreeBack) {
  // Count the write steps of a whole replacement once, on a throwaway store.
  int total;
  {
    // This store is left unfilled, which does not change the count: the steps follow the backup
    // file, one `vaciar` for each section and one `insertar` for each entry.
    prueba::AlmacenTemporal otro;
    ArbolesConFallo sin_fallo(otro.ledger().db(), std::nullopt);
    ASSERT_TRUE(restaurar_archivo(sin_fallo, archivo_, ruta_previa_restauracion(otro.carpeta()))
                    .has_value());
    total = sin_fallo.escrituras();
  }
  ASSERT_GT(total, 20);  // 15 trees emptied and 10 entries inserted
  // With 25 steps these are 1, 2, 5, 12, 24 and 25, from the first emptying to the last step. The
  // rounds share one store, so each relies on the one before having put it back.
  for (int n : {1, 2, 5, total / 2, total - 1, total}) {
    SCOPED_TRACE(n);
    ArbolesConFallo arboles(almacen_.ledger().db(), n);
    auto r = restaurar(arboles);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(texto_db_error(r.error()), "fallo del almacenamiento embebido: fallo inyectado");
    EXPECT_EQ(almacen_.volcar_todo(), antes_);
    EXPECT_FALSE(fs::exists(previa_));
  }
}

TEST_F(RestauracionFallida, FailedFlushPutsEveryTreeBack) {
  ArbolesConFallo arboles(almacen_.ledger().db(), std::nullopt, /*falla_flush=*/true);
  auto r = restaurar(arboles);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Almacenamiento>());
  EXPECT_EQ(almacen_.volcar_todo(), antes_);
  EXPECT_FALSE(fs::exists(previa_));
}

TEST_F(RestauracionFallida, UnreadableCurrentTreeStopsBeforeAnyWrite) {
  ArbolesConFallo arboles(almacen_.ledger().db(), std::nullopt, false, /*falla_lectura=*/true);
  auto r = restaurar(arboles);
  ASSERT_FALSE(r.has_value());
  // The steps of a rollback would be counted too, so zero shows that neither the restore nor a
  // rollback wrote anything.
  EXPECT_EQ(arboles.escrituras(), 0);
  EXPECT_EQ(almacen_.volcar_todo(), antes_);
  EXPECT_FALSE(fs::exists(previa_));
}

TEST_F(RestauracionFallida, FileChangedBetweenItsTwoReadsPutsEveryTreeBack) {
  // Another sound backup takes the file's place after it was verified.
  prueba::AlmacenTemporal vacio;
  const std::string otro = (almacen_.carpeta() / "otro.backup").native();
  ASSERT_TRUE(vacio.ledger().escribir_backup(otro).has_value());
  ArbolesConFallo arboles(almacen_.ledger().db(), std::nullopt);
  // The copy runs on the calling thread while the verifying thread may still be reading
  // `archivo_`, so the verification can end either way. The refusal is the same in both cases,
  // because the file's identity is compared before the verification's result is looked at, and it
  // comes before any tree is written.
  arboles.antes_de_recorrer = [&] { fs::copy_file(otro, archivo_, fs::copy_options::overwrite_existing); };
  auto r = restaurar(arboles);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(texto_db_error(r.error()),
            "fallo de serializacion binaria: " + std::string(kRespaldoCambio));
  EXPECT_EQ(almacen_.volcar_todo(), antes_);
  EXPECT_FALSE(fs::exists(previa_));
}

TEST_F(RestauracionFallida, WithoutFailureTheBackupReplacesTheStore) {
  ArbolesConFallo arboles(almacen_.ledger().db(), std::nullopt);
  auto r = restaurar(arboles);
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  EXPECT_EQ(r->total_registros, 10u);
  EXPECT_EQ(almacen_.volcar_todo(), nuevo_);
  EXPECT_FALSE(fs::exists(previa_));
}

// ---- what a tree holds afterwards, whatever it held before ----

TEST(RestauracionArbol, TreeEndsHoldingExactlyTheSectionWhateverItHeldAndInAnyOrder) {
  using Pares = std::vector<std::pair<std::string, std::string>>;
  struct Caso {
    const char* nombre;
    Pares antes;    // the tree's entries before the restore
    // The order matters to the merge. With a, c, e, g in the tree and e, a, z, c, b in the
    // section, e removes a and c and moves the walk to g; a is then simply written, z removes g,
    // and c and b are written with the walk at its end.
    Pares seccion;  // the backup's section, in file order
  };
  // In the first case the walk starts at a. Inserting b removes a and passes b, inserting c passes
  // c, d is written while the walk waits at e, and f removes e. The key g is left over and goes
  // when the tree's turn ends, which leaves b, c, d and f.
  const Caso casos[] = {
      {"keys shared, changed, dropped and new",
       {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"e", "1"}, {"g", "1"}},
       {{"b", "2"}, {"c", "1"}, {"d", "1"}, {"f", "1"}}},
      {"every key before the first of the section", {{"a", "1"}, {"b", "1"}}, {{"x", "1"}, {"y", "1"}}},
      {"every key after the last of the section", {{"x", "1"}, {"y", "1"}}, {{"a", "1"}, {"b", "1"}}},
      {"an empty section", {{"a", "1"}, {"b", "1"}}, {}},
      {"an empty tree", {}, {{"m", "1"}, {"n", "2"}}},
      {"the same entries", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
      {"a section out of key order",
       {{"a", "1"}, {"c", "1"}, {"e", "1"}, {"g", "1"}},
       {{"e", "2"}, {"a", "2"}, {"z", "1"}, {"c", "2"}, {"b", "1"}}},
      {"a shorter key after a longer one it begins",
       {{"ab", "1"}, {"abc", "1"}, {"b", "1"}},
       {{"abc", "2"}, {"ab", "2"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::AlmacenTemporal almacen;
    for (const auto& [k, v] : c.antes) almacen.poner(Arbol::Sesiones, k, v);
    prueba::ArchivoPrueba a = prueba::ArchivoPrueba::vacio();
    for (const auto& [k, v] : c.seccion) a.seccion("sesiones").entradas.push_back({prueba::bytes(k), prueba::bytes(v)});
    const fs::path ruta = almacen.carpeta() / "arbol.backup";
    prueba::escribir_archivo(ruta, a.componer());
    auto r = almacen.ledger().restaurar_backup(ruta.native());
    ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());

    // The map sorts the section by key, the order in which the dump walks the tree: e, a, z, c, b
    // is expected back as a, b, c, e, z.
    std::map<std::string, std::string> esperado(c.seccion.begin(), c.seccion.end());
    prueba::Pares obtenido = prueba::volcar_arbol(almacen.ledger(), Arbol::Sesiones);
    prueba::Pares esperado_pares;
    for (const auto& [k, v] : esperado) esperado_pares.emplace_back(prueba::bytes(k), prueba::bytes(v));
    EXPECT_EQ(obtenido, esperado_pares);
    // Durable as it is: the same after the store is opened again.
    almacen.reabrir();
    EXPECT_EQ(prueba::volcar_arbol(almacen.ledger(), Arbol::Sesiones), esperado_pares);
  }
}

// The file read on its own thread while the previous trees are written out,
// each through several buffers, and trees sharing part of their keys.
TEST(RestauracionConcurrent, StoreSpanningManyBuffersReplacedWhileItsFileIsVerified) {
  // Each call adds 60 values of a little over 70,000 bytes, about 4.2 MB. The store gets the keys
  // s1000 to s1059 and the backup s1030 to s1089, so the restore has to remove 30 keys, overwrite
  // 30 and add 30.
  auto llenar = [](prueba::AlmacenTemporal& almacen, int desde, char marca) {
    for (int i = desde; i < desde + 60; ++i) {
      almacen.poner(Arbol::Sesiones, "s" + std::to_string(1000 + i), std::string(70'000 + i, marca));
    }
  };
  prueba::AlmacenTemporal origen;
  prueba::poblar(origen, "-nuevo");
  llenar(origen, 30, 'n');
  const prueba::Volcado nuevo = origen.volcar_todo();
  prueba::AlmacenTemporal almacen;
  prueba::poblar(almacen);
  llenar(almacen, 0, 'v');
  const std::string archivo = (almacen.carpeta() / "nuevo.backup").native();
  ASSERT_TRUE(origen.ledger().escribir_backup(archivo).has_value());

  auto r = almacen.ledger().restaurar_backup(archivo);
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  EXPECT_EQ(almacen.volcar_todo(), nuevo);
  EXPECT_FALSE(fs::exists(ruta_previa_restauracion(almacen.carpeta())));
}

// ---- a restore cut short by the end of its process ----

constexpr const char* kVariableHijo = "VELMORA_RESTAURACION_HIJO";

// The child's steps: the engine's, until the chosen one, where it tells the
// parent through `fd` and waits to be killed. `parar_en` counts the tree reads
// (while the previous trees are written out) as negative numbers, the write
// steps as positive ones; 0 stops after the restore's flush.
class ArbolesConParada final : public ArbolesRestauracion {
 public:
  ArbolesConParada(kovra::Db db, int parar_en, int fd)
      : motor_(std::move(db)), parar_en_(parar_en), fd_(fd) {}

  std::expected<void, DbError> recorrer(std::string_view arbol,
                                        const VisitaEntradaRespaldo& visita) override {
    // The count runs downwards from -1, so -5 stops before the fifth tree is read, with four
    // already written out and the previous-trees file not yet under its final name.
    if (--lecturas_ == parar_en_) parar();
    return motor_.recorrer(arbol, visita);
  }
  std::expected<void, DbError> vaciar(std::string_view arbol) override {
    // Incremented before it is compared, the count is at least 1 here, so the stops given as 0 or
    // as a negative number cannot match a write step.
    if (++escrituras_ == parar_en_) parar();
    return motor_.vaciar(arbol);
  }
  std::expected<void, DbError> insertar(std::string_view arbol, std::span<const std::uint8_t> clave,
                                        std::span<const std::uint8_t> valor) override {
    if (++escrituras_ == parar_en_) parar();
    return motor_.insertar(arbol, clave, valor);
  }
  std::expected<void, DbError> flush() override {
    auto r = motor_.flush();
    // The trees already hold the backup durably at this point, but the previous-trees file is
    // still there, so the next open must go back to the old contents.
    if (parar_en_ == 0) parar();
    return r;
  }

 private:
  void parar() {
    (void)::write(fd_, "P", 1);
    // `pause` returns once a signal handler has run, hence the loop; the child leaves it only by
    // being killed, without any destructor or flush running.
    for (;;) ::pause();
  }

  ArbolesMotor motor_;
  int parar_en_;
  int fd_;
  int lecturas_ = 0;
  int escrituras_ = 0;
};

// Runs only as the child that the crash test starts: "<store>|<backup>|<stop>|<fd>".
TEST(RestauracionHijo, Restaura) {
  const char* plan = std::getenv(kVariableHijo);
  // In an ordinary run of the whole suite the variable is not set and this test does nothing.
  if (plan == nullptr) GTEST_SKIP() << "only run as the crash test's child";
  std::vector<std::string> partes;
  std::string parte;
  for (const char* c = plan;; ++c) {
    // The end of the string closes the last field just as a bar closes the others. A path that
    // itself held a bar would give more than four parts and fail the check below.
    if (*c == '|' || *c == '\0') {
      partes.push_back(parte);
      parte.clear();
      if (*c == '\0') break;
    } else {
      parte += *c;
    }
  }
  ASSERT_EQ(partes.size(), 4u);
  auto ledger = Ledger::abrir(partes[0]);
  ASSERT_TRUE(ledger.has_value());
  ArbolesConParada arboles(ledger->db(), std::stoi(partes[2]), std::stoi(partes[3]));
  auto r = restaurar_archivo(arboles, partes[1], ruta_previa_restauracion(partes[0]));
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
}

// Starts this test binary again as the child over the store, with a stop
// point; true when it reached the point (and was then killed), false when it
// ended by itself.
bool correr_hijo(const fs::path& carpeta, const std::string& archivo, int parar_en) {
  int tubo[2];
  // The child inherits the write end under the same descriptor number, which is why the number can
  // be passed as text. The read end is closed when the child's program starts.
  if (::pipe(tubo) != 0) ADD_FAILURE() << "pipe";
  ::fcntl(tubo[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> entorno;
  for (char** e = environ; *e != nullptr; ++e) entorno.emplace_back(*e);
  entorno.push_back(std::string(kVariableHijo) + "=" + carpeta.native() + "|" + archivo + "|" +
                    std::to_string(parar_en) + "|" + std::to_string(tubo[1]));
  std::vector<char*> envp;
  // The pointers lead into the strings of `entorno`, which must not grow or change any more until
  // the child has been started.
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = fs::read_symlink("/proc/self/exe").native();
  std::string filtro = "--gtest_filter=RestauracionHijo.Restaura";
  char* argv[] = {exe.data(), filtro.data(), nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // Only standard output is discarded, so the child's test report does not mix with the parent's;
  // its standard error stays visible.
  posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &acciones, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[1]);
  if (rc != 0) {
    ::close(tubo[0]);
    ADD_FAILURE() << "posix_spawn: " << rc;
    return false;
  }
  char c = 0;
  // The parent has closed its own write end by now, so a child that ends without reaching the stop
  // gives end of file, a result of 0. Were that end still open, this read would wait forever.
  const bool parado = ::read(tubo[0], &c, 1) == 1;
  ::close(tubo[0]);
  // It has to come before the wait: a stopped child never ends by itself.
  if (parado) ::kill(pid, SIGKILL);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  // A child that ran to its end must have exited with 0, which a failed assertion in it would
  // prevent. For a killed child the status says nothing.
  if (!parado) {
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "child failed";
  }
  return parado;
}

TEST(RestauracionInterrumpida, KilledMidRestoreTheStoreIsWhollyOldAtTheNextOpen) {
  prueba::AlmacenTemporal origen;
  prueba::poblar(origen, "-nuevo");
  const prueba::Volcado nuevo = origen.volcar_todo();

  struct Caso {
    const char* nombre;
    // Negative for a tree read, positive for a write step, 0 for the moment after the flush, as
    // `ArbolesConParada` counts them.
    int parar_en;
  };
  // 15 trees emptied and 10 entries inserted: 25 write steps.
  const Caso casos[] = {
      {"while the previous trees are written out", -5},
      {"at the first write", 1},
      {"in the first sections", 4},
      {"midway", 13},
      {"at the last write", 25},
      {"after the flush, before the previous trees' file is removed", 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::AlmacenTemporal almacen;
    prueba::poblar(almacen);
    const prueba::Volcado antes = almacen.volcar_todo();
    const std::string archivo = (almacen.carpeta() / "nuevo.backup").native();
    ASSERT_TRUE(origen.ledger().escribir_backup(archivo).has_value());
    // The store has to be closed here before the child opens the same folder, and the reopening
    // below is what puts the previous trees back.
    almacen.cerrar();
    // A child that ran past its stop would have finished the restore, and the case would no longer
    // test an interruption.
    ASSERT_TRUE(correr_hijo(almacen.carpeta(), archivo, c.parar_en));
    almacen.reabrir();
    EXPECT_EQ(almacen.volcar_todo(), antes);
    EXPECT_FALSE(fs::exists(ruta_previa_restauracion(almacen.carpeta())));
    // What the rollback put back is durable, and the restore can be done again.
    almacen.reabrir();
    EXPECT_EQ(almacen.volcar_todo(), antes);
    ASSERT_TRUE(almacen.ledger().restaurar_backup(archivo).has_value());
    EXPECT_EQ(almacen.volcar_todo(), nuevo);
  }

  // Not stopped, the child restores the whole backup.
  prueba::AlmacenTemporal almacen;
  prueba::poblar(almacen);
  const std::string archivo = (almacen.carpeta() / "nuevo.backup").native();
  ASSERT_TRUE(origen.ledger().escribir_backup(archivo).has_value());
  almacen.cerrar();
  // The restore has 25 write steps, so the stop at 1000 is never reached and the child ends by
  // itself.
  EXPECT_FALSE(correr_hijo(almacen.carpeta(), archivo, 1000));
  almacen.reabrir();
  EXPECT_EQ(almacen.volcar_todo(), nuevo);
}

}  // namespace
}  // namespace velmora
