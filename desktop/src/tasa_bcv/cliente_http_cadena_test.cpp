// The HTTP client completing a chain the server sent short, over a portal and
// an issuer's address on 127.0.0.1 with an authority made here, trusted in
// place of the system's roots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivos_prueba.hpp"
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

  ClienteHttp cliente() const {
    OpcionesClienteHttp opciones;
    opciones.permitir_http = true;  // the loopback issuer's address
    opciones.proxy_del_entorno = false;
    opciones.raices = raices;
    auto c = ClienteHttp::construir(opciones);
    if (!c) std::abort();
    return *c;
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

}  // namespace
}  // namespace velmora
