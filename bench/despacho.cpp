// The command frame's own cost, each command beside its body called directly
// in the same run:
// - `latido` (one atomic store) through `despachar_comando`, beside
//   `comandos::latido` on the state;
// - `obtener_tasa_bcv` (the rate under its read lock, written as JSON)
//   through `despachar_comando`, beside `comandos::obtener_tasa_bcv`.
// A dispatched call is what the shell hands over for one call of the page:
// the name, the parsed argument object, a fresh reply channel and the
// application; the frame selects the row, looks the state up, reads the
// (absent) arguments, runs the body and answers through the channel.
// Each call is timed on its own for p50 and p99 (counters p50_ns, p99_ns);
// the ratios at the end are through the frame / direct, by mean time and by
// each percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/despacho_comando.hpp"
#include "comandos/despacho.hpp"
#include "comandos/negocio.hpp"
#include "comandos/tasa.hpp"
#include "shell/aplicacion.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

#include "razones.hpp"

namespace velmora {
namespace {

using Reloj = std::chrono::steady_clock;

// An application without windows, with a state whose rate is 36 after 32 (so
// the answer carries a change in percent and a direction).
class AplicacionBanco final : public Aplicacion {
 public:
  AplicacionBanco() : Aplicacion(std::nullopt) {
    estado_app = std::make_shared<AppState>();
    TasaActual tasa{"BCV", *Decimal::parsear("36.50"), 1700000000, *Decimal::parsear("32")};
    estado_app->servicio_tasa = std::make_shared<ServicioTasa>(tasa);
    estado().gestionar(estado_app);
  }
  std::shared_ptr<Ventana> ventana(std::string_view) override { return nullptr; }

  std::shared_ptr<AppState> estado_app;
};

std::shared_ptr<AplicacionBanco> aplicacion() {
  static auto app = std::make_shared<AplicacionBanco>();
  return app;
}

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Runs `llamada` once per iteration, timing each call.
template <class Llamar>
void medir(benchmark::State& state, Llamar&& llamar) {
  std::vector<double> ns;
  ns.reserve(1 << 20);
  for (auto _ : state) {
    const auto inicio = Reloj::now();
    llamar();
    const auto fin = Reloj::now();
    if (ns.size() < ns.capacity()) ns.push_back(std::chrono::duration<double, std::nano>(fin - inicio).count());
  }
  state.counters["p50_ns"] = percentil(ns, 0.50);
  state.counters["p99_ns"] = percentil(ns, 0.99);
}

void despachar(std::string_view nombre) {
  Respuesta respuesta;
  CanalRespuesta canal([&](Respuesta r) { respuesta = std::move(r); });
  if (!despachar_comando(Llamada{std::string(nombre), JsonValor::objeto(), canal, aplicacion()})) {
    std::abort();
  }
  if (!respuesta.exito) std::abort();
  benchmark::DoNotOptimize(respuesta.json.data());
}

void BM_LatidoDespachado(benchmark::State& state) {
  medir(state, [] { despachar("latido"); });
}
BENCHMARK(BM_LatidoDespachado);

void BM_LatidoDirecto(benchmark::State& state) {
  AppState& estado = *aplicacion()->estado_app;
  medir(state, [&] {
    Respuesta r = comandos::latido(estado);
    benchmark::DoNotOptimize(r.json.data());
  });
}
BENCHMARK(BM_LatidoDirecto);

void BM_ObtenerTasaDespachado(benchmark::State& state) {
  medir(state, [] { despachar("obtener_tasa_bcv"); });
}
BENCHMARK(BM_ObtenerTasaDespachado);

void BM_ObtenerTasaDirecto(benchmark::State& state) {
  AppState& estado = *aplicacion()->estado_app;
  medir(state, [&] {
    Respuesta r = comandos::obtener_tasa_bcv(estado);
    benchmark::DoNotOptimize(r.json.data());
  });
}
BENCHMARK(BM_ObtenerTasaDirecto);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using velmora::bench::Razon;
  std::vector<Razon> razones;
  for (const auto& [propio, par] :
       {std::pair{"BM_LatidoDespachado", "BM_LatidoDirecto"},
        std::pair{"BM_ObtenerTasaDespachado", "BM_ObtenerTasaDirecto"}}) {
    for (const char* contador : {"", "p50_ns", "p99_ns"}) razones.push_back({propio, par, contador});
  }
  return velmora::bench::ejecutar_con_razones(argc, argv, std::move(razones));
}
