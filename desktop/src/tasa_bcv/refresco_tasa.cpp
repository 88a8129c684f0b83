#include "tasa_bcv/refresco_tasa.hpp"

#include <thread>
#include <utility>

#include "tasa_bcv/tarea_desacoplada.hpp"

namespace velmora {

std::expected<TasaInfo, UIError> refrescar_tasa(ServicioTasa& servicio,
                                                const ConsultaBcv& consultar) {
  if (servicio.tasa_manual_en_vigor()) return info_tasa(servicio);
  return consultar(servicio, false);
}

bool dormir_hilo(std::chrono::seconds pausa) {
  std::this_thread::sleep_for(pausa);
  return true;
}

void bucle_refresco_tasa(std::shared_ptr<ServicioTasa> servicio, const ConsultaBcv& consultar,
                         const EsperaRefresco& esperar) {
  do {
    (void)refrescar_tasa(*servicio, consultar);
  } while (esperar(kPausaRefrescoTasa));
}

void iniciar_refresco_tasa(std::shared_ptr<ServicioTasa> servicio, ConsultaBcv consultar,
                           EsperaRefresco esperar) {
  lanzar_tarea_desacoplada([servicio = std::move(servicio), consultar = std::move(consultar),
                            esperar = std::move(esperar)]() mutable {
    bucle_refresco_tasa(servicio, consultar, esperar);
  });
}

}  // namespace velmora
