// libFuzzer target over the reading of the central bank's portal page: any
// bytes, decoded as the fetch decodes them, give a value or none, never a
// crash, and a value is always above zero. The amount reader is given the raw
// text as well. The fuzzer's own time-out catches a page whose reading does
// not stay linear in its length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models/fallo_interno.hpp"
#include "tasa_bcv/portal_extraccion.hpp"
#include "tasa_bcv/portal_monto.hpp"
#include "tasa_bcv/portal_texto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view bytes(reinterpret_cast<const char*>(datos), largo);
  const std::string texto = velmora::utf8_con_reemplazo(bytes);

  auto valor = velmora::extraer_valor_usd(texto);
  if (valor && valor->signo() <= 0) velmora::fallo_interno("fuzz: valor no positivo");

  if (auto monto = velmora::leer_monto_portal(texto); monto && monto->signo() <= 0) {
    velmora::fallo_interno("fuzz: monto no positivo");
  }
  return 0;
}
