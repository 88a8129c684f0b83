#pragma once
// `despachar_comando`: the shell's handler for every call of the page. It
// runs the command frame (comandos/despacho.hpp) over the program's own
// environment, `EntornoAplicacion`: the state registered in the
// application's managed-state store, its asynchronous runtime, the central
// bank's portal and the backup folder found from this process. Each of the
// last two can be replaced by registering one of the values below (the tests
// and tools do, to fetch from a server or keep backups in a folder of their
// own).
//
// Thread safety: called by the shell on its main thread; an environment may be
// shared with the tasks of the asynchronous commands.
#include <memory>

#include "comandos/entorno.hpp"
#include "servicios/respaldos/carpeta.hpp"
#include "shell/aplicacion.hpp"
#include "shell/llamada.hpp"
#include "tasa_bcv/refresco_tasa.hpp"

namespace velmora {

// The portal fetch of the asynchronous rate commands and of the hourly
// refresh, when registered; else `consultar_bcv`.
struct ConsultaTasaGestionada {
  ConsultaBcv consultar;
};

// Where the backup folder is looked for, when registered; else
// `bases_del_proceso` with the application's data folder, where its store
// is, as the data folder (the owner of the folder beside the executable).
struct CarpetaRespaldosGestionada {
  BasesRespaldo bases;
};

// The fetch that the application's rate commands and hourly refresh use.
[[nodiscard]] ConsultaBcv consulta_tasa_de(Aplicacion& aplicacion);

class EntornoAplicacion final : public EntornoComandos {
 public:
  explicit EntornoAplicacion(std::shared_ptr<Aplicacion> aplicacion)
      : aplicacion_(std::move(aplicacion)) {}

  [[nodiscard]] AppState* estado() const override;
  [[nodiscard]] ConsultaBcv consulta_tasa() const override;
  [[nodiscard]] BasesRespaldo bases_respaldo() const override;
  void lanzar(std::function<void()> tarea) const override;

 private:
  std::shared_ptr<Aplicacion> aplicacion_;
};

// The shell's handler. False, with nothing read or answered, when the name is
// not in the command table.
[[nodiscard]] bool despachar_comando(Llamada llamada);

}  // namespace velmora
