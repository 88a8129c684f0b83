/*
 * Turns the possibly null state pointer into either a reference to that same state, not a copy, or
 * a refusal whose text goes through the JSON writer to become a quoted string.
 */
#include "lib/extraer_estado.hpp"

#include <string>

#include <fmt/format.h>

#include "lib/json_escritor.hpp"

namespace velmora {

std::expected<std::reference_wrapper<AppState>, ValorError> extraer_estado(
    AppState* registrado, std::string_view clave, std::string_view comando) {
  if (registrado != nullptr) return std::ref(*registrado);
  std::string json;
  escribir_texto_json(json, fmt::format("state not managed for field `{}` on command `{}`. You "
                                        "must call `.manage()` before using this command",
                                        clave, comando));
  return std::unexpected(ValorError{std::move(json)});
}

}  // namespace velmora
