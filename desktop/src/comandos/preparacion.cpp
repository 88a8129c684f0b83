#include "comandos/preparacion.hpp"

#include <optional>

#include "comandos/cuentas.hpp"
#include "comandos/deudas.hpp"
#include "comandos/historial.hpp"
#include "comandos/ventas.hpp"
#include "db/historial_llenado.hpp"
#include "db/indices_llenado.hpp"
#include "db/resumen_aparte.hpp"

namespace velmora::comandos {

void preparar_consultas(AppState& estado) {
  // The store's kept sales lists, when this store does not have them yet (an
  // older store, a restore): made in steps, reading the sales once. A store
  // that has them reads none of its sales here.
  (void)llenar_indices_ventas(*estado.base_datos);
  {
    // The kept products and shifts the dashboard and the history read.
    const BaseDatos::Acceso acceso = estado.base_datos->bloquear();
    (void)acceso->cargar_catalogo();
    (void)acceso->cargar_jornadas(Ledger::kTodos);
  }
  // The texts of the lists' rows, written before the page asks for them.
  (void)listar_ventas(estado);
  (void)listar_cuentas(estado);
  (void)buscar_deudas(estado, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt);
  // The history's blocks, when the store has none yet (an older store, a
  // write around the store layer): the history search reads the summary
  // until they are complete. Then kept in memory in steps, and its first
  // page, read from them.
  (void)llenar_historial_bloques(*estado.base_datos);
  (void)llenar_historial_en_memoria(*estado.base_datos);
  (void)buscar_historial(estado, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Last, for the answers that still fall back to the summary: its copy in
  // the store, when it is not complete (only then is the summary read here).
  if (!estado.base_datos->bloquear()->resumen_guardado_completo()) {
    (void)llenar_resumen_guardado(*estado.base_datos);
  }
}

}  // namespace velmora::comandos
