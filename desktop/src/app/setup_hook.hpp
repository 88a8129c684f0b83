#pragma once
// `setup_hook`: the program's start-up, run once by the shell on the main
// thread when its event loop is ready and the window "main" exists. It opens
// the store in the application's data folder, seeds the default tax rates on a
// first start, builds the rate service with its start rate, registers the one
// `AppState`, and starts the hourly rate task and the page watchdog. It stops
// at the first failure and hands the shell one `UIError`, which the shell shows
// before it ends the process.
//
// Store folder: "velmora_db" in the data folder, or "../velmora_db" (from
// the current folder) when the data folder is unknown. When the chosen path
// is not valid UTF-8 the engine is given "../velmora_db" instead, while the
// rate cache file still lies beside the chosen path.
//
// Tax rates seeded when the tree "tasas_impuestos" is empty and no business
// configuration exists (a business that was set up keeps what it has, even
// none): "IVA-0" "Exento" 0, "IVA-16" "Regular (16%)" 16, "IVA-8" "Bajo (8%)"
// 8, in this order, with no explicit flush. A read error on the tree's first
// entry skips the seeding; a failure to read the configuration or to insert a
// rate fails the set-up.
//
// A full disk: a store that opened read-only for lack of space
// (`Ledger::solo_lectura`) is not seeded, and the start goes on: the shop is
// shown, every read is answered, a backup can be exported to another disk,
// and every write is refused with the lack of space (the page asks
// `estado_almacen` and tells the owner). The rate's start and refresh write
// nothing that a start needs: an event or a cache file that cannot be written
// leaves the rate in memory.
//
// Closing: the window's close flushes the store once before the process
// ends, so that a write acknowledged to the page without a flush of its own
// is not lost with the engine's last half second.
//
// Start rate: the rate cache file "tasa_bcv_cache.json" beside the chosen
// store path when it is usable, else the newest rate event in the store, else
// none (the rate reads 0 until the first fetch).
//
// HTTP client: the program's one client (tasa_bcv/cliente_http.hpp: 30 s per
// request, proxies from the environment, idle connections kept 90 s); a
// client that cannot be built fails the set-up through `error_de_red`.
//
// Hourly refresh: started once the state is registered, detached on the
// application's runtime: a refresh at once, then one 3,600 s after the end of
// each (tasa_bcv/refresco_tasa.hpp).
//
// The first lists and searches: what they read of every sale is made on a
// thread of its own once the state is registered
// (comandos/preparacion.hpp), so that they find it ready; a command that
// comes first makes it itself.
//
// Thread safety: the set-up runs alone on the main thread before any command.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "db/ledger.hpp"
#include "json/ui_error.hpp"
#include "servicios/app_state.hpp"
#include "shell/aplicacion.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

struct RutasAlmacen {
  std::filesystem::path elegida;  // the rate cache file lies beside it
  std::filesystem::path motor;    // where the engine opens the store
};

// Where the store goes for a data folder (none: unknown).
[[nodiscard]] RutasAlmacen elegir_rutas_almacen(
    const std::optional<std::filesystem::path>& carpeta_datos);

// Seeds the default tax rates by the rules above.
[[nodiscard]] std::expected<void, UIError> sembrar_tasas_impuestos(const Ledger& ledger);

// The temporaries that killed runs left in the backup folders this process
// may use (servicios/respaldos/temporales.hpp): beside the executable and in
// the data folder `carpeta_datos` (the current folder without one).
void quitar_temporales_de_respaldos(const std::optional<std::filesystem::path>& carpeta_datos);

// Everything up to the registered state, without the two background
// activities: the part of the set-up that tests run over a real store. It
// also adds the store's last flush to the application's closing hooks.
[[nodiscard]] std::expected<std::shared_ptr<AppState>, UIError> preparar_estado(
    Aplicacion& aplicacion);

// Starts the hourly refresh of `servicio` on the application's runtime, with
// the fetch the commands use (`consulta_tasa_de`). Its sleep is the runtime's,
// so the task ends only with the runtime (in the program, never).
void iniciar_refresco(Aplicacion& aplicacion, std::shared_ptr<ServicioTasa> servicio);

[[nodiscard]] std::expected<void, std::unique_ptr<ErrorArranque>> setup_hook(
    const std::shared_ptr<Aplicacion>& aplicacion);

// The `UIError` in the boxed form the shell takes; shown in its display form.
[[nodiscard]] std::unique_ptr<ErrorArranque> error_de_arranque(UIError error);

}  // namespace velmora
