/*
 * Turns one page message into a handler call and an answer into its envelope. The checks run in a
 * fixed order: JSON, object, key, command name, arguments. The first that fails answers through
 * the channel and returns, so the handler sees only complete calls. The channel may also be
 * answered later by the handler, after this function has returned.
 */
#include "shell/puente.hpp"

#include <fmt/format.h>

#include <utility>

#include "models/cita_breve.hpp"
#include "shell/clave_invocacion.hpp"

namespace velmora {

void atender_mensaje_puente(std::string_view mensaje, std::string_view clave,
                            const ManejadorComandos& manejador, const CanalRespuesta& canal,
                            std::shared_ptr<Aplicacion> aplicacion) {
  auto leido = leer_json(mensaje);
  if (!leido) {
    canal.responder(rechazo_de_texto("invalid bridge message: " + leido.error()));
    return;
  }
  if (leido->tipo() != JsonValor::Tipo::Objeto) {
    canal.responder(rechazo_de_texto("invalid bridge message: not an object"));
    return;
  }
  // The key first: a caller without it learns nothing else about the bridge.
  const JsonValor* recibida = leido->buscar("clave");
  // The kind is tested before the text is read, so a null or numeric key gets the same refusal as
  // a wrong one.
  if (recibida == nullptr || recibida->tipo() != JsonValor::Tipo::Texto ||
      !clave_coincide(clave, recibida->como_texto())) {
    canal.responder(rechazo_de_texto("invalid invoke key"));
    return;
  }
  const JsonValor* comando = leido->buscar("comando");
  if (comando == nullptr || comando->tipo() != JsonValor::Tipo::Texto) {
    canal.responder(rechazo_de_texto("invalid bridge message: missing command name"));
    return;
  }
  // Starts as an empty object, which is what the handler receives when the arguments are absent or
  // null.
  JsonValor argumentos = JsonValor::objeto();
  if (const JsonValor* a = leido->buscar("argumentos"); a != nullptr && !a->es_nulo()) {
    if (a->tipo() != JsonValor::Tipo::Objeto) {
      canal.responder(rechazo_de_texto(
          fmt::format("invalid args for command `{}`: expected an object", comando->como_texto())));
      return;
    }
    argumentos = *a;
  }
  // Copied into the call rather than moved, because the refusal below still needs the name.
  std::string nombre = comando->como_texto();
  // An empty handler counts as one that takes nothing. The call gets a copy of the channel, so the
  // original can still send the refusal when the handler returns false.
  if (!manejador ||
      !manejador(Llamada{nombre, std::move(argumentos), canal, std::move(aplicacion)})) {
    canal.responder(rechazo_de_texto(fmt::format("Command {} not found", cita_breve(nombre))));
  }
}

std::string sobre_de_respuesta(const Respuesta& respuesta) {
  std::string sobre = respuesta.exito ? R"({"ok":true,"valor":)" : R"({"ok":false,"valor":)";
  // The answer's text is already JSON and goes in unquoted; an empty one becomes null, since
  // {"ok":true,"valor":} would not parse.
  sobre += respuesta.json.empty() ? "null" : respuesta.json;
  sobre += '}';
  return sobre;
}

}  // namespace velmora
