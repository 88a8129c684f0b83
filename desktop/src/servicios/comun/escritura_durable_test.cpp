#include "servicios/comun/escritura_durable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class EscrituraDurable : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = fs::temp_directory_path() /
               ("velmora_escritura_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(carpeta_);
    fs::create_directories(carpeta_);
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  fs::path carpeta_;
};

TEST_F(EscrituraDurable, WritesEveryByteAndSyncsTheFolder) {
  const fs::path ruta = carpeta_ / "archivo";
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string texto(300'000, 'x');  // more than one pipe or page
  EXPECT_EQ(escribir_todo(fd, texto), 0);
  EXPECT_EQ(escribir_todo(fd, ""), 0);
  ::close(fd);
  sincronizar_carpeta(carpeta_);
  std::ifstream f(ruta, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), texto);
}

TEST_F(EscrituraDurable, GivesTheFailedWritesErrno) {
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  EXPECT_EQ(escribir_todo(tubo[0], "abc"), EBADF);  // the read end
  ::close(tubo[0]);
  ::close(tubo[1]);
  sincronizar_carpeta(carpeta_ / "no_existe");  // nothing to sync, no failure
}

}  // namespace
}  // namespace velmora
