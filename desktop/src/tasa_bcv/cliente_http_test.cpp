#include "tasa_bcv/cliente_http.hpp"

#include <gtest/gtest.h>

#include <string>

#include "servidor_http_prueba.hpp"

namespace velmora {
namespace {

using prueba::ServidorHttpPrueba;

// Plain http to the test server, never through a proxy of the environment.
ClienteHttp cliente_local(OpcionesClienteHttp opciones = {}) {
  opciones.permitir_http = true;
  opciones.proxy_del_entorno = false;
  auto cliente = ClienteHttp::construir(opciones);
  if (!cliente) std::abort();
  return *cliente;
}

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

}  // namespace
}  // namespace velmora
