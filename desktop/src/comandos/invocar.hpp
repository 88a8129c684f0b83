#pragma once
// `invocar`: one command call made as the page makes it, for tests and tools.
// The call goes through the frame (`despachar`) with a reply of its own,
// and the answer comes back as the page would see it: resolved or rejected
// with its JSON text. An asynchronous command is waited for, up to `limite`;
// by default longer than the longest wait a command makes on something
// outside the program, the rate client's total time-out, so that a portal
// that never answers gives the client's own refusal, not this wait's.
//
// Thread safety: any thread; the call runs on the calling thread (an
// asynchronous one on the environment's runtime).
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "servicios/comun/respuesta.hpp"
#include "comandos/entorno.hpp"

namespace velmora {

// What the default wait adds to the client's time-out: a loaded machine's
// time to turn the refusal into the answer and hand it over.
inline constexpr std::chrono::seconds kMargenInvocacion{30};

// The default wait: the total time-out of the HTTP client of the
// environment's rate service (the program's own when there is none yet)
// plus `kMargenInvocacion`.
[[nodiscard]] std::chrono::milliseconds espera_de_invocacion(const EntornoComandos& entorno);

// `argumentos_json` is the JSON text of the argument object. A name that is
// not a command is rejected with the shell's "Command {} not found"; text that
// is not a JSON object, and an answer that does not come within `limite`
// (none: `espera_de_invocacion`), are rejected with a text that says so.
[[nodiscard]] Respuesta invocar(std::shared_ptr<const EntornoComandos> entorno,
                                std::string_view nombre, std::string_view argumentos_json = "{}",
                                std::optional<std::chrono::milliseconds> limite = std::nullopt);

}  // namespace velmora
