#pragma once
// Test helpers of the store as the program shares it: a `BaseDatos` over a
// real store in a fresh folder under the system temporary folder, removed
// with everything in it when the helper goes; and an `AppState` over one,
// without a rate service, for the services that never reach the rate.
//
// Thread safety: one test thread builds and drops the helper; the store it
// holds is shared as in the program.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "almacen_prueba.hpp"
#include "archivos_prueba.hpp"
#include "db/base_datos.hpp"
#include "models/fallo_interno.hpp"
#include "servicios/app_state.hpp"
#include "servicios/venta/textos_ventas.hpp"

namespace velmora::prueba {

class BaseTemporal {
  CarpetaTemporal carpeta_;  // first: removed only after the store has closed

 public:
  BaseTemporal() {
    auto ledger = Ledger::abrir(carpeta_.ruta() / "db");
    if (!ledger) {
      fallo_interno("BaseTemporal: no se abrio el almacen: " + texto_db_error(ledger.error()));
    }
    base_datos = base_datos_del_programa(std::move(*ledger));
  }
  BaseTemporal(const BaseTemporal&) = delete;
  BaseTemporal& operator=(const BaseTemporal&) = delete;

  // A folder for the test's own files, removed with the store (which is in
  // its "db" folder).
  const std::filesystem::path& carpeta() const { return carpeta_.ruta(); }

  // Every (key, value) of the tree in key order.
  Pares volcar(Arbol arbol) { return volcar_arbol(*base_datos->bloquear(), arbol); }
  // Every tree, in the fixed order of the trees.
  Volcado volcar_todo() { return volcar_almacen(*base_datos->bloquear()); }

  std::shared_ptr<BaseDatos> base_datos;
};

// An `AppState` whose store is a `BaseTemporal`'s and whose rate service is
// absent.
class EstadoAlmacen {
  BaseTemporal base_;  // first: built before the state and dropped after it

 public:
  EstadoAlmacen() { estado.base_datos = base_.base_datos; }
  ~EstadoAlmacen() { estado = {}; }
  EstadoAlmacen(const EstadoAlmacen&) = delete;
  EstadoAlmacen& operator=(const EstadoAlmacen&) = delete;

  AppState estado;
};

}  // namespace velmora::prueba
