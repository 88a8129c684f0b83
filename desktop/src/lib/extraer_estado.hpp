#pragma once
// `extraer_estado`: how a command reaches the one registered application
// state. The state is found by its type, not by the key; the key (the name of
// the command's state parameter, "estado" or "state") and the command's name
// only make up the refusal when no state is registered yet.
//
// Thread safety: free function; the registered state lives as long as the
// process once registered.
#include <expected>
#include <functional>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/respuesta.hpp"

namespace velmora {

// `registrado` is the state the shell keeps (null while none is registered).
// Without one the refusal is the JSON string "state not managed for field
// `{clave}` on command `{comando}`. You must call `.manage()` before using
// this command".
[[nodiscard]] std::expected<std::reference_wrapper<AppState>, ValorError> extraer_estado(
    AppState* registrado, std::string_view clave, std::string_view comando);

}  // namespace velmora
