/*
 * Reads the rate over real HTTP from a local server that plays scripted answers, so client, status
 * check, text decoding, extraction and range check are tested together. Each test scripts one or
 * more answers and compares the decimal text or the exact error.
 */
#include "tasa_bcv/portal_bcv.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cliente_local_prueba.hpp"
#include "servidor_http_prueba.hpp"

namespace velmora {
namespace {

using prueba::ServidorHttpPrueba;

const char* const kRed = "Fallo de red o transporte HTTP durante la operacion solicitada";

std::string pagina_usd(const std::string& monto) {
  return "<!DOCTYPE html><html><body><div class=\"recuadrotsmc\"><span> USD </span><strong> " +
         monto + " </strong></div></body></html>";
}

// Every call starts its own server, which ends with the call. The address is copied out before the
// request because the network error quotes it and a test can't know it beforehand.
std::expected<Decimal, UIError> leer(const std::vector<std::string>& guion,
                                     std::string* direccion = nullptr) {
  ServidorHttpPrueba servidor(guion);
  if (direccion != nullptr) *direccion = servidor.direccion();
  return leer_tasa_portal(prueba::cliente_local(), servidor.direccion());
}

TEST(LeerTasaPortalConcurrent, ReadsTheDollarValueOfThePage) {
  auto v = leer({ServidorHttpPrueba::respuesta("200 OK", pagina_usd("36,508"),
                                               "Content-Type: text/html; charset=utf-8\r\n")});
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->texto(), "36.508");
}

// The amount's literal is split after \xA0 because a hex escape takes in every hex digit that
// follows, so the 3 and 6 would otherwise become part of it.
TEST(LeerTasaPortalConcurrent, ReadsAPageInAnotherCharacterSet) {
  // Latin-1 letters are not UTF-8: they become U+FFFD and the rest is read.
  auto v = leer({ServidorHttpPrueba::respuesta(
      "200 OK",
      "<p>Tipo de cambio de referencia \xE9xito</p>" + pagina_usd("Bs.\xA0"
                                                                  "36,5"),
      "Content-Type: text/html; charset=iso-8859-1\r\n")});
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->texto(), "36.5");
}

// The two answers are served in order: the first sends the client to a relative path, and the
// second holds the page whose 40,1 is read.
TEST(LeerTasaPortalConcurrent, ParsesThePageARedirectLeadsTo) {
  auto v = leer({ServidorHttpPrueba::respuesta("301 Moved Permanently", "", "Location: /es\r\n"),
                 ServidorHttpPrueba::respuesta("200 OK", pagina_usd("40,1"))});
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->texto(), "40.1");
}

TEST(LeerTasaPortalConcurrent, AnErrorStatusIsANetworkError) {
  std::string direccion;
  // The body holds a readable 36,5, so the refusal can only come from the status.
  auto v = leer({ServidorHttpPrueba::respuesta("404 Not Found", pagina_usd("36,5"))}, &direccion);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), UIError("HTTP status client error (404) for url (" + direccion + ")", kRed));
}

TEST(LeerTasaPortalConcurrent, APageWithoutAUsdValueIsRefused) {
  const UIError sin_valor(
      "BCV sin valor USD legible",
      "La estructura del portal BCV no expuso el recuadro USD; se conserva la ultima tasa "
      "cacheada");
  // Three ways to the same error: a page without the USD box, a box whose text is not a valid
  // amount, and a 204, which passes the status check but has no body to search.
  for (const std::string& respuesta :
       {ServidorHttpPrueba::respuesta("200 OK", "<html><body><p>Mantenimiento</p></body></html>"),
        ServidorHttpPrueba::respuesta("200 OK", pagina_usd("1.2.3")),
        ServidorHttpPrueba::respuesta("204 No Content", "")}) {
    auto v = leer({respuesta});
    ASSERT_FALSE(v.has_value()) << v->texto();
    EXPECT_EQ(v.error(), sin_valor);
  }
}

TEST(LeerTasaPortalConcurrent, AnImprobableValueIsRefused) {
  auto v = leer({ServidorHttpPrueba::respuesta("200 OK", pagina_usd("2.000.000,00"))});
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), UIError("tasa BCV fuera de rango: 2000000.00",
                               "El portal devolvio un valor improbable; se conserva la tasa "
                               "vigente"));
  // Points group thousands and the comma marks decimals, so this reads as 1000000.00, exactly the
  // limit, which is still accepted. The trailing zeros are kept in the text.
  auto limite = leer({ServidorHttpPrueba::respuesta("200 OK", pagina_usd("1.000.000,00"))});
  ASSERT_TRUE(limite.has_value()) << limite.error();
  EXPECT_EQ(limite->texto(), "1000000.00");
}

}  // namespace
}  // namespace velmora
