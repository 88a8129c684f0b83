#pragma once
// `invocar`: one command call made as the page makes it, for tests and tools.
// The call goes through the frame (`despachar`) with a reply of its own,
// and the answer comes back as the page would see it: resolved or rejected
// with its JSON text. An asynchronous command is waited for, up to `limite`.
//
// Thread safety: any thread; the call runs on the calling thread (an
// asynchronous one on the environment's runtime).
#include <chrono>
#include <memory>
#include <string_view>

#include "servicios/respuesta.hpp"
#include "comandos/entorno.hpp"

namespace velmora {

// `argumentos_json` is the JSON text of the argument object. A name that is
// not a command is rejected with the shell's "Command {} not found"; text that
// is not a JSON object, and an answer that does not come within `limite`, are
// rejected with a text that says so.
[[nodiscard]] Respuesta invocar(std::shared_ptr<const EntornoComandos> entorno,
                                std::string_view nombre, std::string_view argumentos_json = "{}",
                                std::chrono::milliseconds limite = std::chrono::seconds(30));

}  // namespace velmora
