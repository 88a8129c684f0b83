/*
 * Renders an error record in three forms: JSON built through the writer, plain text, and a quoted
 * debug text that the stream operator reuses.
 */
#include "json/ui_error.hpp"

#include <fmt/format.h>

#include "json/cita.hpp"
#include "json/json_escritor.hpp"

namespace velmora {

std::string serializar_uierror(UIError error) {
  // Two plain texts: the writer has no failing input here.
  EscritorJson e;
  e.abrir_objeto();
  e.clave("message");
  e.texto(error.message);
  e.clave("diagnosis");
  e.texto(error.diagnosis);
  e.cerrar_objeto();
  return std::move(e).terminar();
}

std::string mostrar_uierror(const UIError& error) {
  return fmt::format("{} ({})", error.message, error.diagnosis);
}

std::string depurar_uierror(const UIError& error) {
  // Doubled braces are fmt's escape for literal ones, so only the two single pairs take arguments.
  return fmt::format("UIError {{ message: {}, diagnosis: {} }}", citar(error.message),
                     citar(error.diagnosis));
}

std::ostream& operator<<(std::ostream& os, const UIError& error) {
  return os << depurar_uierror(error);
}

}  // namespace velmora
