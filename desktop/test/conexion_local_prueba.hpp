#pragma once
// Test helpers shared by the loopback servers: a listening socket on
// 127.0.0.1 at a port the system picks, and the reading of a request's head.
// Any failure to listen ends the test process: the tests cannot run without it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace velmora::prueba {

// A socket listening on loopback; `puerto` receives the port it took.
inline int escuchar_en_local(std::uint16_t& puerto) {
  const int escucha = ::socket(AF_INET, SOCK_STREAM, 0);
  if (escucha < 0) std::abort();
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = 0;
  if (::bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) std::abort();
  if (::listen(escucha, 16) != 0) std::abort();
  socklen_t largo = sizeof dir;
  if (::getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) std::abort();
  puerto = ntohs(dir.sin_port);
  return escucha;
}

// What `leer(bloque, capacidad)` gives until the blank line that ends a
// request's head, or until it gives nothing more (a result of 0 or less).
// The head is complete only when it holds "\r\n\r\n".
template <class Leer>
std::string leer_cabeza(Leer&& leer) {
  std::string cabeza;
  char bloque[4096];
  while (cabeza.find("\r\n\r\n") == std::string::npos) {
    const auto leidos = leer(bloque, sizeof bloque);
    if (leidos <= 0) break;
    cabeza.append(bloque, static_cast<std::size_t>(leidos));
  }
  return cabeza;
}

}  // namespace velmora::prueba
