/*
 * Checks the store of values by type: lookup by type, the first registration winning, an empty
 * answer before registration, and visibility from other threads. Every test builds its own store,
 * so none sees another's values.
 */
#include "shell/estado_gestionado.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

struct Contador {
  int valor = 0;
};
struct Otro {
  std::string nombre;
};

TEST(EstadoGestionado, SeEncuentraPorSuTipo) {
  EstadoGestionado estados;
  EXPECT_TRUE(estados.gestionar(std::make_shared<Contador>(Contador{7})));
  EXPECT_TRUE(estados.gestionar(std::make_shared<Otro>(Otro{"x"})));
  ASSERT_NE(estados.obtener<Contador>(), nullptr);
  EXPECT_EQ(estados.obtener<Contador>()->valor, 7);
  EXPECT_EQ(estados.obtener<Otro>()->nombre, "x");
}

TEST(EstadoGestionado, ElPrimeroRegistradoSeQueda) {
  EstadoGestionado estados;
  EXPECT_TRUE(estados.gestionar(std::make_shared<Contador>(Contador{1})));
  EXPECT_FALSE(estados.gestionar(std::make_shared<Contador>(Contador{2})));
  EXPECT_EQ(estados.obtener<Contador>()->valor, 1);
}

TEST(EstadoGestionado, SinRegistroNoHayValor) {
  EstadoGestionado estados;
  EXPECT_EQ(estados.obtener<Contador>(), nullptr);
  estados.gestionar(std::make_shared<Contador>());
  EXPECT_NE(estados.obtener<Contador>(), nullptr);
}

// The readers start before the value exists and spin on `listo`, which is set only after the
// registration. Each of the 4 lookups therefore follows it and must find 5.
TEST(EstadoGestionadoConcurrent, UnRegistroVistoDesdeOtrosHilos) {
  EstadoGestionado estados;
  std::atomic<bool> listo{false};
  std::vector<std::thread> lectores;
  std::atomic<int> vistos{0};
  for (int i = 0; i < 4; ++i) {
    lectores.emplace_back([&] {
      while (!listo.load()) std::this_thread::yield();
      // Counts a reader only when it got the pointer and the right content, so a miss shows up as
      // a total below 4.
      if (Contador* c = estados.obtener<Contador>(); c != nullptr && c->valor == 5) ++vistos;
    });
  }
  estados.gestionar(std::make_shared<Contador>(Contador{5}));
  listo.store(true);
  // Joining first makes the count final before it is compared, and keeps the captured locals alive
  // while readers use them.
  for (auto& t : lectores) t.join();
  EXPECT_EQ(vistos.load(), 4);
}

}  // namespace
}  // namespace velmora
