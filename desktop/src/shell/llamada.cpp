#include "shell/llamada.hpp"

#include "json/json_escritor.hpp"

namespace velmora {

bool CanalRespuesta::responder(Respuesta respuesta) const {
  if (estado_->usado.exchange(true)) return false;
  estado_->enviar(std::move(respuesta));
  return true;
}

Respuesta rechazo_de_texto(std::string_view texto) {
  Respuesta r;
  r.exito = false;
  escribir_texto_json(r.json, texto);
  return r;
}

}  // namespace velmora
