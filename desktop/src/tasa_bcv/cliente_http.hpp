#pragma once
// `ClienteHttp`: the program's one HTTP client, through which the rate service
// fetches the central bank's portal page, and `error_de_red`, the conversion of
// its errors into the error record the page and the set-up show.
//
// Each `get` is one GET and nothing more: no retry, no header, query or body
// of the program's own (libcurl's "Accept: */*", no user agent). Fixed rules:
// - one total time-out for the whole request, connection to the last body
//   byte (30 s unless the options say otherwise);
// - the server's certificate and name are always verified against the
//   system's trust store;
// - only https is spoken, also for the redirects it follows (at most 10), so
//   a redirect can never lower the request to plain http or to another scheme;
//   `permitir_http` adds plain http for a test server on this machine;
// - the body is read whole into memory up to `limite_cuerpo` bytes; a larger
//   one (announced or delivered) fails the request;
// - proxies come from the environment as libcurl reads them (http_proxy,
//   HTTPS_PROXY, ALL_PROXY and NO_PROXY, also in lower case; the upper-case
//   HTTP_PROXY is ignored, by libcurl's own rule).
// A status is not an error of `get`: `error_de_estado` says which are.
//
// Thread safety: `get` may be called from several threads at once on one
// client; each call uses its own connection.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/ui_error.hpp"

namespace velmora {

// An error of the HTTP client: its own text (English, with the request's
// address) and the underlying causes, the direct cause first.
struct ErrorHttp {
  std::string texto;
  std::vector<std::string> causas;

  friend bool operator==(const ErrorHttp&, const ErrorHttp&) = default;
};

struct OpcionesClienteHttp {
  std::chrono::milliseconds tiempo_total{30000};
  // The portal's home page is some hundreds of kilobytes; ten times that is
  // still far below what the tree of a page may cost in memory.
  std::size_t limite_cuerpo = std::size_t{4} << 20;
  long max_redirecciones = 10;
  bool permitir_http = false;
  bool proxy_del_entorno = true;
};

struct RespuestaHttp {
  long estado = 0;              // the final status, after redirects
  std::string direccion_final;  // the address that gave it
  std::string cuerpo;           // the body's bytes as received
};

class ClienteHttp {
 public:
  // Fails when the HTTP library cannot be set up or has no TLS.
  [[nodiscard]] static std::expected<ClienteHttp, ErrorHttp> construir(
      OpcionesClienteHttp opciones = {});

  // A failure to connect, to send or to receive, the time-out, too many
  // redirects, a scheme that is not allowed, a TLS failure or a body above
  // the limit is an `ErrorHttp`; any status is an answer.
  [[nodiscard]] std::expected<RespuestaHttp, ErrorHttp> get(std::string_view direccion) const;

  [[nodiscard]] const OpcionesClienteHttp& opciones() const { return opciones_; }

 private:
  explicit ClienteHttp(OpcionesClienteHttp opciones) : opciones_(opciones) {}

  OpcionesClienteHttp opciones_;
};

// The status error of an answer from 400 to 599 ("HTTP status client error
// (404) for url (...)"); none for any other status.
[[nodiscard]] std::optional<ErrorHttp> error_de_estado(const RespuestaHttp& respuesta);

// message: the error's text, then " | " and the text of each cause in order;
// diagnosis: "Fallo de red o transporte HTTP durante la operacion solicitada".
[[nodiscard]] UIError error_de_red(const ErrorHttp& error);

}  // namespace velmora
