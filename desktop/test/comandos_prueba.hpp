#pragma once
// Test helper: the command frame over a real store in a fresh folder. An
// environment of the frame's own with the `AppState` of an `EstadoTemporal`,
// so that a test calls commands exactly as the page does, through `invocar`,
// and then looks at the answer and the store.
//
// The clock and the random source are the test's own: a test fixes them with
// `RelojFijo` (models/reloj.hpp) and `AleatorioFijo` (models/aleatorio.hpp)
// before it calls.
//
// Thread safety: one test thread (asynchronous commands answer from a thread
// of the environment's).
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "comandos/entorno.hpp"
#include "comandos/invocar.hpp"
#include "estado_prueba.hpp"
#include "tasa_bcv/portal_consulta.hpp"

namespace velmora {

// How a failed expectation shows an answer.
inline void PrintTo(const Respuesta& r, std::ostream* os) {
  *os << (r.exito ? "resolved " : "rejected ") << r.json;
}

}  // namespace velmora

namespace velmora::prueba {

// The frame's environment in a test: the state it is given, the central
// bank's portal unless `consulta` says otherwise, backups in a folder of the
// test's own, and a thread per asynchronous task (joined when it goes).
class EntornoPrueba final : public EntornoComandos {
 public:
  EntornoPrueba(std::shared_ptr<AppState> estado, BasesRespaldo bases)
      : bases(std::move(bases)), estado_(std::move(estado)) {}
  EntornoPrueba(const EntornoPrueba&) = delete;
  EntornoPrueba& operator=(const EntornoPrueba&) = delete;
  ~EntornoPrueba() override {
    std::lock_guard lock(mutex_);
    for (std::thread& t : hilos_) {
      // A task that held the last handle ends here on its own thread.
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
  }

  AppState* estado() const override { return estado_.get(); }
  ConsultaBcv consulta_tasa() const override { return consulta; }
  BasesRespaldo bases_respaldo() const override { return bases; }
  void lanzar(std::function<void()> tarea) const override {
    std::lock_guard lock(mutex_);
    hilos_.emplace_back(std::move(tarea));
  }

  ConsultaBcv consulta = consultar_bcv;  // set before the calls that use it
  BasesRespaldo bases;

 private:
  std::shared_ptr<AppState> estado_;
  mutable std::mutex mutex_;
  mutable std::vector<std::thread> hilos_;
};

class Comandos {
 public:
  // `cliente`: the rate service's HTTP client, for a test that fetches from
  // a server of its own (`consultar_bcv_en`); none by default.
  explicit Comandos(std::optional<TasaActual> tasa = std::nullopt,
                    std::shared_ptr<ClienteHttp> cliente = nullptr)
      : entorno(std::move(tasa), std::move(cliente)),
        estado(std::make_shared<AppState>(entorno.estado)),
        marco(std::make_shared<EntornoPrueba>(
            estado, BasesRespaldo{entorno.carpeta() / "programa", entorno.carpeta() / "datos"})) {}

  // The answer to `nombre` with the argument object `argumentos`. An
  // asynchronous command is waited for as long as a slow machine may need;
  // one that never answers is left to the test runner's own limit.
  Respuesta llamar(std::string_view nombre, std::string_view argumentos = "{}",
                   std::chrono::milliseconds limite = std::chrono::minutes(10)) {
    return invocar(marco, nombre, argumentos, limite);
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
  std::shared_ptr<AppState> estado;
  // The frame's environment: its fetch and folders may be set by a test.
  std::shared_ptr<EntornoPrueba> marco;
};

// The arguments of a create command that takes only a name, the name written
// as it stands (a test escapes what JSON needs escaped itself).
inline std::string con_nombre(std::string_view nombre) {
  return R"({"nombre":")" + std::string(nombre) + R"("})";
}

// Each name of `casos` sent to `comando` alone: accepted, or refused as an
// invalid name whose diagnosis gives the bounds `limites` ("1-30 caracteres"),
// as the case says.
inline void crear_con_nombres(Comandos& c, std::string_view comando,
                              std::span<const std::pair<std::string, bool>> casos,
                              std::string_view limites) {
  for (const auto& [nombre, aceptado] : casos) {
    Respuesta r = c.llamar(comando, con_nombre(nombre));
    EXPECT_EQ(r.exito, aceptado) << nombre << " -> " << r.json;
    if (!aceptado) {
      EXPECT_EQ(r.json, R"({"message":"nombre invalido","diagnosis":")" + std::string(limites) +
                            R"("})");
    }
  }
}

}  // namespace velmora::prueba
