// Checkout costs, each beside a named peer measured in the same run:
// - construir_lineas_venta for a 50-item cart over a 5,000-product catalogue,
//   beside the peer of the 50 catalogue lookups alone (Catalogo::buscar_sku),
//   which shows what pricing and the whole-cart stock check add to finding
//   the rows;
// - one owner-PIN verification (Argon2id, 64 MiB, 3 passes, 4 lanes) beside
//   the `argon2` command-line tool computing the same hash, in time and in
//   peak resident memory (each measured in a child process: ours forked, the
//   tool executed; the counter is the child's peak less that of a child that
//   does nothing).
// The ratios at the end are our time / the peer's time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "models/catalogo.hpp"
#include "models/decimal.hpp"
#include "models/producto.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/negocio/verificador_pin.hpp"

#include "razones.hpp"

namespace velmora {
namespace {

constexpr std::size_t kProductos = 5000;
constexpr std::size_t kItems = 50;
constexpr const char* kPin = "482915";

Decimal D(const std::string& t) {
  return *Decimal::parsear(t);
}

Catalogo catalogo_de_prueba() {
  std::vector<Producto> productos;
  productos.reserve(kProductos);
  for (std::size_t i = 0; i < kProductos; ++i) {
    const std::string sku = "SKU-" + std::to_string(100000 + i);
    Producto p{*Sku::nuevo(sku),
               *Nombre::nuevo("Producto de prueba " + std::to_string(i)),
               D("1." + std::to_string(10 + i % 90)),
               D("16"),
               D("100000"),
               static_cast<std::uint16_t>(i % 3 == 0 ? 0x3 : 0x1),
               std::nullopt,
               std::nullopt,
               std::nullopt,
               false,
               std::nullopt,
               i % 5 == 0,
               i % 5 == 0 ? std::optional<std::uint32_t>(12) : std::nullopt,
               std::nullopt,
               std::nullopt,
               {}};
    if (i % 7 == 0) p.presentaciones = {{"docena", D("11.50"), 12}, {"par", D("2.10"), 2}};
    productos.push_back(std::move(p));
  }
  return Catalogo::desde_productos(std::move(productos));
}

// Items spread over the whole catalogue, in lower case with blanks around
// them as the till may send them, with every kind of sale mode.
std::vector<ItemVentaDto> carrito() {
  std::vector<ItemVentaDto> items;
  for (std::size_t k = 0; k < kItems; ++k) {
    const std::size_t i = (k * 97 + 13) % kProductos;
    ItemVentaDto item;
    item.sku = " sku-" + std::to_string(100000 + i) + " ";
    item.cantidad = i % 3 == 0 ? "1,5" : "2";
    if (i % 7 == 0) {
      item.modo_venta = "Docena";
    } else if (i % 5 == 0) {
      item.modo_venta = "paquete";
    }
    items.push_back(std::move(item));
  }
  return items;
}

const CargadorLotes kSinLotes = []() -> std::expected<TablaLotes, DbError> { return TablaLotes{}; };

void BM_ConstruirLineas50de5000(benchmark::State& state) {
  const Catalogo catalogo = catalogo_de_prueba();
  const std::vector<ItemVentaDto> items = carrito();
  const Decimal tasa = D("36.5410");
  for (auto _ : state) {
    auto r = construir_lineas_venta(catalogo, items, tasa, kSinLotes);
    if (!r) state.SkipWithError("cart refused");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ConstruirLineas50de5000)->Unit(benchmark::kMicrosecond);

void BM_BuscarSku50de5000(benchmark::State& state) {
  const Catalogo catalogo = catalogo_de_prueba();
  std::vector<std::string> skus;
  for (std::size_t k = 0; k < kItems; ++k) {
    skus.push_back("SKU-" + std::to_string(100000 + (k * 97 + 13) % kProductos));
  }
  for (auto _ : state) {
    std::size_t suma = 0;
    for (const auto& s : skus) suma += catalogo.buscar_sku(s).value_or(0);
    benchmark::DoNotOptimize(suma);
  }
}
BENCHMARK(BM_BuscarSku50de5000)->Unit(benchmark::kMicrosecond);

// Peak resident memory (KiB) of a child that runs `trabajo` and exits.
template <class F>
long pico_hijo_kib(F&& trabajo) {
  const pid_t pid = fork();
  if (pid == 0) {
    trabajo();
    _exit(0);
  }
  int estado = 0;
  rusage uso{};
  if (pid < 0 || wait4(pid, &estado, 0, &uso) != pid) return -1;
  return uso.ru_maxrss;
}

// Runs the argon2 tool on the PIN with the verifier's parameters; its peak
// resident memory (KiB), or -1 when it could not run.
long correr_argon2_cli() {
  int tubo[2];
  if (pipe(tubo) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[0], STDIN_FILENO);
    close(tubo[0]);
    close(tubo[1]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execlp("argon2", "argon2", "sal-de-16-bytes!", "-id", "-t", "3", "-k", "65536", "-p", "4", "-l",
           "32", "-e", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(tubo[0]);
  const std::string pin = kPin;
  const bool escrito = write(tubo[1], pin.data(), pin.size()) == static_cast<ssize_t>(pin.size());
  close(tubo[1]);
  int estado = 0;
  rusage uso{};
  if (pid < 0 || wait4(pid, &estado, 0, &uso) != pid || !escrito || !WIFEXITED(estado) ||
      WEXITSTATUS(estado) != 0) {
    return -1;
  }
  return uso.ru_maxrss;
}

void BM_VerificarPin(benchmark::State& state) {
  const std::string verificador = crear_verificador_pin(kPin);
  for (auto _ : state) {
    if (!verificar_pin(kPin, verificador)) state.SkipWithError("PIN refused");
  }
  const long base = pico_hijo_kib([] {});
  const long pico = pico_hijo_kib([&] {
    if (!verificar_pin(kPin, verificador)) _exit(1);
  });
  state.counters["pico_kib"] = static_cast<double>(pico - base);
}
BENCHMARK(BM_VerificarPin)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Argon2Cli(benchmark::State& state) {
  long pico = 0;
  for (auto _ : state) {
    pico = correr_argon2_cli();
    if (pico < 0) {
      state.SkipWithError("the argon2 tool did not run (scripts/deps.sh installs it)");
      break;
    }
  }
  // An executed tool starts from a fresh image: its peak is its own.
  state.counters["pico_kib"] = static_cast<double>(pico);
}
BENCHMARK(BM_Argon2Cli)->Unit(benchmark::kMillisecond)->Iterations(5);


}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  return velmora::bench::ejecutar_con_razones(
      argc, argv,
      {{"BM_ConstruirLineas50de5000", "BM_BuscarSku50de5000"},
       {"BM_VerificarPin/iterations:5", "BM_Argon2Cli/iterations:5"},
       {"BM_VerificarPin/iterations:5", "BM_Argon2Cli/iterations:5", "pico_kib"}});
}
