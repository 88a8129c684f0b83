/*
 * Drives the fetch of the dollar rate end to end: a test server hands out prepared portal pages,
 * `consultar_bcv_en` reads them into a `ServicioTasa`, and the checks look at the returned result
 * and, in places, at the rate the service holds afterwards. The replies are listed in the order of
 * the calls that use them up, so adding or dropping a call shifts the page that later calls get.
 * The last test needs no server, because its service has no HTTP client.
 */
#include "tasa_bcv/portal_consulta.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cliente_local_prueba.hpp"
#include "decimal_prueba.hpp"
#include "servidor_http_prueba.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_prueba.hpp"

namespace velmora {
namespace {

using prueba::ServidorHttpPrueba;

using prueba::D;
using prueba::tasa;

// One rate box with a USD span and a strong, the two things `extraer_valor_usd` looks for. `monto`
// goes in as written, with the portal's decimal comma: "40,00" is read as 40.00.
std::string pagina_usd(const std::string& monto) {
  return "<html><body><div class=recuadrotsmc><span>USD</span><strong>" + monto +
         "</strong></div></body></html>";
}

// A rate service whose client speaks plain http to a test server; no store
// and no cache file, so only the rate in memory changes.
std::unique_ptr<ServicioTasa> servicio_con(std::optional<TasaActual> inicial) {
  return std::make_unique<ServicioTasa>("", std::make_shared<ClienteHttp>(prueba::cliente_local()),
                                        nullptr, std::move(inicial));
}

TEST(ConsultarBcvConcurrent, TheFetchedRateBecomesCurrent) {
  ServidorHttpPrueba servidor({ServidorHttpPrueba::respuesta("200 OK", pagina_usd("40,00"))});
  auto servicio = servicio_con(tasa("BCV", "32"));
  auto info = consultar_bcv_en(servidor.direccion(), *servicio, false);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->valor.texto(), "40.00");
  EXPECT_EQ(info->fuente, "BCV");
  ASSERT_TRUE(info->fluctuacion_pct.has_value());
  // The rate goes from 32 to 40: a rise of 8, and 8 / 32 is 25 percent.
  EXPECT_EQ(*info->fluctuacion_pct, D("25"));
  EXPECT_EQ(info_tasa(*servicio).valor.texto(), "40.00");
}

TEST(ConsultarBcvConcurrent, AManualRateStaysUnlessForced) {
  ServidorHttpPrueba servidor({ServidorHttpPrueba::respuesta("200 OK", pagina_usd("40")),
                               ServidorHttpPrueba::respuesta("200 OK", pagina_usd("41"))});
  auto servicio = servicio_con(tasa("MANUAL", "38"));
  auto sin_forzar = consultar_bcv_en(servidor.direccion(), *servicio, false);
  ASSERT_TRUE(sin_forzar.has_value()) << sin_forzar.error();
  EXPECT_EQ(sin_forzar->valor.texto(), "38");
  EXPECT_EQ(sin_forzar->fuente, "MANUAL");

  // Getting 41 here, and not 40, means that the unforced call used up the first page: it fetched,
  // yet kept the manual rate.
  auto forzada = consultar_bcv_en(servidor.direccion(), *servicio, true);
  ASSERT_TRUE(forzada.has_value()) << forzada.error();
  EXPECT_EQ(forzada->valor.texto(), "41");
  EXPECT_EQ(forzada->fuente, "BCV");
}

TEST(ConsultarBcvConcurrent, AFailedFetchLeavesTheRate) {
  // The 503 carries a legible 40, so the status alone must fail the fetch. The second page arrives
  // well, but its zero counts as no value, hence the different error.
  ServidorHttpPrueba servidor(
      {ServidorHttpPrueba::respuesta("503 Service Unavailable", pagina_usd("40")),
       ServidorHttpPrueba::respuesta("200 OK", pagina_usd("0,00"))});
  auto servicio = servicio_con(tasa("BCV", "36.5"));
  auto caido = consultar_bcv_en(servidor.direccion(), *servicio, true);
  ASSERT_FALSE(caido.has_value());
  EXPECT_EQ(caido.error().diagnosis,
            "Fallo de red o transporte HTTP durante la operacion solicitada");
  auto en_cero = consultar_bcv_en(servidor.direccion(), *servicio, true);
  ASSERT_FALSE(en_cero.has_value());
  EXPECT_EQ(en_cero.error().message, "BCV sin valor USD legible");
  EXPECT_EQ(info_tasa(*servicio).valor.texto(), "36.5");
}

TEST(ConsultarBcv, AServiceWithoutClientAnswersANetworkError) {
  ServicioTasa servicio(tasa("BCV", "36.5"));
  auto info = consultar_bcv(servicio, false);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(),
            UIError("builder error: the rate service has no HTTP client",
                    "Fallo de red o transporte HTTP durante la operacion solicitada"));
}

}  // namespace
}  // namespace velmora
