#include "tasa_bcv/cliente_http.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cliente_local_prueba.hpp"
#include "servidor_http_prueba.hpp"

namespace velmora {
namespace {

using prueba::cliente_local;
using prueba::ServidorHttpPrueba;

std::string mensaje(const std::expected<RespuestaHttp, ErrorHttp>& r) {
  return r ? std::string("no error") : error_de_red(r.error()).message;
}

TEST(ErrorDeRed, JoinsTheCausesInOrder) {
  EXPECT_EQ(error_de_red(ErrorHttp{"error sending request for url (https://x/)",
                                   {"Timeout was reached", "Operation timed out"}}),
            UIError("error sending request for url (https://x/) | Timeout was reached | "
                    "Operation timed out",
                    "Fallo de red o transporte HTTP durante la operacion solicitada"));
  EXPECT_EQ(
      error_de_red(ErrorHttp{"HTTP status server error (503) for url (https://x/)", {}}).message,
      "HTTP status server error (503) for url (https://x/)");
}

TEST(ProxyDelEntorno, TheSchemesOwnVariableThenAllProxyLowerCaseFirst) {
  using Entorno = std::map<std::string, std::string>;
  struct Caso {
    const char* direccion;
    Entorno entorno;
    ProxyEntorno esperado;
  };
  const Caso casos[] = {
      {"https://www.bcv.org.ve/", {}, {"", ""}},
      {"https://www.bcv.org.ve/", {{"HTTPS_PROXY", "http://p:1"}}, {"http://p:1", ""}},
      {"https://x/", {{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:1"}}, {"http://a:1", ""}},
      {"https://x/", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://b:1"}}, {"http://b:1", ""}},
      // Upper-case HTTP_PROXY counts for http, which libcurl alone would not do.
      {"http://x/", {{"HTTP_PROXY", "http://h:1"}, {"HTTPS_PROXY", "http://s:1"}}, {"http://h:1", ""}},
      {"https://x/", {{"HTTP_PROXY", "http://h:1"}}, {"", ""}},
      {"HTTPS://x/", {{"ALL_PROXY", "socks5://t:1"}}, {"socks5://t:1", ""}},
      {"https://x/", {{"all_proxy", "http://l:1"}, {"ALL_PROXY", "http://u:1"}}, {"http://l:1", ""}},
      {"https://x/", {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "x,.y"}}, {"http://p:1", "x,.y"}},
      {"https://x/", {{"no_proxy", "*"}, {"NO_PROXY", "x"}}, {"", "*"}},
  };
  for (const Caso& c : casos) {
    auto leer = [&](const char* nombre) -> std::optional<std::string> {
      auto it = c.entorno.find(nombre);
      if (it == c.entorno.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(proxy_del_entorno(c.direccion, leer), c.esperado) << c.direccion;
  }
}

TEST(SinCredenciales, TakesUserAndPasswordOutOfEveryAddress) {
  const std::pair<const char*, const char*> casos[] = {
      {"error sending request for url (https://ana:clave@x.ve/a?b=c@d)",
       "error sending request for url (https://x.ve/a?b=c@d)"},
      {"proxy http://ana@p:3128 and https://u:p:w@q/ refused", "proxy http://p:3128 and https://q/ refused"},
      {"Failed to connect to p port 3128", "Failed to connect to p port 3128"},
      {"mail ana@x.ve, https://x.ve/", "mail ana@x.ve, https://x.ve/"},
      {"http://a%40b:c@h", "http://h"},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(sin_credenciales(texto), esperado) << texto;
}

TEST(ErrorDeEstado, OnlyFourHundredToFiveNinetyNine) {
  struct Caso {
    long estado;
    const char* texto;  // nullptr: no error
  };
  const Caso casos[] = {
      {200, nullptr},
      {204, nullptr},
      {304, nullptr},
      {399, nullptr},
      {400, "HTTP status client error (400) for url (https://x/)"},
      {404, "HTTP status client error (404) for url (https://x/)"},
      {500, "HTTP status server error (500) for url (https://x/)"},
      {599, "HTTP status server error (599) for url (https://x/)"},
      {600, nullptr},
  };
  for (const Caso& c : casos) {
    auto error = error_de_estado(RespuestaHttp{c.estado, "https://x/", ""});
    if (c.texto == nullptr) {
      EXPECT_FALSE(error.has_value()) << c.estado;
    } else {
      ASSERT_TRUE(error.has_value()) << c.estado;
      EXPECT_EQ(error->texto, c.texto);
    }
  }
}

TEST(ClienteHttpConcurrent, GetsTheWholeBodyWithOnlyTheDefaultHeaders) {
  ServidorHttpPrueba servidor({ServidorHttpPrueba::respuesta("200 OK", "<p>hola</p>")});
  auto r = cliente_local().get(servidor.direccion());
  ASSERT_TRUE(r.has_value()) << mensaje(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, "<p>hola</p>");
  EXPECT_EQ(r->direccion_final, servidor.direccion());
  const auto peticiones = servidor.peticiones();
  ASSERT_EQ(peticiones.size(), 1u);
  EXPECT_EQ(peticiones[0].rfind("GET / HTTP/1.1\r\n", 0), 0u) << peticiones[0];
  EXPECT_NE(peticiones[0].find("Accept: */*\r\n"), std::string::npos);
  EXPECT_EQ(peticiones[0].find("User-Agent"), std::string::npos);
}

TEST(ClienteHttpConcurrent, AnErrorStatusIsAnAnswer) {
  ServidorHttpPrueba servidor({ServidorHttpPrueba::respuesta("404 Not Found", "no")});
  auto r = cliente_local().get(servidor.direccion());
  ASSERT_TRUE(r.has_value()) << mensaje(r);
  EXPECT_EQ(r->estado, 404);
  ASSERT_TRUE(error_de_estado(*r).has_value());
}

TEST(ClienteHttpConcurrent, FollowsARedirectToAnotherPage) {
  ServidorHttpPrueba servidor(
      {ServidorHttpPrueba::respuesta("301 Moved Permanently", "", "Location: /inicio\r\n"),
       ServidorHttpPrueba::respuesta("200 OK", "nueva")});
  auto r = cliente_local().get(servidor.direccion());
  ASSERT_TRUE(r.has_value()) << mensaje(r);
  EXPECT_EQ(r->cuerpo, "nueva");
  EXPECT_EQ(r->direccion_final, servidor.direccion("/inicio"));
}

TEST(ClienteHttpConcurrent, NeverFollowsARedirectToAnotherScheme) {
  for (const char* destino :
       {"file:///etc/passwd", "ftp://127.0.0.1/tasa", "gopher://127.0.0.1/"}) {
    ServidorHttpPrueba servidor({ServidorHttpPrueba::respuesta(
        "302 Found", "", std::string("Location: ") + destino + "\r\n")});
    auto r = cliente_local().get(servidor.direccion());
    EXPECT_FALSE(r.has_value()) << destino;
  }
}

TEST(ClienteHttpConcurrent, TheProgramsClientSpeaksOnlyHttps) {
  ServidorHttpPrueba servidor({ServidorHttpPrueba::respuesta("200 OK", "hola")});
  OpcionesClienteHttp opciones;
  opciones.proxy_del_entorno = false;
  auto cliente = ClienteHttp::construir(opciones);
  ASSERT_TRUE(cliente.has_value());
  auto r = cliente->get(servidor.direccion());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().texto, "error sending request for url (" + servidor.direccion() + ")");
  EXPECT_TRUE(servidor.peticiones().empty());
}

TEST(ClienteHttpConcurrent, StopsAfterTooManyRedirects) {
  const std::string vuelta = ServidorHttpPrueba::respuesta("302 Found", "", "Location: /otra\r\n");
  ServidorHttpPrueba servidor({vuelta, vuelta, vuelta, vuelta});
  OpcionesClienteHttp opciones;
  opciones.max_redirecciones = 2;
  auto r = cliente_local(opciones).get(servidor.direccion());
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(servidor.peticiones().size(), 3u);
}

TEST(ClienteHttpConcurrent, GivesUpAtTheTotalTimeOut) {
  ServidorHttpPrueba servidor({std::string(ServidorHttpPrueba::kColgar)});
  OpcionesClienteHttp opciones;
  opciones.tiempo_total = std::chrono::milliseconds(200);
  auto r = cliente_local(opciones).get(servidor.direccion());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(
      mensaje(r).rfind(
          "error sending request for url (" + servidor.direccion() + ") | Timeout was reached", 0),
      0u)
      << mensaje(r);
}

TEST(ClienteHttpConcurrent, RefusesABodyAboveTheLimit) {
  OpcionesClienteHttp opciones;
  opciones.limite_cuerpo = 1000;
  const std::string limite(1000, 'a');
  const std::string excesivo(200000, 'a');
  struct Caso {
    const char* nombre;
    std::string respuesta;
    bool aceptada;
  };
  const Caso casos[] = {
      {"at the limit", ServidorHttpPrueba::respuesta("200 OK", limite), true},
      {"at the limit, length not announced",
       ServidorHttpPrueba::respuesta("200 OK", limite, "", true), true},
      {"announced above it", ServidorHttpPrueba::respuesta("200 OK", limite + "a"), false},
      {"delivered above it", ServidorHttpPrueba::respuesta("200 OK", excesivo, "", true), false},
  };
  for (const Caso& c : casos) {
    ServidorHttpPrueba servidor({c.respuesta});
    auto r = cliente_local(opciones).get(servidor.direccion());
    if (c.aceptada) {
      ASSERT_TRUE(r.has_value()) << c.nombre << ": " << mensaje(r);
      EXPECT_EQ(r->cuerpo, limite) << c.nombre;
    } else {
      ASSERT_FALSE(r.has_value()) << c.nombre;
      EXPECT_EQ(mensaje(r), "error decoding response body for url (" + servidor.direccion() +
                                ") | the body is larger than 1000 bytes")
          << c.nombre;
    }
  }
}

TEST(ClienteHttpConcurrent, AClosedPortIsATransportError) {
  std::string direccion;
  {
    ServidorHttpPrueba servidor({});
    direccion = servidor.direccion();
  }
  auto r = cliente_local().get(direccion);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().texto, "error sending request for url (" + direccion + ")");
  EXPECT_FALSE(r.error().causas.empty());
}

// Restores an environment variable as it was.
class VariableTemporal {
 public:
  VariableTemporal(const char* nombre, const std::string& valor) : nombre_(nombre) {
    if (const char* antes = std::getenv(nombre)) antes_ = antes;
    ::setenv(nombre, valor.c_str(), 1);
  }
  ~VariableTemporal() {
    if (antes_) {
      ::setenv(nombre_, antes_->c_str(), 1);
    } else {
      ::unsetenv(nombre_);
    }
  }

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

TEST(ClienteHttpConcurrent, GoesThroughTheUpperCaseHttpProxy) {
  ServidorHttpPrueba proxy({ServidorHttpPrueba::respuesta("200 OK", "por el proxy")});
  VariableTemporal sin_minuscula("http_proxy", "");
  VariableTemporal variable("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy.puerto()));
  OpcionesClienteHttp opciones;
  opciones.permitir_http = true;
  auto cliente = ClienteHttp::construir(opciones);
  ASSERT_TRUE(cliente.has_value());
  auto r = cliente->get("http://portal.invalid/inicio");
  ASSERT_TRUE(r.has_value()) << mensaje(r);
  EXPECT_EQ(r->cuerpo, "por el proxy");
  ASSERT_EQ(proxy.peticiones().size(), 1u);
  EXPECT_TRUE(proxy.peticiones()[0].starts_with("GET http://portal.invalid/inicio HTTP/1.1\r\n"))
      << proxy.peticiones()[0];
}

TEST(ClienteHttpConcurrent, ErrorTextsShowNoCredentials) {
  std::string direccion;
  {
    ServidorHttpPrueba servidor({});
    direccion = "http://ana:clave@127.0.0.1:" + std::to_string(servidor.puerto()) + "/";
  }
  auto r = cliente_local().get(direccion);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(mensaje(r).find("clave"), std::string::npos) << mensaje(r);
  EXPECT_EQ(mensaje(r).find("ana"), std::string::npos) << mensaje(r);
  EXPECT_TRUE(mensaje(r).starts_with("error sending request for url (http://127.0.0.1:")) << mensaje(r);
}

}  // namespace
}  // namespace velmora
