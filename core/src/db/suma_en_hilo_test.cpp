#include "db/suma_en_hilo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "db/firmas.hpp"
#include "models/codificacion.hpp"

namespace velmora {
namespace {

// Buffers reused as a writer reuses its ring: each is refilled only once the
// job that took it is done, and every step after a job sees its pieces summed
// before the next job's.
TEST(SumaEnHiloConcurrent, PiecesOfReusedBuffersSummedInTheOrderGiven) {
  constexpr std::size_t kBuffers = 3;
  constexpr std::size_t kTamano = 4096;
  std::vector<std::vector<std::uint8_t>> buffers(kBuffers, std::vector<std::uint8_t>(kTamano));
  std::vector<std::uint64_t> trabajo(kBuffers, 0);
  Bytes esperado;
  std::vector<int> pasos;  // written by the worker only, read after it is done
  std::uint64_t ultimo = 0;
  {
    SumaEnHilo suma;
    for (int j = 0; j < 200; ++j) {
      const std::size_t b = static_cast<std::size_t>(j) % kBuffers;
      suma.esperar(trabajo[b]);
      for (std::size_t i = 0; i < kTamano; ++i) buffers[b][i] = static_cast<std::uint8_t>(j * 13 + i);
      // Two pieces with a gap between them, as a length prefix leaves out.
      const std::size_t corte = static_cast<std::size_t>(j) * 17 % 2000;
      SumaEnHilo::Tramos tramos{{0, corte}, {corte + 4, kTamano - corte - 4}};
      for (auto [inicio, largo] : tramos) {
        esperado.insert(esperado.end(), buffers[b].begin() + static_cast<std::ptrdiff_t>(inicio),
                        buffers[b].begin() + static_cast<std::ptrdiff_t>(inicio + largo));
      }
      trabajo[b] = ultimo = suma.encargar(buffers[b].data(), tramos, [&pasos, j] { pasos.push_back(j); });
    }
    suma.esperar(ultimo);
    EXPECT_EQ(pasos.size(), 200u);
    EXPECT_EQ(suma.terminar_hex(), hex_minusculas(digerir_sha256(esperado)));
    // A job without pieces after the digest still runs its step.
    suma.esperar(suma.encargar(nullptr, {}, [&pasos] { pasos.push_back(-1); }));
  }
  ASSERT_EQ(pasos.size(), 201u);
  for (int j = 0; j < 200; ++j) EXPECT_EQ(pasos[static_cast<std::size_t>(j)], j);
  EXPECT_EQ(pasos.back(), -1);
}

TEST(SumaEnHiloConcurrent, NothingSummedIsTheDigestOfNoBytes) {
  SumaEnHilo suma;
  EXPECT_EQ(suma.terminar_hex(), hex_minusculas(digerir_sha256(Bytes{})));
}

}  // namespace
}  // namespace velmora
