// The command table: every command the page may call, with the key of its
// state argument and its arguments in the order in which they are read. This
// is the contract between the page and the back end; a command joins it with
// its body, and a name that is not here is refused as "Command {} not found".
//
// State keys: "estado", except "state" for the rate and backup commands that
// were written against the rate service (`get_backup_dir` takes no state).
// Kinds: comandos/lectores.hpp. Bodies: one file per group, beside this one.
#include <vector>

#include "comandos/despacho.hpp"
#include "comandos/negocio.hpp"
#include "comandos/respaldos.hpp"
#include "comandos/tasa.hpp"

namespace velmora {

std::span<const Comando> tabla_comandos() {
  static const std::vector<Comando> tabla{
      // Business set-up, owner PIN, heartbeat.
      comando<comandos::latido>("latido", "estado"),

      // Sale, checkout preview, sales list, voiding.

      // Customer accounts and their settlement.

      // Debts, sales history, owner dashboard.

      // Products, stock, batches, traffic light.

      // Categories, tax rates, payment methods.

      // Shifts and operators.

      // Exchange rate.
      comando_asincrono<comandos::forzar_actualizacion_tasa>("forzar_actualizacion_tasa", "state"),
      comando_asincrono<comandos::volver_a_bcv>("volver_a_bcv", "state"),

      // Backups.
      comando<comandos::get_backup_dir>("get_backup_dir", ""),
  };
  return tabla;
}

}  // namespace velmora
