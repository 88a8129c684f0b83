/*
 * Each guard reads the store once and keeps two refusals apart: a read that failed goes through
 * error_de_db, and a read that worked but found nothing gets a fixed message for the user.
 */
#include "servicios/comun/precondiciones.hpp"

#include "servicios/comun/conversiones_error.hpp"

namespace velmora {

std::expected<ConfigNegocio, UIError> exigir_negocio_inicializado(AppState& estado) {
  // The lock belongs to the temporary from bloquear() and ends with this statement, so the checks
  // below run without it.
  auto config = estado.base_datos->bloquear()->cargar_config_negocio();
  if (!config) return std::unexpected(error_de_db(std::move(config.error())));
  if (!*config) {
    return std::unexpected(
        UIError("negocio sin inicializar", "Ejecute el asistente inicial antes de operar"));
  }
  // The outer result and the value inside it were both tested above, so both can be dereferenced
  // here.
  return std::move(**config);
}

std::expected<void, UIError> exigir_turno_abierto(AppState& estado) {
  auto jornada = estado.base_datos->bloquear()->cargar_jornada_abierta();
  if (!jornada) return std::unexpected(error_de_db(std::move(jornada.error())));
  if (!*jornada) {
    return std::unexpected(UIError(
        "sin turno abierto",
        "Abra un turno antes de cobrar, liquidar o registrar movimientos de caja"));
  }
  return {};
}

UIError error_sin_tasa_vigente() {
  return UIError("sin tasa BCV vigente",
                 "Actualice la tasa manual o revise la conexion antes de cobrar");
}

}  // namespace velmora
