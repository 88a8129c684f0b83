/*
 * Pairs an error's text with a diagnosis chosen by its origin.
 */
#include "servicios/comun/conversiones_error.hpp"

namespace velmora {

UIError error_de_db(DbError error) {
  // Null for the other kinds of `DbError`, so only an engine error can lead to the full-disk
  // diagnosis.
  const auto* motor = std::get_if<DbError::Almacenamiento>(&error.tipo);
  const bool sin_espacio = motor != nullptr && motor->sin_espacio;
  return UIError(texto_db_error(error),
                 sin_espacio ? kDiagnosticoDiscoLleno : kDiagnosticoAlmacenamiento);
}

UIError error_de_negocio(ErrorNegocio error) {
  return UIError(texto_error_negocio(error), kDiagnosticoNegocio);
}

std::string texto_error_almacenamiento(const kovra::Error& error) {
  return error.to_string();
}

}  // namespace velmora
