#include "comandos/tasa.hpp"

#include <utility>
#include <vector>

#include "db/base_datos.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/negocio/historico_tasas.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/comun/respuestas.hpp"
#include "tasa_bcv/cambio_tasa.hpp"

namespace velmora {

namespace {

// Steps 1 to 3: the text read as a rate above zero. A rate beyond the
// amounts' bound says so, and one above the most a fetched rate may be
// (kTasaMaxima) is refused as that one is: typed by hand it is as
// implausible.
std::expected<Decimal, UIError> leer_tasa_manual(const std::string& texto) {
  auto valor = decimal_de(texto);
  if (!valor) {
    const bool grande = valor.error().diagnosis == kDiagnosticoMontoMaximo;
    return std::unexpected(
        UIError("tasa invalida", grande ? kDiagnosticoMontoMaximo : "Formato decimal invalido"));
  }
  if (valor->signo() <= 0) {
    return std::unexpected(UIError("tasa inválida", "La tasa debe ser mayor a cero"));
  }
  VELMORA_PROBAR(exigir_limite(*valor, texto, kLimiteTasaManual));
  return *valor;
}

// The answer reports the change against the rate in force; a value whose
// change cannot be computed (1e-27 followed by 36, or 7e28 after 1) is
// refused before anything is written rather than set and answered without it.
std::expected<void, UIError> exigir_variacion_calculable(const ServicioTasa& servicio,
                                                         const Decimal& valor) {
  const std::optional<TasaActual> vigente = servicio.tasa_vigente();
  if (!vigente || vigente->valor.es_cero()) return {};
  auto pct = variacion_porcentual(valor, vigente->valor);
  if (!pct) return std::unexpected(error_de_calculo(pct.error()));
  return {};
}

std::expected<TasaInfo, UIError> fijar(ServicioTasa& servicio, const std::string& texto) {
  VELMORA_LEER(valor, leer_tasa_manual(texto));
  VELMORA_PROBAR(exigir_variacion_calculable(servicio, valor));
  return tomar_tasa_manual(servicio, valor);
}

std::expected<std::vector<EventoTasaBcv>, UIError> leer_eventos(AppState& estado) {
  BaseDatos::Acceso acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_eventos_tasa(kLimiteHistoricoTasas));
}

std::expected<std::vector<RegistroHistoricoTasa>, UIError> historico(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(eventos, leer_eventos(estado));
  return registros_historico_tasas(eventos);
}

}  // namespace

Respuesta forzar_actualizacion_tasa(ServicioTasa& servicio, const ConsultaBcv& consultar) {
  return responder_tasa_info(convertir_resultado(refrescar_tasa(servicio, consultar)));
}

Respuesta volver_a_bcv(ServicioTasa& servicio, const ConsultaBcv& consultar) {
  return responder_tasa_info(convertir_resultado(consultar(servicio, true)));
}

namespace comandos {

Respuesta obtener_tasa_bcv(AppState& estado) {
  return responder_tasa_info(info_tasa(*estado.servicio_tasa));
}

Respuesta fijar_tasa_manual(AppState& estado, std::string tasa) {
  return responder_tasa_info(convertir_resultado(fijar(*estado.servicio_tasa, tasa)));
}

Respuesta listar_historico_tasas(AppState& estado) {
  return responder_lista(convertir_resultado(historico(estado)), escribir_registro_historico_tasa);
}

Respuesta forzar_actualizacion_tasa(const Contexto& contexto) {
  return velmora::forzar_actualizacion_tasa(*contexto.estado->servicio_tasa, contexto.consulta_tasa());
}

Respuesta volver_a_bcv(const Contexto& contexto) {
  return velmora::volver_a_bcv(*contexto.estado->servicio_tasa, contexto.consulta_tasa());
}

}  // namespace comandos

}  // namespace velmora
