/*
 * Puts a manual-rate check in front of a supplied fetch and repeats the pair in a loop that ends
 * only when the wait answers false. The starter packs that loop and what it needs into one closure
 * for the launcher.
 */
#include "tasa_bcv/refresco_tasa.hpp"

#include <utility>

namespace velmora {

std::expected<TasaInfo, UIError> refrescar_tasa(ServicioTasa& servicio,
                                                const ConsultaBcv& consultar) {
  if (servicio.tasa_manual_en_vigor()) return info_tasa(servicio);
  return consultar(servicio, false);
}

void bucle_refresco_tasa(std::shared_ptr<ServicioTasa> servicio, const ConsultaBcv& consultar,
                         const EsperaRefresco& esperar) {
  do {
    (void)refrescar_tasa(*servicio, consultar);
  } while (esperar(kPausaRefrescoTasa));
}

void iniciar_refresco_tasa(std::shared_ptr<ServicioTasa> servicio, ConsultaBcv consultar,
                           EsperaRefresco esperar, const LanzarTarea& lanzar) {
  // The closure owns the service handle and both functions, so the references the loop takes to
  // them stay valid after this call has returned.
  lanzar([servicio = std::move(servicio), consultar = std::move(consultar),
          esperar = std::move(esperar)]() mutable {
    bucle_refresco_tasa(servicio, consultar, esperar);
  });
}

}  // namespace velmora
