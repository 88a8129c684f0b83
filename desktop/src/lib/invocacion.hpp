#pragma once
// `Invocacion`: one call of a page command as the desktop shell hands it
// over: the command's name, its argument object and the one-shot resolver
// through which the answer goes back to the page's pending call.
//
// Thread safety: a value that moves with the call; a command that runs in a
// background task carries it there and answers from that thread. The resolver
// is called exactly once.
#include <functional>
#include <string>

#include "lib/json_valor.hpp"
#include "lib/respuesta.hpp"

namespace velmora {

struct Invocacion {
  std::string comando;
  JsonValor argumentos;  // an object; each command reads the members it names
  std::function<void(Respuesta)> resolver;
};

}  // namespace velmora
