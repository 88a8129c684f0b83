#include "models/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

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

TEST(NuevoUuidV4, ExhaustedSourceIsAnError) {
  Agotada agotada;
  FuenteAleatoria* anterior = instalar_fuente_aleatoria(&agotada);
  const auto id = nuevo_uuid_v4();
  instalar_fuente_aleatoria(anterior);
  EXPECT_FALSE(id.has_value());
}

}  // namespace
}  // namespace velmora
