/*
 * Checks the name parser against a table and against names the real writers produce, then runs the
 * removal over a folder that mixes ended, running and own processes. The second test ties the
 * parser to the writers: a change in how either builds its names fails there, not just in the
 * hand-written table.
 */
#include "servicios/respaldos/temporales.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "archivos_prueba.hpp"
#include "db/respaldo_escritor.hpp"
#include "servicios/respaldos/archivos.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::escribir_archivo;

// The id of a process that has ended (and been reaped).
pid_t proceso_terminado() {
  const pid_t hijo = ::fork();
  // _exit ends the child at once, without running the exit handlers or flushing the buffers it
  // copied from the test process.
  if (hijo == 0) ::_exit(0);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  // The wait above matters: an ended child that has not been reaped still answers kill(pid, 0) and
  // would count as running.
  return hijo;
}

std::set<std::string> entradas(const fs::path& carpeta) {
  std::set<std::string> nombres;
  for (const auto& e : fs::directory_iterator(carpeta)) nombres.insert(e.path().filename());
  return nombres;
}

TEST(TemporalesRespaldo, OnlyTheWorksOwnTemporaryNamesCarryAProcess) {
  struct Caso {
    std::string nombre;
    std::optional<pid_t> pid;
  };
  // The refused names each break one part of the pattern: no attempt number, an id that is not
  // digits or is zero, text after the number, an empty base name, three letters where six are
  // needed, an empty id, a prefix that is not at the start, and an id too large for pid_t.
  const std::vector<Caso> casos = {
      {"velmi_1700000000.backup.tmp-4242-0", 4242},
      {"velmi_manual_1.backup.tmp-7-12", 7},
      {"velmora_db.antes-de-restaurar.tmp-99-1", 99},
      {".subida-31337-a1B2c3", 31337},
      {"velmi_1700000000.backup", std::nullopt},
      {"velmi_1.backup.tmp-", std::nullopt},
      {"velmi_1.backup.tmp-12", std::nullopt},
      {"velmi_1.backup.tmp-12-", std::nullopt},
      {"velmi_1.backup.tmp-x-0", std::nullopt},
      {"velmi_1.backup.tmp-0-0", std::nullopt},
      {"velmi_1.backup.tmp-12-0.backup", std::nullopt},
      {".tmp-12-0", std::nullopt},
      {".subida-12-abc", std::nullopt},
      {".subida-XXXXXX", std::nullopt},
      {".subida--abcdef", std::nullopt},
      {"mi.subida-12-abcdef", std::nullopt},
      {"velmi_1.backup.tmp-99999999999999999999-0", std::nullopt},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(proceso_de_temporal(caso.nombre), caso.pid) << caso.nombre;
  }
}

TEST(TemporalesRespaldo, TheWritersAndTheUploadsNamesAreRecognisedAsThisProcesss) {
  CarpetaTemporal t;
  // The writer's temporary exists while its trees are walked.
  std::set<std::string> vistos;
  // The callback reports no entries of its own; it lists the folder while the writer is still at
  // work, when the file has its temporary name.
  const RecorridoArbolRespaldo recorrido = [&](std::string_view, const VisitaEntradaRespaldo&)
      -> std::expected<void, DbError> {
    for (const std::string& n : entradas(t.ruta())) vistos.insert(n);
    return {};
  };
  ASSERT_TRUE(escribir_archivo_respaldo((t.ruta() / "velmi_1.backup").native(), recorrido));
  vistos.erase("velmi_1.backup");
  // The final name is dropped first in case it was seen. One name left means the writer kept a
  // single temporary through the whole walk.
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(proceso_de_temporal(*vistos.begin()), ::getpid()) << *vistos.begin();

  auto subida = escribir_subida_temporal(t.ruta(), std::vector<std::uint8_t>{'x'});
  ASSERT_TRUE(subida.has_value());
  EXPECT_EQ(proceso_de_temporal(subida->filename().native()), ::getpid())
      << subida->filename().native();
}

TEST(TemporalesRespaldo, OnlyFilesOfRunsThatEndedAreRemoved) {
  CarpetaTemporal t;
  const pid_t muerto = proceso_terminado();
  // The parent is a running process other than this one, so its file must be kept by the check for
  // a running process and not by the check for the own id.
  const pid_t vivo = ::getppid();
  const std::string de_muerto = fmt::format("velmi_5.backup.tmp-{}-0", muerto);
  const std::string subida_de_muerto = fmt::format(".subida-{}-Ab12Cd", muerto);
  const std::string propio = fmt::format("velmi_6.backup.tmp-{}-0", ::getpid());
  const std::string de_vivo = fmt::format("velmi_7.backup.tmp-{}-0", vivo);
  for (const std::string& n :
       {de_muerto, subida_de_muerto, propio, de_vivo, std::string("velmi_5.backup"),
        std::string("nota.txt")}) {
    escribir_archivo(t.ruta() / n, "bytes");
  }
  // Named so, but not a file the work writes.
  const std::string carpeta = fmt::format("velmi_8.backup.tmp-{}-0", muerto);
  const std::string enlace = fmt::format("velmi_9.backup.tmp-{}-0", muerto);
  // Both names carry the ended process's id, so the file type alone keeps them. The link points to
  // an existing regular file, so a check that followed it would remove the link.
  fs::create_directory(t.ruta() / carpeta);
  fs::create_symlink(t.ruta() / "velmi_5.backup", t.ruta() / enlace);

  // The two are the ended process's backup temporary and its upload.
  EXPECT_EQ(quitar_temporales_de_otras_corridas(t.ruta()), 2u);
  EXPECT_EQ(entradas(t.ruta()), (std::set<std::string>{propio, de_vivo, "velmi_5.backup",
                                                        "nota.txt", carpeta, enlace}));
  // A missing folder counts as nothing removed and throws nothing.
  EXPECT_EQ(quitar_temporales_de_otras_corridas(t.ruta() / "no-existe"), 0u);
}

}  // namespace
}  // namespace velmora
