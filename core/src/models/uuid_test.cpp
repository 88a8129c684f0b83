#include "models/uuid.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "models/aleatorio.hpp"

namespace velmora {
namespace {

// Gives the bytes 0x00, 0x01, ... so the text shows where each one went.
class Contador final : public FuenteAleatoria {
 public:
  bool llenar(std::span<std::uint8_t> destino) override {
    for (auto& b : destino) b = siguiente_++;
    return true;
  }
  std::uint8_t siguiente_ = 0;
};

class Agotada final : public FuenteAleatoria {
 public:
  bool llenar(std::span<std::uint8_t>) override { return false; }
};

TEST(NuevoUuidV4, BytesInOrderWithVersionAndVariantBits) {
  Contador contador;
  FuenteAleatoria* anterior = instalar_fuente_aleatoria(&contador);
  const auto id = nuevo_uuid_v4();
  instalar_fuente_aleatoria(anterior);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

TEST(NuevoUuidV4, SystemSourceGivesDistinctWellFormedTexts) {
  std::set<std::string> vistos;
  for (int i = 0; i < 100; ++i) {
    const std::string id = nuevo_uuid_v4().value();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    vistos.insert(id);
  }
  EXPECT_EQ(vistos.size(), 100u);
}

// The system source is read ahead in blocks kept per thread: ids drawn over
// many blocks on two threads at once never repeat, and a test source
// installed while a block is half used is read call by call all the same.
TEST(NuevoUuidV4, ReserveGivesEveryByteOnceAcrossBlocksAndThreads) {
  constexpr int kPorHilo = 3 * static_cast<int>(kReservaIds / 16) + 5;
  std::vector<std::string> a;
  std::vector<std::string> b;
  std::thread otro([&] {
    for (int i = 0; i < kPorHilo; ++i) b.push_back(nuevo_uuid_v4().value());
  });
  for (int i = 0; i < kPorHilo; ++i) a.push_back(nuevo_uuid_v4().value());
  otro.join();
  std::set<std::string> vistos(a.begin(), a.end());
  vistos.insert(b.begin(), b.end());
  EXPECT_EQ(vistos.size(), 2u * kPorHilo);

  Contador contador;
  FuenteAleatoria* anterior = instalar_fuente_aleatoria(&contador);
  const auto id = nuevo_uuid_v4();
  instalar_fuente_aleatoria(anterior);
  EXPECT_EQ(id.value(), "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

// A fork's child does not hand out the bytes its parent still holds.
TEST(NuevoUuidV4, ForkedChildDrawsBytesOfItsOwn) {
  (void)nuevo_uuid_v4().value();  // the parent's reserve now holds unused bytes
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    const auto id = nuevo_uuid_v4();
    const std::string texto = id ? *id : std::string(36, '?');
    const bool escrito = ::write(tubo[1], texto.data(), texto.size()) ==
                         static_cast<ssize_t>(texto.size());
    ::_exit(escrito ? 0 : 1);
  }
  ::close(tubo[1]);
  std::string del_hijo(36, '\0');
  std::size_t leidos = 0;
  while (leidos < del_hijo.size()) {
    const ssize_t n = ::read(tubo[0], del_hijo.data() + leidos, del_hijo.size() - leidos);
    if (n <= 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  ::close(tubo[0]);
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  ASSERT_EQ(leidos, 36u);
  EXPECT_NE(del_hijo, nuevo_uuid_v4().value());
}

TEST(NuevoUuidV4, ExhaustedSourceIsAnError) {
  Agotada agotada;
  FuenteAleatoria* anterior = instalar_fuente_aleatoria(&agotada);
  const auto id = nuevo_uuid_v4();
  instalar_fuente_aleatoria(anterior);
  EXPECT_FALSE(id.has_value());
}

}  // namespace
}  // namespace velmora
