#pragma once
// Test helper: an HTTP server on 127.0.0.1 (a port the system picks) that
// answers the connections it accepts, one after the other, with the raw
// answers of its script, then closes each. An answer of `kColgar` reads the
// request and keeps the connection open, unanswered, until the server is
// destroyed (for time-outs). Connections beyond the script are closed
// unanswered. It records the head of every request it read.
//
// Thread safety: one thread of its own; `peticiones` may be called from the
// test thread while it runs. The destructor stops and joins it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "conexion_local_prueba.hpp"

namespace velmora::prueba {

class ServidorHttpPrueba {
 public:
  static constexpr std::string_view kColgar = "\x01colgar";

  explicit ServidorHttpPrueba(std::vector<std::string> guion) : guion_(std::move(guion)) {
    escucha_ = escuchar_en_local(puerto_);
    hilo_ = std::thread([this] { atender(); });
  }

  ServidorHttpPrueba(const ServidorHttpPrueba&) = delete;
  ServidorHttpPrueba& operator=(const ServidorHttpPrueba&) = delete;

  ~ServidorHttpPrueba() {
    parar_.store(true);
    hilo_.join();
    ::close(escucha_);
  }

  [[nodiscard]] std::uint16_t puerto() const { return puerto_; }

  [[nodiscard]] std::string direccion(std::string_view ruta = "/") const {
    return "http://127.0.0.1:" + std::to_string(puerto_) + std::string(ruta);
  }

  [[nodiscard]] std::vector<std::string> peticiones() const {
    std::lock_guard<std::mutex> guardia(mutex_);
    return peticiones_;
  }

  // Waits, however long it takes, until `n` requests have arrived.
  void esperar_peticiones(std::size_t n) const {
    std::unique_lock<std::mutex> guardia(mutex_);
    llegada_.wait(guardia, [&] { return peticiones_.size() >= n; });
  }

  // A whole answer with the given status line, headers and body; the body's
  // length is announced unless `sin_longitud`, and the connection closes.
  static std::string respuesta(std::string_view estado, std::string_view cuerpo,
                               std::string_view cabeceras = "", bool sin_longitud = false) {
    std::string texto = "HTTP/1.1 " + std::string(estado) + "\r\n" + std::string(cabeceras);
    if (!sin_longitud) texto += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n";
    texto += "Connection: close\r\n\r\n";
    texto += cuerpo;
    return texto;
  }

 private:
  // Waits for `fd` to be ready for `eventos` without missing a stop request.
  bool esperar(int fd, short eventos) {
    while (!parar_.load()) {
      pollfd p{fd, eventos, 0};
      const int listos = ::poll(&p, 1, 20);
      if (listos > 0) return true;
      if (listos < 0) return false;
    }
    return false;
  }

  void atender() {
    std::size_t siguiente = 0;
    std::vector<int> colgadas;
    while (esperar(escucha_, POLLIN)) {
      const int conexion = ::accept(escucha_, nullptr, nullptr);
      if (conexion < 0) continue;
      std::string cabeza = leer_cabeza([&](char* bloque, std::size_t capacidad) -> ssize_t {
        return esperar(conexion, POLLIN) ? ::recv(conexion, bloque, capacidad, 0) : 0;
      });
      {
        std::lock_guard<std::mutex> guardia(mutex_);
        peticiones_.push_back(cabeza);
        llegada_.notify_all();
      }
      if (siguiente < guion_.size() && guion_[siguiente] == kColgar) {
        ++siguiente;
        colgadas.push_back(conexion);
        continue;
      }
      if (siguiente < guion_.size()) {
        std::string_view resto = guion_[siguiente++];
        while (!resto.empty() && esperar(conexion, POLLOUT)) {
          // The client may stop reading (a body above its limit).
          const ssize_t escritos = ::send(conexion, resto.data(), resto.size(), MSG_NOSIGNAL);
          if (escritos <= 0) break;
          resto.remove_prefix(static_cast<std::size_t>(escritos));
        }
      }
      ::shutdown(conexion, SHUT_WR);
      ::close(conexion);
    }
    for (int conexion : colgadas) ::close(conexion);
  }

  std::vector<std::string> guion_;
  int escucha_ = -1;
  std::uint16_t puerto_ = 0;
  std::atomic<bool> parar_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable llegada_;
  std::vector<std::string> peticiones_;
  std::thread hilo_;
};

}  // namespace velmora::prueba
