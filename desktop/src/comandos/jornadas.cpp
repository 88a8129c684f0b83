/*
 * Answers the page's shift commands in two layers. The helpers in the unnamed namespace pass the
 * set-up guard, read the rate where one is needed and call the store-level function; the functions
 * below them convert that result, error included, and write it as JSON. The open shift, the
 * history and the rate all live in `AppState`, so nothing is kept here between calls.
 */
#include "comandos/jornadas.hpp"

#include <expected>
#include <optional>
#include <utility>

#include "models/jornada.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/comun/respuestas.hpp"
#include "servicios/negocio/jornadas.hpp"
#include "tasa_bcv/tasa_vigente.hpp"

namespace velmora::comandos {
namespace {

Resultado<std::optional<Jornada>> actual(AppState& estado) {
  // Comes first in each helper, so an uninitialized business is refused before the rate or the
  // shifts are looked at.
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return velmora::obtener_jornada_actual(*estado.base_datos);
}

Resultado<std::vector<Jornada>> listar(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return velmora::listar_historico_jornadas(*estado.base_datos);
}

// The rate the shift starts at: 0 when none is known.
Resultado<Jornada> abrir(AppState& estado, std::string operador,
                         std::vector<std::string> operadores) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // Read without demanding a current rate, unlike the close: a missing one becomes 0 and does not
  // stop the opening.
  const Decimal tasa = info_tasa(*estado.servicio_tasa).valor;
  return velmora::abrir_jornada(*estado.base_datos, std::move(operador), std::move(operadores),
                                tasa);
}

Resultado<Jornada> asignar(AppState& estado, std::vector<std::string> operadores) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // The `velmora::` qualifier names the store-level function; `velmora::comandos` declares a
  // command of the same name.
  return velmora::asignar_operadores_turno(*estado.base_datos, std::move(operadores));
}

Resultado<Jornada> relevar(AppState& estado, std::string operador) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return velmora::relevar_operador_jornada(*estado.base_datos, std::move(operador));
}

// The shift closes at a current rate above zero, which must exist.
Resultado<Jornada> cerrar(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // A missing rate ends the call here, so it is reported ahead of open accounts or a missing
  // shift.
  VELMORA_LEER(tasa, exigir_tasa_vigente(*estado.servicio_tasa));
  return velmora::cerrar_jornada(*estado.base_datos, tasa);
}

Respuesta responder_jornada_opcional(Resultado<std::optional<Jornada>> r) {
  // An empty optional is a success and not an error: with no open shift the page gets a resolved
  // `null`.
  return responder(convertir_resultado(std::move(r)),
                   [](EscritorJson& e, const std::optional<Jornada>& j) {
                     if (j) {
                       escribir_jornada(e, *j);
                     } else {
                       e.nulo();
                     }
                   });
}

}  // namespace

Respuesta obtener_jornada_actual(AppState& estado) {
  return responder_jornada_opcional(actual(estado));
}

Respuesta listar_historico_jornadas(AppState& estado) {
  return responder_lista(convertir_resultado(listar(estado)), escribir_jornada);
}

Respuesta abrir_jornada(AppState& estado, std::string operador,
                        std::optional<std::vector<std::string>> operadores) {
  // An absent or null list becomes an empty one. The shift then opens with no active operators,
  // and `operador` is not added to the list here.
  return responder_jornada(convertir_resultado(
      abrir(estado, std::move(operador), std::move(operadores).value_or(std::vector<std::string>{}))));
}

Respuesta asignar_operadores_turno(AppState& estado, std::vector<std::string> operadores) {
  return responder_jornada(convertir_resultado(asignar(estado, std::move(operadores))));
}

Respuesta relevar_operador_jornada(AppState& estado, std::string operador) {
  return responder_jornada(convertir_resultado(relevar(estado, std::move(operador))));
}

Respuesta cerrar_jornada(AppState& estado) {
  return responder_jornada(convertir_resultado(cerrar(estado)));
}

}  // namespace velmora::comandos
