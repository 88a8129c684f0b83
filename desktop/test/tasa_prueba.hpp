#pragma once
// Test helpers of the rate: a `TasaActual` written compactly, and a rate
// service over a real store in a fresh folder under the system temporary
// folder, removed with everything in it when the helper goes (the service
// records into that store and keeps its cache file beside it, as in the
// running program).
//
// Thread safety: one test thread builds and drops the helper; the service it
// holds is shared as in the program.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "almacen_prueba.hpp"
#include "db/base_datos.hpp"
#include "decimal_prueba.hpp"
#include "models/fallo_interno.hpp"
#include "tasa_bcv/cache_tasa.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora::prueba {

// The rate {fuente, valor} current since `fecha_unix`, with no previous one.
inline TasaActual tasa(std::string fuente, std::string_view valor,
                       std::int64_t fecha_unix = 1600000000) {
  TasaActual t;
  t.fuente = std::move(fuente);
  t.valor = D(valor);
  t.fecha_unix = fecha_unix;
  return t;
}

class TasaTemporal {
 public:
  // `cliente`: the service's HTTP client; none for a service that fetches
  // nothing (or fetches through a fetch of the test's own).
  explicit TasaTemporal(std::optional<TasaActual> tasa = std::nullopt,
                        std::shared_ptr<ClienteHttp> cliente = nullptr) {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velmora_estado.XXXXXX");
    if (mkdtemp(plantilla.data()) == nullptr) fallo_interno("TasaTemporal: mkdtemp fallo");
    carpeta_ = plantilla;
    auto ledger = Ledger::abrir(carpeta_ / "db");
    if (!ledger) {
      fallo_interno("TasaTemporal: no se abrio el almacen: " + texto_db_error(ledger.error()));
    }
    base_datos = std::make_shared<BaseDatos>(std::move(*ledger));
    servicio_tasa = std::make_shared<ServicioTasa>(ruta_cache_tasa(carpeta_ / "db"), std::move(cliente),
                                                   base_datos, std::move(tasa));
  }
  ~TasaTemporal() {
    servicio_tasa.reset();
    base_datos.reset();
    std::error_code ec;
    std::filesystem::remove_all(carpeta_, ec);
  }
  TasaTemporal(const TasaTemporal&) = delete;
  TasaTemporal& operator=(const TasaTemporal&) = delete;

  // A folder for the test's own files, removed with the store.
  // The rate cache file is "tasa_bcv_cache.json" in it.
  const std::filesystem::path& carpeta() const { return carpeta_; }

  // Every (key, value) of the tree in key order.
  Pares volcar(Arbol arbol) { return volcar_arbol(*base_datos->bloquear(), arbol); }
  // Every tree, in the fixed order of the trees.
  Volcado volcar_todo() { return volcar_almacen(*base_datos->bloquear()); }

  std::shared_ptr<BaseDatos> base_datos;
  std::shared_ptr<ServicioTasa> servicio_tasa;

 private:
  std::filesystem::path carpeta_;
};

}  // namespace velmora::prueba
