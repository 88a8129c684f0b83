#include "comandos/preparacion.hpp"

#include <optional>

#include "comandos/cuentas.hpp"
#include "comandos/deudas.hpp"
#include "comandos/historial.hpp"
#include "comandos/ventas.hpp"
#include "db/historial_llenado.hpp"
#include "db/resumen_aparte.hpp"

namespace velmora::comandos {

void preparar_consultas(AppState& estado) {
  (void)leer_resumen_aparte(*estado.base_datos);
  {
    // The kept products and shifts the dashboard and the history read.
    const BaseDatos::Acceso acceso = estado.base_datos->bloquear();
    (void)acceso->cargar_catalogo();
    (void)acceso->cargar_jornadas(Ledger::kTodos);
  }
  (void)listar_ventas(estado);
  (void)listar_cuentas(estado);
  (void)buscar_deudas(estado, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt);
  (void)buscar_historial(estado, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Last, for the next start: the summary's copy in the store, when this
  // start had to read the sales.
  (void)llenar_resumen_guardado(*estado.base_datos);
  // And the history's blocks, when the store has none yet (an older store,
  // a write around the store layer): the history search reads the summary
  // until they are complete.
  (void)llenar_historial_bloques(*estado.base_datos);
}

}  // namespace velmora::comandos
