#pragma once
// Test helper: an `AppState` over the store and rate service of a
// `TasaTemporal` (a real store in a fresh folder, removed with everything in
// it when the helper goes), and a dump of every tree as (key, value) byte
// pairs so that a test can say the store is exactly as it was.
//
// Thread safety: one test thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "almacen_prueba.hpp"
#include "servicios/app_state.hpp"
#include "tasa_prueba.hpp"

namespace velmora::prueba {

class EstadoTemporal {
  // First: built before the state and dropped after it.
  TasaTemporal base_;

 public:
  explicit EstadoTemporal(std::optional<TasaActual> tasa = std::nullopt,
                          std::shared_ptr<ClienteHttp> cliente = nullptr)
      : base_(std::move(tasa), std::move(cliente)) {
    estado.base_datos = base_.base_datos;
    estado.servicio_tasa = base_.servicio_tasa;
  }
  ~EstadoTemporal() { estado = {}; }
  EstadoTemporal(const EstadoTemporal&) = delete;
  EstadoTemporal& operator=(const EstadoTemporal&) = delete;

  // A folder for the test's own files, removed with the store.
  // The rate cache file is "tasa_bcv_cache.json" in it.
  const std::filesystem::path& carpeta() const { return base_.carpeta(); }

  // Every (key, value) of the tree in key order.
  Pares volcar(Arbol arbol) { return base_.volcar(arbol); }
  // Every tree, in the fixed order of the trees.
  Volcado volcar_todo() { return base_.volcar_todo(); }

  AppState estado;
};

}  // namespace velmora::prueba
