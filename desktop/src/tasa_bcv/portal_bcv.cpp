/*
 * Turns one page fetch into a checked dollar rate, returning at the first step that fails:
 * transport, status, extraction, then range.
 */
#include "tasa_bcv/portal_bcv.hpp"

#include <fmt/format.h>

#include "servicios/comun/montos.hpp"
#include "tasa_bcv/portal_extraccion.hpp"
#include "tasa_bcv/portal_texto.hpp"

namespace velmora {

std::expected<Decimal, UIError> leer_tasa_portal(const ClienteHttp& cliente,
                                                 std::string_view direccion) {
  auto respuesta = cliente.get(direccion);
  if (!respuesta) return std::unexpected(error_de_red(respuesta.error()));
  // `get` also succeeds for an answer with an error status, so the status is checked before the
  // body is searched.
  if (auto estado = error_de_estado(*respuesta)) return std::unexpected(error_de_red(*estado));

  auto valor = extraer_valor_usd(utf8_con_reemplazo(respuesta->cuerpo));
  if (!valor) {
    return std::unexpected(UIError(
        "BCV sin valor USD legible",
        "La estructura del portal BCV no expuso el recuadro USD; se conserva la ultima tasa "
        "cacheada"));
  }
  // Built once and shared by concurrent calls, since a local static is initialised thread-safely.
  // The limit itself passes: 1000000.00 is accepted, 2000000.00 refused.
  static const Decimal kMaximo = Decimal::desde_entero(kTasaMaxima);
  if (valor->signo() <= 0 || *valor > kMaximo) {
    return std::unexpected(
        UIError(fmt::format("tasa BCV fuera de rango: {}", valor->texto()),
                "El portal devolvio un valor improbable; se conserva la tasa vigente"));
  }
  return *valor;
}

}  // namespace velmora
