// The test host of the page: the program's page and its real back end behind
// plain HTTP on the loopback interface, so that the page's browser tests run
// against the real command frame and a real store instead of the sample shop.
//
//   velmora_anfitrion_pruebas <port> <data folder> [--en-frio]   (port 0: any free one)
//
// It opens the store in <data folder> exactly as the program's set-up does
// (without the hourly rate refresh and the page watchdog, which have no page
// to watch here), starts the start's preparation of the first lists on a
// thread of its own as the program does (`comandos::preparar_consultas`;
// `--en-frio` leaves it out, for a test that wants every first command to
// build its own state), then serves, on 127.0.0.1:<port>:
//   GET  <path>        the embedded page file at <path>; an HTML page gets a
//                      first script that defines `window.__VELMORA__` in the
//                      shape of the program's bridge, over the call below;
//   POST /__invocar/<command>   the argument object as the body, answered
//                      with the bridge's envelope {"ok": bool, "valor": answer}.
// The browser reaches it as http://velmora.localhost:<port> (a name under
// "localhost" is the loopback address), the program's own host name, so the
// page waits for the bridge as it does in the window.
//
// Requests are served one at a time, as the window delivers the page's calls
// one at a time. This host is for tests only: it has no invoke key, so it
// listens on the loopback address alone and is never built into the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "app/contexto_generado.hpp"
#include "app/despacho_comando.hpp"
#include "app/setup_hook.hpp"
#include "comandos/invocar.hpp"
#include "comandos/preparacion.hpp"
#include "shell/archivos_embebidos.hpp"
#include "shell/hilo.hpp"
#include "shell/puente.hpp"

namespace velmora {
namespace {

class AplicacionAnfitrion final : public Aplicacion {
 public:
  explicit AplicacionAnfitrion(std::filesystem::path carpeta) : Aplicacion(std::move(carpeta)) {}
  std::shared_ptr<Ventana> ventana(std::string_view) override { return nullptr; }
};

constexpr std::string_view kPuente = R"(<script>
(() => {
  const invocar = (comando, argumentos = {}) =>
    fetch('/__invocar/' + encodeURIComponent(comando), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(argumentos ?? {}),
    })
      .then((r) => r.json())
      .then((sobre) => (sobre.ok ? sobre.valor : Promise.reject(sobre.valor)));
  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({ invocar, plataforma: 'linux' }),
  });
})();
</script>)";

struct Pedido {
  std::string metodo;
  std::string ruta;
  std::string cuerpo;
};

std::optional<Pedido> leer_pedido(asio::ip::tcp::socket& socket) {
  asio::streambuf buffer;
  asio::error_code ec;
  const std::size_t cabecera = asio::read_until(socket, buffer, "\r\n\r\n", ec);
  if (ec) return std::nullopt;
  std::string texto(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  Pedido p;
  const std::size_t espacio = texto.find(' ');
  const std::size_t espacio2 = texto.find(' ', espacio + 1);
  if (espacio == std::string::npos || espacio2 == std::string::npos) return std::nullopt;
  p.metodo = texto.substr(0, espacio);
  p.ruta = texto.substr(espacio + 1, espacio2 - espacio - 1);
  if (const auto q = p.ruta.find('?'); q != std::string::npos) p.ruta.resize(q);
  std::size_t largo = 0;
  for (std::string_view nombre : {"Content-Length: ", "content-length: "}) {
    if (const auto i = texto.find(nombre); i != std::string::npos && i < cabecera) {
      largo = std::strtoul(texto.c_str() + i + nombre.size(), nullptr, 10);
    }
  }
  p.cuerpo = texto.substr(cabecera);
  if (p.cuerpo.size() < largo) {
    std::string resto(largo - p.cuerpo.size(), '\0');
    asio::read(socket, asio::buffer(resto), ec);
    if (ec) return std::nullopt;
    p.cuerpo += resto;
  }
  return p;
}

void responder(asio::ip::tcp::socket& socket, std::string_view estado, std::string_view tipo,
               std::string_view cuerpo) {
  std::string texto = "HTTP/1.1 " + std::string(estado) + "\r\nContent-Type: " +
                      std::string(tipo) + "\r\nContent-Length: " + std::to_string(cuerpo.size()) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  texto += cuerpo;
  asio::error_code ec;
  asio::write(socket, asio::buffer(texto), ec);
}

void servir_archivo(asio::ip::tcp::socket& socket, std::string ruta) {
  if (ruta == "/") ruta = "/demo/index.html";
  const ArchivoEmbebido* archivo = archivos_pagina().buscar(ruta);
  if (archivo == nullptr) return responder(socket, "404 Not Found", "text/plain", "not found");
  auto bytes = descomprimir(*archivo);
  if (!bytes) return responder(socket, "500 Internal Server Error", "text/plain", bytes.error());
  const std::string_view tipo = tipo_mime(ruta);
  if (tipo == "text/html") {
    // The bridge before any script of the page.
    const auto head = bytes->find("<head>");
    bytes->insert(head == std::string::npos ? 0 : head + 6, kPuente);
  }
  responder(socket, "200 OK", tipo, *bytes);
}

// "%XX" escapes of a path segment undone.
std::string sin_escapes(std::string_view texto) {
  std::string salida;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '%' && i + 2 < texto.size()) {
      salida += static_cast<char>(std::strtol(std::string(texto.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      salida += texto[i];
    }
  }
  return salida;
}

void servir_invocacion(asio::ip::tcp::socket& socket, const std::shared_ptr<Aplicacion>& app,
                       std::string_view comando, std::string_view argumentos) {
  const Respuesta r = invocar(std::make_shared<EntornoAplicacion>(app), sin_escapes(comando), argumentos.empty() ? "{}" : argumentos);
  responder(socket, "200 OK", "application/json", sobre_de_respuesta(r));
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  const bool en_frio = argc == 4 && std::string_view(argv[3]) == "--en-frio";
  if (argc != 3 && !en_frio) {
    std::fprintf(stderr, "usage: %s <port> <data folder> [--en-frio]\n", argv[0]);
    return 2;
  }
  auto app = std::make_shared<AplicacionAnfitrion>(argv[2]);
  auto estado = preparar_estado(*app);
  if (!estado) {
    std::fprintf(stderr, "Failed to setup app: %s\n", estado.error().message.c_str());
    return 1;
  }
  if (!en_frio &&
      !lanzar_hilo_suelto([compartido = *estado] { comandos::preparar_consultas(*compartido); })) {
    std::fprintf(stderr, "Failed to start the preparation thread\n");
    return 1;
  }
  asio::io_context io;
  asio::ip::tcp::acceptor aceptor(
      io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                  static_cast<unsigned short>(std::atoi(argv[1]))));
  std::printf("listening on 127.0.0.1:%u\n", aceptor.local_endpoint().port());
  std::fflush(stdout);
  while (true) {
    asio::ip::tcp::socket socket(io);
    asio::error_code ec;
    aceptor.accept(socket, ec);
    if (ec) continue;
    auto pedido = leer_pedido(socket);
    if (!pedido) continue;
    constexpr std::string_view kInvocar = "/__invocar/";
    if (pedido->metodo == "POST" && pedido->ruta.starts_with(kInvocar)) {
      servir_invocacion(socket, app, std::string_view(pedido->ruta).substr(kInvocar.size()),
                        pedido->cuerpo);
    } else if (pedido->metodo == "GET") {
      servir_archivo(socket, pedido->ruta);
    } else {
      responder(socket, "405 Method Not Allowed", "text/plain", "method not allowed");
    }
  }
}
