/*
 * Runs both functions on real descriptors: a temporary file written and read back whole, then a
 * pipe end and an absent folder for the failures.
 */
#include "servicios/comun/escritura_durable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "archivos_prueba.hpp"

namespace velmora {
namespace {

TEST(EscrituraDurable, WritesEveryByteAndSyncsTheFolder) {
  prueba::CarpetaTemporal carpeta;
  const std::filesystem::path ruta = carpeta.ruta() / "archivo";
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string texto(300'000, 'x');  // more than one page
  EXPECT_EQ(escribir_todo(fd, texto), 0);
  // An empty text skips the loop, so 0 comes back without a write.
  EXPECT_EQ(escribir_todo(fd, ""), 0);
  ::close(fd);
  sincronizar_carpeta(carpeta.ruta());
  EXPECT_EQ(prueba::leer_archivo(ruta), texto);
}

TEST(EscrituraDurable, GivesTheFailedWritesErrno) {
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  // EBADF is not an interruption, so the first attempt's errno is returned.
  EXPECT_EQ(escribir_todo(tubo[0], "abc"), EBADF);  // the read end
  ::close(tubo[0]);
  ::close(tubo[1]);
  prueba::CarpetaTemporal carpeta;
  sincronizar_carpeta(carpeta.ruta() / "no_existe");  // nothing to sync, no failure
}

}  // namespace
}  // namespace velmora
