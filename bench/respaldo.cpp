// Export and restore of a whole store through the backup services, beside
// the two tools that bound them, run on the same backup file in the same run:
// `cp` (plus `sync` of the copy, since the export syncs its file) for the
// export's write path, and `sha256sum` for the restore's read-and-hash path.
// Also the restore's peak memory: the restore streams the file and holds one
// entry at a time, so its peak stays far below the file's size.
//
// The store holds sales of 20 lines (the bulk of a real shop's store) up to
// VELMORA_BENCH_RESPALDO_MB megabytes of backup file (default 200); it is
// built once, before the first benchmark, in a folder under the system temp
// folder that is removed at the end. The ratios at the end are our time over
// the peer's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/arboles.hpp"
#include "db/ledger.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "servicios/app_state.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "servicios/respaldos/respaldos.hpp"

#include "memoria.hpp"
#include "razones.hpp"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;

Decimal D(const char* t) {
  return *Decimal::parsear(t);
}

std::uint64_t megabytes_pedidos() {
  const char* v = std::getenv("VELMORA_BENCH_RESPALDO_MB");
  if (v == nullptr || *v == '\0') return 200;
  const long long mb = std::atoll(v);
  return mb > 0 ? static_cast<std::uint64_t>(mb) : 200;
}

Venta venta(std::uint64_t n) {
  Venta v;
  v.id = "venta-" + std::to_string(10'000'000 + n);
  v.estado = EstadoVenta::Cerrada;
  for (int i = 0; i < 20; ++i) {
    const std::string sku = "SKU-" + std::to_string(1000 + (n * 31 + i) % 5000);
    const std::string nombre = "Producto de prueba numero " + std::to_string((n + i) % 977);
    v.lineas.agregar(*Sku::nuevo(sku), *Nombre::nuevo(nombre), D(i % 3 == 0 ? "0.750" : "2"),
                     D("3.25"), D("36.5410"), i % 4 == 0 ? "paquete" : "unidad");
  }
  v.tasa_del_dia = D("36.5410");
  v.total_usd = D("118.6250");
  v.total_bs = D("4334.6951250");
  v.monto_recibido_bs = D("4400.00");
  v.vuelto_bs = D("65.30");
  v.pagos.push_back(
      PagoVenta{"Pago movil", "BS", D("118.63"), D("4400.00"), D("36.5410"), std::to_string(n)});
  v.estado_vuelto = "PAGADO";
  v.fecha_apertura_unix = 1'700'000'000 + static_cast<std::int64_t>(n);
  v.fecha_unix = v.fecha_apertura_unix + 60;
  v.firma_sha256 = std::string(64, 'a');
  v.canal = "venta";
  v.cliente = "Ana";
  return v;
}

// The store, its backup file and the application state over it.
struct Escenario {
  fs::path carpeta;
  std::string archivo;
  std::string copia;
  std::uint64_t bytes_archivo = 0;
  AppState estado;

  ~Escenario() {
    estado = AppState{};
    std::error_code ec;
    fs::remove_all(carpeta, ec);
  }
};

Escenario* escenario = nullptr;
std::string error_escenario;

Escenario* preparar() {
  if (escenario != nullptr || !error_escenario.empty()) return escenario;
  auto e = std::make_unique<Escenario>();
  std::string plantilla = (fs::temp_directory_path() / "velmora_bench_respaldo.XXXXXX").native();
  if (::mkdtemp(plantilla.data()) == nullptr) {
    error_escenario = "mkdtemp failed";
    return nullptr;
  }
  e->carpeta = plantilla;
  e->archivo = (e->carpeta / "store.backup").native();
  e->copia = (e->carpeta / "copy.backup").native();
  auto ledger = Ledger::abrir(e->carpeta / "db");
  if (!ledger) {
    error_escenario = "store did not open: " + texto_db_error(ledger.error());
    return nullptr;
  }
  auto ventas = ledger->arbol(Arbol::Ventas);
  if (!ventas) {
    error_escenario = "tree did not open";
    return nullptr;
  }
  const std::uint64_t objetivo = megabytes_pedidos() * 1'000'000;
  std::uint64_t escritos = 0;
  for (std::uint64_t n = 0; escritos < objetivo; ++n) {
    const Venta v = venta(n);
    const Bytes valor = codificar_venta(v);
    if (!ventas->insert(
            v.id, std::string_view(reinterpret_cast<const char*>(valor.data()), valor.size()))) {
      error_escenario = "insert failed";
      return nullptr;
    }
    escritos += 8 + v.id.size() + valor.size();
  }
  if (!ledger->flush()) {
    error_escenario = "flush failed";
    return nullptr;
  }
  e->estado.base_datos = base_datos_del_programa(std::move(*ledger));
  if (auto m = exportar_backup(e->estado, BackupRuta{e->archivo}); !m) {
    error_escenario = "export failed: " + m.error().message;
    return nullptr;
  }
  std::error_code ec;
  e->bytes_archivo = fs::file_size(e->archivo, ec);
  // The store and the first backup were just written: their write-back would
  // otherwise fall on whichever row runs first.
  ::sync();
  escenario = e.release();
  return escenario;
}

// Runs a tool to its end; false when it could not run or failed.
bool correr(std::vector<std::string> argumentos) {
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int r = ::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) return false;
  int estado = 0;
  return ::waitpid(pid, &estado, 0) == pid && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

template <class F>
void medir(benchmark::State& state, F&& una_vez) {
  Escenario* e = preparar();
  if (e == nullptr) {
    state.SkipWithError(error_escenario.c_str());
    return;
  }
  // One untimed run first, for every row alike: the first write of a few
  // hundred megabytes after the store was built pays for the kernel finding
  // fresh page-cache memory, which would fall on whichever row runs first.
  if (!una_vez(*e)) {
    state.SkipWithError("the operation failed");
    return;
  }
  for (auto _ : state) {
    const auto inicio = std::chrono::steady_clock::now();
    const bool bien = una_vez(*e);
    const auto fin = std::chrono::steady_clock::now();
    if (!bien) {
      state.SkipWithError("the operation failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(fin - inicio).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * e->bytes_archivo));
  state.counters["archivo_mb"] = static_cast<double>(e->bytes_archivo) / 1e6;
}

void BM_Exportar(benchmark::State& state) {
  medir(state,
        [](Escenario& e) { return exportar_backup(e.estado, BackupRuta{e.copia}).has_value(); });
}

void BM_CpYSync(benchmark::State& state) {
  medir(state, [](Escenario& e) {
    return correr({"cp", e.archivo, e.copia}) && correr({"sync", e.copia});
  });
}

void BM_Restaurar(benchmark::State& state) {
  long pico = -1;
  medir(state, [&](Escenario& e) {
    bool bien = false;
    pico = std::max(pico, bench::pico_de([&] {
      bien = importar_backup(e.estado, BackupRuta{e.archivo}).has_value();
    }));
    return bien;
  });
  state.counters["pico_kib"] = static_cast<double>(pico);
}

void BM_Sha256sum(benchmark::State& state) {
  medir(state, [](Escenario& e) { return correr({"sha256sum", e.archivo}); });
}

BENCHMARK(BM_Exportar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpYSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Restaurar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sha256sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);


}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  const int rc = velmora::bench::ejecutar_con_razones(
      argc, argv, {{"BM_Exportar", "BM_CpYSync"}, {"BM_Restaurar", "BM_Sha256sum"}});
  delete velmora::escenario;
  return rc;
}
