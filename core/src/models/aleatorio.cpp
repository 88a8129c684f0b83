#include "models/aleatorio.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace velmora {
namespace {
std::atomic<FuenteAleatoria*> fuente_instalada{nullptr};

// The calling thread's bytes drawn ahead for identifiers. What must hold:
// `usados <= bytes.size()`, and the bytes before `usados` were handed out
// (or never drawn) and are never handed out again.
struct ReservaIds {
  std::array<std::uint8_t, kReservaIds> bytes{};
  std::size_t usados = kReservaIds;  // empty until the first draw
};
thread_local ReservaIds reserva_ids;

// A fork's child holds a copy of the forking thread's reserve, which the
// parent will hand out too: the child's is emptied. (The child has no other
// thread, so no other reserve of it is ever read.)
void vaciar_reserva_en_el_hijo() { reserva_ids.usados = kReservaIds; }

std::once_flag reserva_vigilada;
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

std::expected<void, std::string> llenar_aleatorio_para_ids(std::span<std::uint8_t> destino) {
  if (fuente_instalada.load(std::memory_order_acquire) != nullptr || destino.size() > kReservaIds) {
    return llenar_aleatorio(destino);
  }
  std::call_once(reserva_vigilada,
                 [] { (void)pthread_atfork(nullptr, nullptr, vaciar_reserva_en_el_hijo); });
  ReservaIds& r = reserva_ids;
  if (kReservaIds - r.usados < destino.size()) {
    if (auto lleno = llenar_aleatorio(r.bytes); !lleno) return lleno;
    r.usados = 0;
  }
  std::memcpy(destino.data(), r.bytes.data() + r.usados, destino.size());
  // Handed out bytes are not kept.
  std::fill_n(r.bytes.data() + r.usados, destino.size(), std::uint8_t{0});
  r.usados += destino.size();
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
