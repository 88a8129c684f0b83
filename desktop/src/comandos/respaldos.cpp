#include "comandos/respaldos.hpp"

#include "json/json_escritor.hpp"
#include "servicios/respaldos/carpeta.hpp"

namespace velmora {

namespace comandos {

Respuesta get_backup_dir(const Contexto&) {
  return responder(convertir_resultado(velmora::get_backup_dir()),
                   [](EscritorJson& e, const std::string& ruta) { e.texto(ruta); });
}

}  // namespace comandos

}  // namespace velmora
