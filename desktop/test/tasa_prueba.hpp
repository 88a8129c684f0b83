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

#include "base_prueba.hpp"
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

class TasaTemporal : public BaseTemporal {
 public:
  // `cliente`: the service's HTTP client; none for a service that fetches
  // nothing (or fetches through a fetch of the test's own).
  explicit TasaTemporal(std::optional<TasaActual> tasa = std::nullopt,
                        std::shared_ptr<ClienteHttp> cliente = nullptr) {
    servicio_tasa = std::make_shared<ServicioTasa>(ruta_cache_tasa(carpeta() / "db"),
                                                   std::move(cliente), base_datos, std::move(tasa));
  }
  // The service goes before the store it records into.
  ~TasaTemporal() { servicio_tasa.reset(); }
  TasaTemporal(const TasaTemporal&) = delete;
  TasaTemporal& operator=(const TasaTemporal&) = delete;

  std::shared_ptr<ServicioTasa> servicio_tasa;
};

}  // namespace velmora::prueba
