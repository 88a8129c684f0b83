// The HTTP client completing a chain the server sent short, over a portal and
// an issuer's address on 127.0.0.1 with an authority made here, trusted in
// place of the system's roots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archivos_prueba.hpp"
#include "cliente_local_prueba.hpp"
#include "models/reloj.hpp"
#include "servidor_http_prueba.hpp"
#include "servidor_https_prueba.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_bcv/portal_bcv.hpp"

namespace velmora {
namespace {

using prueba::CertPrueba;
using prueba::ClavePrueba;
using prueba::DatosCertificado;
using prueba::ServidorHttpPrueba;
using prueba::ServidorHttpsPrueba;

const std::string kPagina = ServidorHttpPrueba::respuesta(
    "200 OK",
    "<html><body><div class=\"recuadrotsmc\"><span> USD </span><strong> 36,50 </strong></div>"
    "</body></html>");
const char* const kSinEmisor = "unable to get local issuer certificate";

// An authority the client trusts, an intermediate it issued, and what else a
// case needs: another authority, which the client does not trust, and its
// intermediate.
struct Autoridades {
  ClavePrueba clave_raiz = prueba::clave_prueba();
  CertPrueba raiz = prueba::certificado_prueba(DatosCertificado::de_autoridad("Raiz de prueba"), clave_raiz.get(),
                                               nullptr, clave_raiz.get());
  ClavePrueba clave_intermedia = prueba::clave_prueba();
  CertPrueba intermedia =
      prueba::certificado_prueba(DatosCertificado::de_autoridad("Intermedia de prueba"), clave_intermedia.get(),
                                 raiz.get(), clave_raiz.get());
  ClavePrueba clave_ajena = prueba::clave_prueba();
  CertPrueba ajena = prueba::certificado_prueba(DatosCertificado::de_autoridad("Raiz ajena"), clave_ajena.get(),
                                                nullptr, clave_ajena.get());
  // The trusted root's name, another key: an impostor of the root.
  CertPrueba impostora = prueba::certificado_prueba(DatosCertificado::de_autoridad("Raiz de prueba"), clave_ajena.get(),
                                                    nullptr, clave_ajena.get());
  prueba::CarpetaTemporal carpeta;
  std::string raices = (carpeta.ruta() / "raices.pem").native();

  Autoridades() { prueba::escribir_archivo(raices, prueba::pem_de(raiz.get())); }

  // Plain http as well: the issuer's address is on the loopback.
  ClienteHttp cliente() const {
    OpcionesClienteHttp opciones;
    opciones.raices = raices;
    return prueba::cliente_local(opciones);
  }
};

std::string mensaje(const std::expected<Decimal, UIError>& r) {
  return r ? "36.50 read" : r.error().message;
}

TEST(CadenaTls, ALeafSentAloneIsCompletedFromItsIssuersAddress) {
  Autoridades a;
  struct Caso {
    const char* nombre;
    std::string servido;  // what the issuer's address answers
  };
  const Caso casos[] = {
      {"DER", ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(a.intermedia.get()))},
      {"PEM", ServidorHttpPrueba::respuesta("200 OK", prueba::pem_de(a.intermedia.get()))},
  };
  for (const Caso& c : casos) {
    ServidorHttpPrueba emisor({c.servido});
    ClavePrueba clave = prueba::clave_prueba();
    const DatosCertificado datos =
        DatosCertificado::de_servidor("IP:127.0.0.1", emisor.direccion("/intermedia.crt"));
    CertPrueba hoja =
        prueba::certificado_prueba(datos, clave.get(), a.intermedia.get(), a.clave_intermedia.get());
    ServidorHttpsPrueba portal({hoja.get()}, clave.get(), kPagina);
    const ClienteHttp cliente = a.cliente();

    auto leida = leer_tasa_portal(cliente, portal.direccion());
    ASSERT_TRUE(leida.has_value()) << c.nombre << ": " << mensaje(leida);
    EXPECT_EQ(leida->texto(), "36.50") << c.nombre;
    ASSERT_EQ(emisor.peticiones().size(), 1u) << c.nombre;
    EXPECT_TRUE(emisor.peticiones()[0].starts_with("GET /intermedia.crt HTTP/1.1\r\n"))
        << emisor.peticiones()[0];

    // The issuer is kept: a later request, and one of a copy of the client,
    // fetch nothing more.
    const ClienteHttp copia = cliente;
    EXPECT_TRUE(leer_tasa_portal(cliente, portal.direccion()).has_value()) << c.nombre;
    EXPECT_TRUE(leer_tasa_portal(copia, portal.direccion()).has_value()) << c.nombre;
    EXPECT_EQ(emisor.peticiones().size(), 1u) << c.nombre;
    EXPECT_EQ(portal.atendidas(), 3u) << c.nombre;
  }
}

TEST(CadenaTls, AWholeChainNeedsNoFetch) {
  Autoridades a;
  ServidorHttpPrueba emisor({});
  ClavePrueba clave = prueba::clave_prueba();
  CertPrueba hoja = prueba::certificado_prueba(
      DatosCertificado::de_servidor("IP:127.0.0.1", emisor.direccion("/intermedia.crt")), clave.get(),
      a.intermedia.get(), a.clave_intermedia.get());
  ServidorHttpsPrueba portal({hoja.get(), a.intermedia.get()}, clave.get(), kPagina);
  auto leida = leer_tasa_portal(a.cliente(), portal.direccion());
  ASSERT_TRUE(leida.has_value()) << mensaje(leida);
  EXPECT_TRUE(emisor.peticiones().empty());
}

TEST(CadenaTls, WithoutAReachableIssuerTheErrorIsTheMissingIssuer) {
  Autoridades a;
  std::string cerrada;
  {
    ServidorHttpPrueba servidor({});
    cerrada = servidor.direccion("/intermedia.crt");
  }
  ServidorHttpPrueba no_es_certificado({ServidorHttpPrueba::respuesta("200 OK", "<html>")});
  ServidorHttpPrueba no_encontrado({ServidorHttpPrueba::respuesta(
      "404 Not Found", prueba::der_de(a.intermedia.get()))});
  ServidorHttpPrueba otro_certificado(
      {ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(a.ajena.get()))});
  ServidorHttpPrueba grande({ServidorHttpPrueba::respuesta(
      "200 OK", prueba::pem_de(a.intermedia.get()) + std::string(kLimiteEmisor, '\n'))});
  // The right issuer, behind a redirect from the address the leaf names.
  ServidorHttpPrueba destino(
      {ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(a.intermedia.get()))});
  ServidorHttpPrueba redirige({ServidorHttpPrueba::respuesta(
      "302 Found", "", "Location: " + destino.direccion("/intermedia.crt") + "\r\n")});
  struct Caso {
    const char* nombre;
    std::string emisor_en;
  };
  const Caso casos[] = {
      {"no address", ""},
      {"closed port", cerrada},
      {"not a certificate", no_es_certificado.direccion("/i.crt")},
      {"an error status", no_encontrado.direccion("/i.crt")},
      {"another authority's certificate", otro_certificado.direccion("/i.crt")},
      {"above the size limit", grande.direccion("/i.crt")},
      {"not plain http", "https://127.0.0.1:1/i.crt"},
      {"a redirect", redirige.direccion("/i.crt")},
  };
  std::string sin_direccion;
  for (const Caso& c : casos) {
    ClavePrueba clave = prueba::clave_prueba();
    CertPrueba hoja =
        prueba::certificado_prueba(DatosCertificado::de_servidor("IP:127.0.0.1", c.emisor_en), clave.get(),
                                   a.intermedia.get(), a.clave_intermedia.get());
    ServidorHttpsPrueba portal({hoja.get()}, clave.get(), kPagina);
    auto leida = leer_tasa_portal(a.cliente(), portal.direccion());
    ASSERT_FALSE(leida.has_value()) << c.nombre;
    // The same error as a client that never completes a chain: the address
    // and the missing issuer.
    const std::string esperado = "error sending request for url (" + portal.direccion() +
                                 ") | SSL peer certificate or SSH remote key was not OK | "
                                 "SSL certificate problem: " +
                                 kSinEmisor;
    EXPECT_EQ(leida.error().message, esperado) << c.nombre;
    EXPECT_EQ(leida.error().diagnosis,
              "Fallo de red o transporte HTTP durante la operacion solicitada");
    EXPECT_EQ(portal.atendidas(), 0u) << c.nombre;
  }
  EXPECT_EQ(redirige.peticiones().size(), 1u);
  EXPECT_TRUE(destino.peticiones().empty()) << "the redirect was followed";
}

TEST(CadenaTls, ACompletedChainIsStillVerifiedWhole) {
  Autoridades a;
  // Intermediates that do not lead to the trusted root: one issued by an
  // authority the client does not trust (which, taken as a root, would have
  // passed), one signed with another key under the trusted root's name.
  ClavePrueba clave_intermedia_ajena = prueba::clave_prueba();
  CertPrueba de_ajena = prueba::certificado_prueba(
      DatosCertificado::de_autoridad("Intermedia de prueba"), clave_intermedia_ajena.get(), a.ajena.get(),
      a.clave_ajena.get());
  CertPrueba de_impostora = prueba::certificado_prueba(
      DatosCertificado::de_autoridad("Intermedia de prueba"), clave_intermedia_ajena.get(), a.impostora.get(),
      a.clave_ajena.get());
  struct Caso {
    const char* nombre;
    X509* intermedia;
    EVP_PKEY* clave_intermedia;
    DatosCertificado hoja;
    const char* error;  // the end of the message
  };
  const Caso casos[] = {
      {"a leaf for another name", a.intermedia.get(), a.clave_intermedia.get(),
       DatosCertificado::de_servidor("DNS:otro.invalid"),
       "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
      {"an expired leaf", a.intermedia.get(), a.clave_intermedia.get(),
       DatosCertificado::de_servidor("IP:127.0.0.1", "", -7200, -3600),
       "SSL certificate problem: certificate has expired"},
      {"a leaf not valid yet", a.intermedia.get(), a.clave_intermedia.get(),
       DatosCertificado::de_servidor("IP:127.0.0.1", "", 3600, 7200),
       "SSL certificate problem: certificate is not yet valid"},
      {"an intermediate of an untrusted authority", de_ajena.get(), clave_intermedia_ajena.get(),
       DatosCertificado::de_servidor("IP:127.0.0.1"),
       "SSL certificate problem: unable to get local issuer certificate"},
      {"an intermediate not signed by the root", de_impostora.get(), clave_intermedia_ajena.get(),
       DatosCertificado::de_servidor("IP:127.0.0.1"),
       "SSL certificate problem: certificate signature failure"},
  };
  for (const Caso& c : casos) {
    ServidorHttpPrueba emisor(
        {ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(c.intermedia))});
    DatosCertificado datos = c.hoja;
    datos.emisor_en = emisor.direccion("/intermedia.crt");
    ClavePrueba clave = prueba::clave_prueba();
    CertPrueba hoja =
        prueba::certificado_prueba(datos, clave.get(), c.intermedia, c.clave_intermedia);
    ServidorHttpsPrueba portal({hoja.get()}, clave.get(), kPagina);
    auto leida = leer_tasa_portal(a.cliente(), portal.direccion());
    ASSERT_FALSE(leida.has_value()) << c.nombre;
    EXPECT_TRUE(leida.error().message.ends_with(c.error)) << c.nombre << ": "
                                                          << leida.error().message;
    // The issuer was fetched: the refusal is the completed chain's.
    EXPECT_EQ(emisor.peticiones().size(), 1u) << c.nombre;
    EXPECT_EQ(portal.atendidas(), 0u) << c.nombre;
  }
}

// An issuer that served no chain is not kept: its address is fetched again
// once the wait is over, and a right certificate there is then taken, with no
// restart.
TEST(CadenaTls, AnIssuerThatFailsIsFetchedAgainAfterTheWait) {
  Autoridades a;
  ClavePrueba otra_clave = prueba::clave_prueba();
  DatosCertificado vencida = DatosCertificado::de_autoridad("Intermedia de prueba");
  vencida.desde_segundos = -7200;
  vencida.hasta_segundos = -3600;
  struct Caso {
    const char* nombre;
    CertPrueba primera;  // what the address serves first
    const char* error;
  };
  const Caso casos[] = {
      {"the issuer's name under another key",
       prueba::certificado_prueba(DatosCertificado::de_autoridad("Intermedia de prueba"),
                                  otra_clave.get(), a.raiz.get(), a.clave_raiz.get()),
       "SSL certificate problem: certificate signature failure"},
      {"the issuer expired",
       prueba::certificado_prueba(vencida, a.clave_intermedia.get(), a.raiz.get(),
                                  a.clave_raiz.get()),
       "SSL certificate problem: certificate has expired"},
  };
  for (const Caso& c : casos) {
    RelojFijo reloj(1'800'000'000);
    ServidorHttpPrueba emisor({ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(c.primera.get())),
                               ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(a.intermedia.get()))});
    ClavePrueba clave = prueba::clave_prueba();
    CertPrueba hoja = prueba::certificado_prueba(
        DatosCertificado::de_servidor("IP:127.0.0.1", emisor.direccion("/intermedia.crt")),
        clave.get(), a.intermedia.get(), a.clave_intermedia.get());
    ServidorHttpsPrueba portal({hoja.get()}, clave.get(), kPagina);
    const ClienteHttp cliente = a.cliente();

    auto primera = leer_tasa_portal(cliente, portal.direccion());
    ASSERT_FALSE(primera.has_value()) << c.nombre;
    EXPECT_TRUE(primera.error().message.ends_with(c.error)) << c.nombre << ": "
                                                            << primera.error().message;
    // Within the wait the address is not asked again: the chain lacks its issuer.
    reloj.fijar(1'800'000'009);
    auto en_la_espera = leer_tasa_portal(cliente, portal.direccion());
    ASSERT_FALSE(en_la_espera.has_value()) << c.nombre;
    EXPECT_TRUE(en_la_espera.error().message.ends_with(kSinEmisor))
        << c.nombre << ": " << en_la_espera.error().message;
    EXPECT_EQ(emisor.peticiones().size(), 1u) << c.nombre;

    reloj.fijar(1'800'000'010);
    auto despues = leer_tasa_portal(cliente, portal.direccion());
    ASSERT_TRUE(despues.has_value()) << c.nombre << ": " << mensaje(despues);
    EXPECT_EQ(despues->texto(), "36.50");
    EXPECT_EQ(emisor.peticiones().size(), 2u) << c.nombre;
    // Now kept: the next request fetches nothing.
    EXPECT_TRUE(leer_tasa_portal(cliente, portal.direccion()).has_value()) << c.nombre;
    EXPECT_EQ(emisor.peticiones().size(), 2u) << c.nombre;
    EXPECT_EQ(portal.atendidas(), 2u) << c.nombre;
  }
}

// The portal's leaf moves to a new intermediate under the same name and
// address: the kept one no longer verifies it, is dropped, and the same
// request fetches the new one.
TEST(CadenaTls, AKeptIssuerThatNoLongerVerifiesIsReplaced) {
  Autoridades a;
  RelojFijo reloj(1'800'000'000);
  ClavePrueba clave_renovada = prueba::clave_prueba();
  CertPrueba renovada =
      prueba::certificado_prueba(DatosCertificado::de_autoridad("Intermedia de prueba"),
                                 clave_renovada.get(), a.raiz.get(), a.clave_raiz.get());
  ServidorHttpPrueba emisor(
      {ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(a.intermedia.get())),
       ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(renovada.get()))});
  const DatosCertificado datos =
      DatosCertificado::de_servidor("IP:127.0.0.1", emisor.direccion("/intermedia.crt"));
  ClavePrueba clave = prueba::clave_prueba();
  CertPrueba antes = prueba::certificado_prueba(datos, clave.get(), a.intermedia.get(),
                                                a.clave_intermedia.get());
  CertPrueba ahora =
      prueba::certificado_prueba(datos, clave.get(), renovada.get(), clave_renovada.get());
  const ClienteHttp cliente = a.cliente();
  {
    ServidorHttpsPrueba portal({antes.get()}, clave.get(), kPagina);
    auto leida = leer_tasa_portal(cliente, portal.direccion());
    ASSERT_TRUE(leida.has_value()) << mensaje(leida);
  }
  ServidorHttpsPrueba portal({ahora.get()}, clave.get(), kPagina);
  auto leida = leer_tasa_portal(cliente, portal.direccion());
  ASSERT_TRUE(leida.has_value()) << mensaje(leida);
  EXPECT_EQ(emisor.peticiones().size(), 2u);
  EXPECT_TRUE(leer_tasa_portal(cliente, portal.direccion()).has_value());
  EXPECT_EQ(emisor.peticiones().size(), 2u);
}

constexpr const char* kHijoRenegociacion = "VELMORA_HIJO_RENEGOCIACION";

// Runs only as the child of the test below.
TEST(CadenaTlsHijo, AReusedConnectionVerifiesAgainWithTheRequestUsingIt) {
  if (std::getenv(kHijoRenegociacion) == nullptr) {
    GTEST_SKIP() << "only run as the renegotiation test's child";
  }
  Autoridades a;
  ServidorHttpPrueba emisor(
      {ServidorHttpPrueba::respuesta("200 OK", prueba::der_de(a.intermedia.get()))});
  ClavePrueba clave = prueba::clave_prueba();
  CertPrueba hoja = prueba::certificado_prueba(
      DatosCertificado::de_servidor("IP:127.0.0.1", emisor.direccion("/intermedia.crt")),
      clave.get(), a.intermedia.get(), a.clave_intermedia.get());
  // An answer that keeps the connection open for the next request.
  const std::string cuerpo =
      "<div class=\"recuadrotsmc\"><span>USD</span><strong>36,50</strong></div>";
  const std::string pagina =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
  ServidorHttpsPrueba portal({hoja.get()}, clave.get(), pagina, ServidorHttpsPrueba::kRenegociar);
  const ClienteHttp cliente = a.cliente();
  // The first request verifies its connection, the later ones each verify
  // that same connection again, from a frame of their own.
  for (int i = 0; i < 3; ++i) {
    auto leida = leer_tasa_portal(cliente, portal.direccion());
    ASSERT_TRUE(leida.has_value()) << i << ": " << mensaje(leida);
  }
  EXPECT_EQ(portal.conexiones(), 1u);
  EXPECT_EQ(portal.renegociadas(), 2u);
  EXPECT_EQ(emisor.peticiones().size(), 1u);
}

// The verification of a renegotiated connection must read the state of the
// request now using it, never that of the request that opened it, which is
// gone: the child runs with the address sanitizer's check of stack frames
// used after their return (ignored by a build without it).
TEST(CadenaTls, ARenegotiatedConnectionVerifiesAgainSafely) {
  std::vector<std::string> entorno;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view variable(*e);
    if (variable.starts_with("ASAN_OPTIONS=")) {
      asan = std::string(variable) + ":";
    } else {
      entorno.emplace_back(variable);
    }
  }
  entorno.push_back(asan + "detect_stack_use_after_return=1");
  entorno.push_back(std::string(kHijoRenegociacion) + "=1");
  std::vector<char*> envp;
  for (std::string& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").native();
  std::string filtro = "--gtest_filter=CadenaTlsHijo.*";
  char* argv[] = {exe.data(), filtro.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0)
      << "the child failed; its output is above";
}

}  // namespace
}  // namespace velmora
