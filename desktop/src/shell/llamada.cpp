/*
 * Passes on a call's first answer; the atomic exchange lets only one of several racing threads
 * send.
 */
#include "shell/llamada.hpp"

namespace velmora {

bool CanalRespuesta::responder(Respuesta respuesta) const {
  if (estado_->usado.exchange(true)) return false;
  estado_->enviar(std::move(respuesta));
  return true;
}

}  // namespace velmora
