/*
 * Joins the portal reading to the rate service: the value read is handed to `tomar_tasa_bcv`, the
 * only step here that can change the current rate.
 */
#include "tasa_bcv/portal_consulta.hpp"

#include "tasa_bcv/cambio_tasa.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_bcv/portal_bcv.hpp"

namespace velmora {

std::expected<TasaInfo, UIError> consultar_bcv(ServicioTasa& servicio, bool forzar) {
  return consultar_bcv_en(kDireccionPortalBcv, servicio, forzar);
}

std::expected<TasaInfo, UIError> consultar_bcv_en(std::string_view direccion,
                                                  ServicioTasa& servicio, bool forzar) {
  const auto& cliente = servicio.cliente_http();
  // A service can exist without a client, so this is checked before the dereference below and
  // reported in the same form as a failed request.
  if (!cliente) {
    return std::unexpected(
        error_de_red(ErrorHttp{"builder error: the rate service has no HTTP client", {}}));
  }
  auto valor = leer_tasa_portal(*cliente, direccion);
  if (!valor) return std::unexpected(std::move(valor.error()));
  return tomar_tasa_bcv(servicio, *valor, forzar);
}

}  // namespace velmora
