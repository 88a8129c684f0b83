/*
 * Turns storage and business errors into page errors, pairing each error's own text with a fixed
 * diagnosis for its kind.
 */
#include "servicios/conversiones_error.hpp"

namespace velmora {

UIError error_de_db(DbError error) {
  return UIError(texto_db_error(error), kDiagnosticoAlmacenamiento);
}

UIError error_de_negocio(ErrorNegocio error) {
  return UIError(texto_error_negocio(error), kDiagnosticoNegocio);
}

std::string texto_error_almacenamiento(const kovra::Error& error) {
  return error.to_string();
}

}  // namespace velmora
