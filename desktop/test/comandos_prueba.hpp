#pragma once
// Test helper: the command frame over a real store in a fresh folder. An
// application without a display, with the `AppState` of an `EstadoTemporal`
// registered, so that a test calls commands exactly as the page does, through
// `invocar`, and then looks at the answer and the store.
//
// The clock and the random source are the test's own: a test fixes them with
// `RelojFijo` (models/reloj.hpp) and `AleatorioFijo` (models/aleatorio.hpp)
// before it calls.
//
// Thread safety: one test thread (asynchronous commands answer from the
// application's runtime).
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "aplicacion_prueba.hpp"
#include "comandos/invocar.hpp"
#include "estado_prueba.hpp"

namespace velmora {

// How a failed expectation shows an answer.
inline void PrintTo(const Respuesta& r, std::ostream* os) {
  *os << (r.exito ? "resolved " : "rejected ") << r.json;
}

}  // namespace velmora

namespace velmora::prueba {

class Comandos {
 public:
  // `cliente`: the rate service's HTTP client, for a test that fetches from
  // a server of its own (`consultar_bcv_en`); none by default.
  explicit Comandos(std::optional<TasaActual> tasa = std::nullopt,
                    std::shared_ptr<ClienteHttp> cliente = nullptr)
      : entorno(std::move(tasa), std::move(cliente)),
        aplicacion(std::make_shared<AplicacionPrueba>(entorno.carpeta())),
        estado(std::make_shared<AppState>(entorno.estado)) {
    aplicacion->estado().gestionar(estado);
  }

  // The answer to `nombre` with the argument object `argumentos`.
  Respuesta llamar(std::string_view nombre, std::string_view argumentos = "{}",
                   std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    return invocar(aplicacion, nombre, argumentos, limite);
  }

  // The resolved JSON of a call that must succeed (the test fails otherwise,
  // showing the rejection).
  std::string ok(std::string_view nombre, std::string_view argumentos = "{}") {
    Respuesta r = llamar(nombre, argumentos);
    EXPECT_TRUE(r.exito) << nombre << " " << argumentos << " -> " << r.json;
    return r.json;
  }

  // The rejection's JSON of a call that must fail.
  std::string error(std::string_view nombre, std::string_view argumentos = "{}") {
    Respuesta r = llamar(nombre, argumentos);
    EXPECT_FALSE(r.exito) << nombre << " " << argumentos << " -> " << r.json;
    return r.json;
  }

  EstadoTemporal entorno;  // the store and its folder: dropped last
  std::shared_ptr<AplicacionPrueba> aplicacion;
  std::shared_ptr<AppState> estado;
};

}  // namespace velmora::prueba
