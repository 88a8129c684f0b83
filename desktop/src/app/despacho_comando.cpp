/*
 * Connects the shell's calls to the command frame through an environment that looks things up in
 * the managed state each time it is asked. A value registered later is therefore seen by an
 * environment that already exists.
 */
#include "app/despacho_comando.hpp"

#include <utility>

#include "comandos/despacho.hpp"
#include "tasa_bcv/portal_consulta.hpp"

namespace velmora {

ConsultaBcv consulta_tasa_de(Aplicacion& aplicacion) {
  if (const auto* propia = aplicacion.estado().obtener<ConsultaTasaGestionada>()) {
    return propia->consultar;
  }
  return consultar_bcv;
}

AppState* EntornoAplicacion::estado() const {
  return aplicacion_->estado().obtener<AppState>();
}

ConsultaBcv EntornoAplicacion::consulta_tasa() const {
  return consulta_tasa_de(*aplicacion_);
}

BasesRespaldo EntornoAplicacion::bases_respaldo() const {
  // Registered bases are returned whole; the data folder does not replace their `alternativa`, as
  // it does for those of the process.
  if (const auto* propia = aplicacion_->estado().obtener<CarpetaRespaldosGestionada>()) {
    return propia->bases;
  }
  // The folder the store lives in is the one the backups belong to.
  BasesRespaldo bases = bases_del_proceso();
  if (const auto& datos = aplicacion_->carpeta_datos()) bases.alternativa = *datos;
  return bases;
}

void EntornoAplicacion::lanzar(std::function<void()> tarea) const {
  aplicacion_->runtime().lanzar(std::move(tarea));
}

bool despachar_comando(Llamada llamada) {
  // The reply callback gets a channel of its own, so it can still answer after this function and
  // its `llamada` are gone.
  CanalRespuesta canal = llamada.canal;
  return despachar(std::make_shared<const EntornoAplicacion>(std::move(llamada.aplicacion)),
                   llamada.nombre, std::move(llamada.argumentos),
                   [canal = std::move(canal)](Respuesta r) { canal.responder(std::move(r)); });
}

}  // namespace velmora
