#include "db/suma_en_hilo.hpp"

// Invariants: jobs are summed strictly in the order they were queued, so the
// digest is that of the pieces concatenated in that order; `hechos_` only
// grows, and a job counts as done only after its `despues` step returned.

namespace velmora {

SumaEnHilo::SumaEnHilo() : hilo_([this] { correr(); }) {}

SumaEnHilo::~SumaEnHilo() {
  {
    std::lock_guard lock(m_);
    parar_ = true;
  }
  hay_trabajo_.notify_one();
  hilo_.join();
}

std::uint64_t SumaEnHilo::encargar(const std::uint8_t* datos, Tramos tramos,
                                   std::function<void()> despues) {
  std::uint64_t numero = 0;
  {
    std::lock_guard lock(m_);
    cola_.push_back(Trabajo{datos, std::move(tramos), std::move(despues), {}});
    numero = ++encargados_;
  }
  hay_trabajo_.notify_one();
  return numero;
}

std::uint64_t SumaEnHilo::encargar_suma(std::function<void(Sha256Flujo&)> sumar) {
  std::uint64_t numero = 0;
  {
    std::lock_guard lock(m_);
    cola_.push_back(Trabajo{nullptr, {}, {}, std::move(sumar)});
    numero = ++encargados_;
  }
  hay_trabajo_.notify_one();
  return numero;
}

void SumaEnHilo::esperar(std::uint64_t numero) {
  std::unique_lock lock(m_);
  hecho_.wait(lock, [&] { return hechos_ >= numero; });
}

std::string SumaEnHilo::terminar_hex() {
  std::uint64_t todos = 0;
  {
    std::lock_guard lock(m_);
    todos = encargados_;
  }
  esperar(todos);
  return suma_.terminar_hex();
}

void SumaEnHilo::correr() {
  for (;;) {
    Trabajo t;
    {
      std::unique_lock lock(m_);
      // Every queued job is done before the worker ends.
      hay_trabajo_.wait(lock, [&] { return parar_ || !cola_.empty(); });
      if (cola_.empty()) return;
      t = std::move(cola_.front());
      cola_.pop_front();
    }
    for (auto [inicio, largo] : t.tramos) suma_.agregar(std::span(t.datos + inicio, largo));
    if (t.sumar) t.sumar(suma_);
    if (t.despues) t.despues();
    {
      std::lock_guard lock(m_);
      ++hechos_;
    }
    hecho_.notify_all();
  }
}

}  // namespace velmora
