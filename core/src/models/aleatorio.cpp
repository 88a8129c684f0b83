#include "models/aleatorio.hpp"

#include <openssl/rand.h>

#include <atomic>
#include <climits>

namespace velmora {
namespace {
std::atomic<FuenteAleatoria*> fuente_instalada{nullptr};
}  // namespace

std::expected<void, std::string> llenar_aleatorio(std::span<std::uint8_t> destino) {
  if (FuenteAleatoria* f = fuente_instalada.load(std::memory_order_acquire)) {
    if (!f->llenar(destino)) return std::unexpected(std::string("fuente aleatoria de prueba agotada"));
    return {};
  }
  std::size_t hecho = 0;
  while (hecho < destino.size()) {
    const std::size_t n = std::min<std::size_t>(destino.size() - hecho, INT_MAX);
    if (RAND_bytes(destino.data() + hecho, static_cast<int>(n)) != 1) {
      return std::unexpected(std::string("el sistema no entrego bytes aleatorios"));
    }
    hecho += n;
  }
  return {};
}

FuenteAleatoria* instalar_fuente_aleatoria(FuenteAleatoria* fuente) {
  return fuente_instalada.exchange(fuente, std::memory_order_acq_rel);
}

AleatorioFijo::AleatorioFijo(std::uint64_t semilla)
    : estado_(semilla == 0 ? 0x9E3779B97F4A7C15ull : semilla),
      anterior_(instalar_fuente_aleatoria(this)) {}

AleatorioFijo::~AleatorioFijo() { instalar_fuente_aleatoria(anterior_); }

bool AleatorioFijo::llenar(std::span<std::uint8_t> destino) {
  for (auto& b : destino) {
    estado_ ^= estado_ << 13;
    estado_ ^= estado_ >> 7;
    estado_ ^= estado_ << 17;
    b = static_cast<std::uint8_t>(estado_ >> 56);
  }
  return true;
}

}  // namespace velmora
