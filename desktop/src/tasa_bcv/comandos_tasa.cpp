/*
 * Both commands go through one helper, which finds the state, runs the given operation on its rate
 * service and resolves the call with either the refusal or the converted result. The dispatcher
 * compares the command name first and moves the call into a detached task only on a match, so an
 * unmatched call stays whole for the caller.
 */
#include "tasa_bcv/comandos_tasa.hpp"

#include <utility>

#include "lib/extraer_estado.hpp"
#include "lib/respuestas.hpp"
#include "tasa_bcv/tarea_desacoplada.hpp"

namespace velmora {

namespace {

constexpr std::string_view kClaveEstado = "state";

// Looks the state up and answers what `obtener` gives for its rate service.
template <class Obtener>
void responder_comando(Invocacion& llamada, AppState* registrado, Obtener&& obtener) {
  auto estado = extraer_estado(registrado, kClaveEstado, llamada.comando);
  if (!estado) {
    llamada.resolver(Respuesta{false, std::move(estado.error().json)});
    return;
  }
  ServicioTasa& servicio = *estado->get().servicio_tasa;
  llamada.resolver(responder_tasa_info(convertir_resultado_tasa(obtener(servicio))));
}

}  // namespace

void forzar_actualizacion_tasa(Invocacion llamada, AppState* registrado,
                               const ConsultaBcv& consultar) {
  responder_comando(llamada, registrado,
                    [&](ServicioTasa& servicio) { return refrescar_tasa(servicio, consultar); });
}

void volver_a_bcv(Invocacion llamada, AppState* registrado, const ConsultaBcv& consultar) {
  responder_comando(llamada, registrado,
                    [&](ServicioTasa& servicio) { return consultar(servicio, true); });
}

bool lanzar_comando_tasa(Invocacion& llamada, AppState* registrado, ConsultaBcv consultar) {
  if (llamada.comando == kComandoForzarActualizacionTasa) {
    // The task owns the call and the fetch function, but `registrado` is a plain pointer, so the
    // state must outlive the task. The lambda is `mutable` because its body moves the captured
    // call out.
    lanzar_tarea_desacoplada(
        [llamada = std::move(llamada), registrado, consultar = std::move(consultar)]() mutable {
          forzar_actualizacion_tasa(std::move(llamada), registrado, consultar);
        });
    return true;
  }
  if (llamada.comando == kComandoVolverABcv) {
    lanzar_tarea_desacoplada(
        [llamada = std::move(llamada), registrado, consultar = std::move(consultar)]() mutable {
          volver_a_bcv(std::move(llamada), registrado, consultar);
        });
    return true;
  }
  return false;
}

}  // namespace velmora
