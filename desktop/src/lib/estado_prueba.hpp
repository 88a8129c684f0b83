#pragma once
// Test helper: an `AppState` over a real store in a fresh folder under the
// system temporary folder, removed with everything in it when the helper
// goes (the rate service records into that store and keeps its cache file
// beside it, as in the running program), and a dump of every tree as (key, value) byte pairs so
// that a test can say the store is exactly as it was.
//
// Thread safety: one test thread.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/almacen_prueba.hpp"
#include "db/arboles.hpp"
#include "db/ledger.hpp"
#include "lib/app_state.hpp"
#include "models/fallo_interno.hpp"
#include "tasa_bcv/cache_tasa.hpp"

namespace velmora::prueba {

class EstadoTemporal {
 public:
  explicit EstadoTemporal(std::optional<TasaActual> tasa = std::nullopt) {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velmora_estado.XXXXXX");
    if (mkdtemp(plantilla.data()) == nullptr) fallo_interno("EstadoTemporal: mkdtemp fallo");
    carpeta_ = plantilla;
    auto ledger = Ledger::abrir(carpeta_ / "db");
    if (!ledger) {
      fallo_interno("EstadoTemporal: no se abrio el almacen: " + texto_db_error(ledger.error()));
    }
    estado.base_datos = std::make_shared<BaseDatos>(std::move(*ledger));
    estado.servicio_tasa = std::make_shared<ServicioTasa>(ruta_cache_tasa(carpeta_ / "db"), nullptr,
                                                          estado.base_datos, std::move(tasa));
  }
  ~EstadoTemporal() {
    estado = {};
    std::error_code ec;
    std::filesystem::remove_all(carpeta_, ec);
  }
  EstadoTemporal(const EstadoTemporal&) = delete;
  EstadoTemporal& operator=(const EstadoTemporal&) = delete;

  // A folder for the test's own files, removed with the store.
  // The rate cache file is "tasa_bcv_cache.json" in it.
  const std::filesystem::path& carpeta() const { return carpeta_; }

  // Every (key, value) of the tree in key order.
  Pares volcar(Arbol arbol) { return volcar_arbol(*estado.base_datos->bloquear(), arbol); }
  // Every tree, in the fixed order of the trees.
  Volcado volcar_todo() { return volcar_almacen(*estado.base_datos->bloquear()); }

  AppState estado;

 private:
  std::filesystem::path carpeta_;
};

}  // namespace velmora::prueba
