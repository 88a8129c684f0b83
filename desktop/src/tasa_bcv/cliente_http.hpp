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
// - a chain the server sent short is completed as browsers complete it: when
//   the verification fails only because a certificate's issuer is missing, the
//   issuer named in that certificate's Authority Information Access ("CA
//   Issuers", plain http, a DER or PEM certificate of at most
//   `kLimiteEmisor` bytes) is fetched once through this client and offered to
//   a second verification as an untrusted intermediate, never as a root: the
//   chain must still end at a trusted root, the name must still match, and an
//   expired or wrongly signed certificate still fails. The issuer's address
//   is fetched as it stands: no redirect is followed. At most
//   `kProfundidadEmisores` issuers are fetched for one request, all within its
//   total time-out. A fetched issuer is kept for every later request of the
//   client and its copies (for the program, of the process) only once a chain
//   through it verified to a trusted root; one that did not is dropped, and
//   so is a kept one that a later verification blames (expired, or its key
//   no longer verifies the leaf), and that request may fetch its address
//   again at once. An address that gave nothing that served is
//   fetched again by a later request, no sooner than `kEsperaEmisor` after on
//   the program's clock (`reloj_ahora`), so a re-issued certificate at the
//   same address is taken without a restart. When no issuer can be fetched,
//   the answer is the first verification's error;
// - only https is spoken, also for the redirects it follows (at most 10), so
//   a redirect can never lower the request to plain http or to another scheme;
//   `permitir_http` adds plain http for a test server on this machine;
// - the body is read whole into memory up to `limite_cuerpo` bytes; a larger
//   one (announced or delivered) fails the request;
// - proxies come from the environment, read by the client itself and set on
//   each request (`proxy_del_entorno`): HTTPS_PROXY for https, HTTP_PROXY for
//   http (which libcurl alone would ignore in upper case), else ALL_PROXY,
//   and NO_PROXY; each also in lower case;
// - connections are kept for reuse by later requests and dropped once idle
//   for more than 90 s (`kConexionOciosaMaxima`);
// - an address in an error text never shows a user name or password
//   (`sin_credenciales`), whether the request's, a redirect's or a proxy's.
// A status is not an error of `get`: `error_de_estado` says which are.
//
// Thread safety: `get` may be called from several threads at once on one
// client (and its copies, which share its kept connections and fetched
// issuers); each call uses its own connection at a time.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/ui_error.hpp"
#include "models/entorno.hpp"

namespace velmora {

// An error of the HTTP client: its own text (English, with the request's
// address) and the underlying causes, the direct cause first.
struct ErrorHttp {
  std::string texto;
  std::vector<std::string> causas;

  friend bool operator==(const ErrorHttp&, const ErrorHttp&) = default;
};

// How long a kept connection may stay idle and still be reused.
inline constexpr std::chrono::seconds kConexionOciosaMaxima{90};

// A missing issuer's certificate: a few kilobytes, far below this.
inline constexpr std::size_t kLimiteEmisor = std::size_t{64} << 10;
// Issuers fetched for one request: an intermediate, and the one above it
// where a chain has two.
inline constexpr int kProfundidadEmisores = 3;
// Issuers' addresses kept by a client; the program meets one or two.
inline constexpr std::size_t kEmisoresGuardados = 16;
// After an issuer's address gave nothing that served (no answer, no
// certificate, or one through which no chain verified), the least time, on
// the program's clock, before it is fetched again.
inline constexpr std::chrono::seconds kEsperaEmisor{10};

// The proxy of a request and the hosts that bypass it, from the environment.
struct ProxyEntorno {
  std::string proxy;      // empty: none
  std::string sin_proxy;  // NO_PROXY's list; empty: none

  friend bool operator==(const ProxyEntorno&, const ProxyEntorno&) = default;
};

// Reads an environment variable; none when unset.
using LeerVariable = std::function<std::optional<std::string>(const char* nombre)>;

// For a request to `direccion`: the lower-case form of each variable before
// the upper-case one, an empty value counting as unset. The scheme's own
// variable (https_proxy / HTTPS_PROXY, http_proxy / HTTP_PROXY) before
// all_proxy / ALL_PROXY; no_proxy / NO_PROXY for the bypass list.
[[nodiscard]] ProxyEntorno proxy_del_entorno(std::string_view direccion,
                                             const LeerVariable& leer = variable_de_entorno);

// `texto` with the user name and password taken out of every address in it
// ("http://ana:clave@proxy:3128" -> "http://proxy:3128").
[[nodiscard]] std::string sin_credenciales(std::string_view texto);

struct OpcionesClienteHttp {
  std::chrono::milliseconds tiempo_total{30000};
  // The portal's home page is some hundreds of kilobytes; ten times that is
  // still far below what the tree of a page may cost in memory.
  std::size_t limite_cuerpo = std::size_t{4} << 20;
  long max_redirecciones = 10;
  bool permitir_http = false;
  bool proxy_del_entorno = true;
  // A PEM file of the roots trusted in place of the system's (a test's own
  // authority); empty: the system's trust store.
  std::string raices;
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
  struct Reserva;  // the idle handles, which keep their connections, and the fetched issuers
  struct Transferencia;

  [[nodiscard]] std::expected<RespuestaHttp, ErrorHttp> pedir(std::string_view direccion) const;
  [[nodiscard]] std::expected<RespuestaHttp, ErrorHttp> transferir(
      const Transferencia& transferencia) const;

  ClienteHttp(OpcionesClienteHttp opciones, std::shared_ptr<Reserva> reserva)
      : opciones_(opciones), reserva_(std::move(reserva)) {}

  OpcionesClienteHttp opciones_;
  std::shared_ptr<Reserva> reserva_;
};

// The status error of an answer from 400 to 599 ("HTTP status client error
// (404) for url (...)"); none for any other status.
[[nodiscard]] std::optional<ErrorHttp> error_de_estado(const RespuestaHttp& respuesta);

// message: the error's text, then " | " and the text of each cause in order;
// diagnosis: "Fallo de red o transporte HTTP durante la operacion solicitada".
[[nodiscard]] UIError error_de_red(const ErrorHttp& error);

}  // namespace velmora
