#pragma once
// `EntornoComandos`: what the command frame needs of the program around it.
// The program gives it over its shell (app/despacho_comando.hpp: the managed
// state, the asynchronous runtime); a test gives one of its own, with a store
// in a temporary folder, a fetch from a local portal and its own folders.
//
// Thread safety: an environment is shared by the main thread and the tasks of
// the asynchronous commands, which hold it while they run; every member may
// be called from any thread.
#include <functional>

#include "servicios/app_state.hpp"
#include "servicios/respaldos/carpeta.hpp"
#include "tasa_bcv/refresco_tasa.hpp"

namespace velmora {

class EntornoComandos {
 public:
  virtual ~EntornoComandos() = default;

  // The one registered application state, or null before the set-up has
  // registered it.
  [[nodiscard]] virtual AppState* estado() const = 0;
  // The portal fetch of the asynchronous rate commands (`consultar_bcv` in
  // the program).
  [[nodiscard]] virtual ConsultaBcv consulta_tasa() const = 0;
  // Where the backup folder is looked for (`bases_del_proceso` in the
  // program).
  [[nodiscard]] virtual BasesRespaldo bases_respaldo() const = 0;
  // Runs `tarea` detached on the application's asynchronous runtime.
  virtual void lanzar(std::function<void()> tarea) const = 0;
};

}  // namespace velmora
