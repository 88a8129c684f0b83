#pragma once
// The shell's side of the command bridge: one message from the page's bridge
// script, checked and handed to the program's command handler.
//
// A message is the JSON text of an object {"clave": the invoke key,
// "comando": the command name, "argumentos": the argument object (absent or
// null: an empty object)}; the format and the page's side are in puente.md.
// Refusals of the bridge, each a JSON string, before the handler sees
// anything:
// - "invalid invoke key": the key is missing, not a string, or not this
//   start's key;
// - "invalid bridge message: {}": not JSON, not an object, no command name;
// - "invalid args for command `{}`: expected an object": arguments of another
//   JSON kind;
// - "Command {} not found": the handler did not take the name.
//
// Thread safety: a free function; it runs on the shell's main thread, as the
// handler does.
#include <memory>
#include <string>
#include <string_view>

#include "shell/llamada.hpp"

namespace velmora {

void atender_mensaje_puente(std::string_view mensaje, std::string_view clave,
                            const ManejadorComandos& manejador, const CanalRespuesta& canal,
                            std::shared_ptr<Aplicacion> aplicacion);

// The envelope in which an answer travels back to the bridge script:
// {"ok":true|false,"valor":<the answer's JSON>}.
[[nodiscard]] std::string sobre_de_respuesta(const Respuesta& respuesta);

}  // namespace velmora
