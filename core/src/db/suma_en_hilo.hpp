#pragma once
// A SHA-256 computed on a thread of its own over pieces of buffers that the
// caller hands over in order, so that a backup's checksum costs about nothing
// beside the reading or writing that produces its bytes. Each job names a
// buffer, the (start, length) pieces of it that enter the checksum, and an
// optional step that runs on the same thread once they are summed (the writer
// writes the buffer there). Jobs run one at a time, in the order given.
//
// A buffer handed over must stay unchanged until its job is done (`esperar`).
//
// Thread safety: one caller thread per object; the worker is private.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/sha256_flujo.hpp"

namespace velmora {

class SumaEnHilo {
 public:
  using Tramos = std::vector<std::pair<std::size_t, std::size_t>>;

  SumaEnHilo();
  // Waits for the jobs handed over, then ends the worker.
  ~SumaEnHilo();
  SumaEnHilo(const SumaEnHilo&) = delete;
  SumaEnHilo& operator=(const SumaEnHilo&) = delete;

  // Queues a job; the result is its number (1 for the first), for `esperar`.
  std::uint64_t encargar(const std::uint8_t* datos, Tramos tramos,
                         std::function<void()> despues = {});
  // Queues a job that feeds the checksum itself, on the worker, in its turn
  // (bytes that are not in a buffer of the caller's, such as a part of a
  // file already written). The result is its number.
  std::uint64_t encargar_suma(std::function<void(Sha256Flujo&)> sumar);
  // Returns once job `numero` and every job before it are done (also from
  // another thread than the caller's).
  void esperar(std::uint64_t numero);
  // Waits for every job, then gives the digest of every summed byte as 64
  // lowercase hexadecimal characters; later jobs may not name pieces.
  [[nodiscard]] std::string terminar_hex();

 private:
  struct Trabajo {
    const std::uint8_t* datos;
    Tramos tramos;
    std::function<void()> despues;
    std::function<void(Sha256Flujo&)> sumar;
  };

  void correr();

  Sha256Flujo suma_;
  std::mutex m_;
  std::condition_variable hay_trabajo_;
  std::condition_variable hecho_;
  std::deque<Trabajo> cola_;
  std::uint64_t encargados_ = 0;
  std::uint64_t hechos_ = 0;
  bool parar_ = false;
  std::thread hilo_;
};

}  // namespace velmora
