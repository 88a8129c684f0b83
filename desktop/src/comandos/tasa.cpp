#include "comandos/tasa.hpp"

#include "servicios/respuestas.hpp"

namespace velmora {

Respuesta forzar_actualizacion_tasa(ServicioTasa& servicio, const ConsultaBcv& consultar) {
  return responder_tasa_info(convertir_resultado_tasa(refrescar_tasa(servicio, consultar)));
}

Respuesta volver_a_bcv(ServicioTasa& servicio, const ConsultaBcv& consultar) {
  return responder_tasa_info(convertir_resultado_tasa(consultar(servicio, true)));
}

namespace comandos {

Respuesta forzar_actualizacion_tasa(const Contexto& contexto) {
  return velmora::forzar_actualizacion_tasa(*contexto.estado->servicio_tasa, contexto.consulta_tasa());
}

Respuesta volver_a_bcv(const Contexto& contexto) {
  return velmora::volver_a_bcv(*contexto.estado->servicio_tasa, contexto.consulta_tasa());
}

}  // namespace comandos

}  // namespace velmora
