#include "comandos/despacho.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "shell/estado_gestionado.hpp"
#include "tasa_bcv/portal_consulta.hpp"

namespace velmora {

ConsultaBcv consulta_tasa_de(Aplicacion& aplicacion) {
  if (const auto* propia = aplicacion.estado().obtener<ConsultaTasaGestionada>()) {
    return propia->consultar;
  }
  return consultar_bcv;
}

std::expected<std::string, UIError> Contexto::carpeta_respaldos() const {
  if (const auto* propia = aplicacion.estado().obtener<CarpetaRespaldosGestionada>()) {
    return carpeta_respaldos_en(propia->bases);
  }
  return get_backup_dir();
}

ConsultaBcv Contexto::consulta_tasa() const {
  return consulta_tasa_de(aplicacion);
}

Respuesta rechazo_de_argumento(std::string_view clave, std::string_view comando,
                               const ErrorArgumento& error) {
  const std::string motivo =
      error.ausente ? fmt::format("command {} missing required key {}", comando, clave)
                    : error.motivo;
  return rechazo_de_texto(fmt::format("invalid args `{}` for command `{}`: {}", clave, comando, motivo));
}

const Comando* buscar_comando(std::string_view nombre) {
  const auto tabla = tabla_comandos();
  const auto it = std::find_if(tabla.begin(), tabla.end(),
                               [&](const Comando& c) { return c.nombre == nombre; });
  return it == tabla.end() ? nullptr : &*it;
}

std::expected<AppState*, std::string> extraer_estado(Aplicacion& aplicacion,
                                                     std::string_view clave,
                                                     std::string_view comando) {
  return estado_de<AppState>(aplicacion.estado(), clave, comando);
}

Respuesta ejecutar_comando(const Comando& fila, Aplicacion& aplicacion,
                           const JsonValor& argumentos) {
  Contexto contexto{nullptr, aplicacion, fila.nombre};
  if (!fila.clave_estado.empty()) {
    auto estado = extraer_estado(aplicacion, fila.clave_estado, fila.nombre);
    if (!estado) return rechazo_de_texto(estado.error());
    contexto.estado = *estado;
  }
  return fila.ejecutar(contexto, argumentos);
}

bool despachar_comando(Llamada llamada) {
  const Comando* fila = buscar_comando(llamada.nombre);
  if (fila == nullptr) return false;
  if (fila->ejecucion == Ejecucion::Principal) {
    llamada.canal.responder(ejecutar_comando(*fila, *llamada.aplicacion, llamada.argumentos));
    return true;
  }
  // The task owns the whole call, the application handle included, and
  // answers through the channel it carries; nothing waits for it. It lets go
  // of the call before it answers: once answered, the caller may drop its own
  // handle, and the last handle of the application must never be released on
  // a thread of the application's own runtime (its end joins those threads).
  auto& runtime = llamada.aplicacion->runtime();
  runtime.lanzar([fila, llamada = std::make_shared<Llamada>(std::move(llamada))]() mutable {
    Respuesta respuesta = ejecutar_comando(*fila, *llamada->aplicacion, llamada->argumentos);
    const CanalRespuesta canal = llamada->canal;
    llamada.reset();
    canal.responder(std::move(respuesta));
  });
  return true;
}

}  // namespace velmora
