/*
 * Answers the history search in three steps: check that the business is set up, turn the stored
 * shifts into time windows, then walk the sales with a `BusquedaHistorial` that holds the filter
 * and those windows. The first step that fails ends the search, and its error becomes the answer.
 * The windows come first because the search takes them when it is built.
 */
#include "comandos/historial.hpp"

#include <expected>
#include <utility>
#include <vector>

#include "servicios/comun/pasos.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/historial/historial.hpp"
#include "servicios/comun/precondiciones.hpp"

namespace velmora::comandos {
namespace {

// The lock ends with this function, so `recorrer_ventas` can take it again.
Resultado<std::vector<VentanaTurno>> cargar_ventanas(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(jornadas, mapear_error(acceso->cargar_jornadas(Ledger::kTodos)));
  return ventanas_de_turno(jornadas);
}

// Holds the store for the whole walk, so nothing is written between two records of one answer.
Resultado<void> recorrer_ventas(AppState& estado, BusquedaHistorial& busqueda) {
  auto acceso = estado.base_datos->bloquear();
  return recorrer_historial(*acceso, busqueda);
}

Resultado<BusquedaHistorialDto> buscar(AppState& estado, FiltroHistorial filtro) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(ventanas, cargar_ventanas(estado));
  BusquedaHistorial busqueda(std::move(filtro), std::move(ventanas));
  VELMORA_PROBAR(recorrer_ventas(estado, busqueda));
  return std::move(busqueda).terminar();
}

}  // namespace

Respuesta buscar_historial(AppState& estado, std::optional<std::string> texto,
                           std::optional<std::string> tipo, std::optional<std::string> campo_fecha,
                           std::optional<std::string> preset,
                           std::optional<std::int64_t> desde_unix,
                           std::optional<std::int64_t> hasta_unix,
                           std::optional<std::string> operador, std::optional<std::string> metodo,
                           std::optional<std::uint32_t> pagina) {
  FiltroHistorial filtro = filtro_historial(texto, tipo, campo_fecha, preset, desde_unix,
                                            hasta_unix, operador, metodo, pagina);
  return responder(convertir_resultado(buscar(estado, std::move(filtro))),
                   escribir_busqueda_historial);
}

}  // namespace velmora::comandos
