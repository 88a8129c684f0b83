// The charge (`registrar_venta`, the command body the till calls) for carts
// of 1, 10 and 50 lines over a catalogue of 10,000 products, in p50 and p99
// latency per charge, beside two peers measured in the same run on the same
// file system (the system's temporary folder):
// - the floor of one sync per sale: the charge writes all of its records as
//   one batch and flushes once, so one pwrite + fdatasync of as many bytes as
//   a charge of that cart writes to the log (measured on a shop of its own
//   before the runs: the bytes the process hands to write calls per charge);
// - SQLite in WAL mode with synchronous=FULL writing the same records (per
//   line the product with its new stock and a stock movement, then the sale
//   and the shift) in one transaction, values of the sizes our encodings give.
// Each charge carries a fresh idempotency key, as the page sends one per
// click. The ratios at the end are ours / the peer's, at p50 and at p99.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comandos/ventas.hpp"
#include "db/arboles.hpp"
#include "db/base_datos.hpp"
#include "models/config_negocio.hpp"
#include "models/jornada.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/venta.hpp"
#include "servicios/app_state.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

#include "razones.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

constexpr std::size_t kProductos = 10000;
// Charges per cart size, enough for a p99 of its own.
constexpr int kCobros = 100;

void exigir(bool bien, const char* que) {
  if (!bien) {
    std::fprintf(stderr, "bench_venta: %s\n", que);
    std::exit(1);
  }
}

Decimal D(const std::string& t) {
  return *Decimal::parsear(t);
}

std::string sku_de(std::size_t i) {
  return "SKU-" + std::to_string(100000 + i);
}

Producto producto(std::size_t i) {
  return Producto{*Sku::nuevo(sku_de(i)),
                  *Nombre::nuevo("Producto de prueba " + std::to_string(i)),
                  D("1." + std::to_string(10 + i % 90)),
                  D("16"),
                  D("1000000000"),
                  kCapacidadUnidad,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  false,
                  std::nullopt,
                  false,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  {}};
}

fs::path carpeta_nueva(const char* nombre) {
  std::string plantilla = (fs::temp_directory_path() / nombre).native() + ".XXXXXX";
  exigir(::mkdtemp(plantilla.data()) != nullptr, "mkdtemp");
  return plantilla;
}

// The p50 and p99 of `muestras` (seconds) as counters in microseconds.
void informar(benchmark::State& st, std::vector<double> muestras) {
  if (muestras.empty()) return;
  std::sort(muestras.begin(), muestras.end());
  auto percentil = [&](double p) {
    const auto i = static_cast<std::size_t>(p * static_cast<double>(muestras.size() - 1));
    return muestras[i] * 1e6;
  };
  st.counters["p50_us"] = percentil(0.50);
  st.counters["p99_us"] = percentil(0.99);
}

// A shop with the business set up, an open shift, the catalogue and a rate.
struct Tienda {
  fs::path carpeta = carpeta_nueva("velmora_bench_venta");
  AppState estado;

  Tienda() {
    auto ledger = Ledger::abrir(carpeta / "velmora_db");
    exigir(ledger.has_value(), "abrir la tienda");
    estado.base_datos = base_datos_del_programa(std::move(*ledger));
    TasaActual tasa{"MANUAL", D("36.50"), 1'700'000'000, std::nullopt};
    estado.servicio_tasa = std::make_shared<ServicioTasa>(tasa);
    auto acceso = estado.base_datos->bloquear();
    auto config = acceso->arbol(Arbol::Config);
    exigir(config.has_value(), "arbol config");
    exigir(config
               ->insert(std::string_view(kClaveConfig),
                        [] {
                          Bytes b = codificar_config_negocio(
                              {*Nombre::nuevo("Bodega"), 1, "", false});
                          return std::string(b.begin(), b.end());
                        }())
               .has_value(),
           "config");
    Jornada j;
    j.id = "JOR-BENCH";
    j.estado = "abierta";
    j.inicioUnix = 1'700'000'000;
    j.operadorActual = "Ana";
    j.operadoresActivos = {"Ana"};
    j.tasaInicio = D("36.50");
    exigir(acceso->guardar_jornada(j).has_value(), "jornada");
    auto productos = acceso->arbol(Arbol::Productos);
    exigir(productos.has_value(), "arbol productos");
    for (std::size_t i = 0; i < kProductos; ++i) {
      const Producto p = producto(i);
      exigir(productos->insert(clave_producto(p), codificar_producto(p)).has_value(), "producto");
    }
    exigir(acceso->flush().has_value(), "flush");
  }
  ~Tienda() {
    estado = {};
    std::error_code ec;
    fs::remove_all(carpeta, ec);
  }
};

std::vector<ItemVentaDto> carrito(std::size_t lineas, std::size_t ronda) {
  std::vector<ItemVentaDto> items;
  for (std::size_t i = 0; i < lineas; ++i) {
    ItemVentaDto item;
    item.sku = sku_de((ronda * 7919 + i * 97) % kProductos);
    item.cantidad = "1";
    items.push_back(std::move(item));
  }
  return items;
}

// Bytes this process has handed to write calls so far ("wchar" of
// /proc/self/io).
std::uint64_t bytes_escritos() {
  std::ifstream io("/proc/self/io");
  std::string clave;
  std::uint64_t valor = 0;
  while (io >> clave >> valor) {
    if (clave == "wchar:") return valor;
  }
  exigir(false, "/proc/self/io");
  return 0;
}

Respuesta cobrar(Tienda& tienda, std::size_t lineas, std::size_t ronda) {
  return comandos::registrar_venta(tienda.estado, carrito(lineas, ronda), "0", std::nullopt,
                                   std::nullopt, std::nullopt, "clave-" + std::to_string(ronda));
}

// The bytes a charge of `lineas` lines writes, on average over a few charges
// of a shop of its own.
std::size_t bytes_por_cobro(std::size_t lineas) {
  static std::map<std::size_t, std::size_t> medidos;
  if (auto it = medidos.find(lineas); it != medidos.end()) return it->second;
  Tienda tienda;
  constexpr std::size_t kMuestras = 20;
  for (std::size_t i = 0; i < 3; ++i) exigir(cobrar(tienda, lineas, i).exito, "cobro previo");
  const std::uint64_t antes = bytes_escritos();
  for (std::size_t i = 0; i < kMuestras; ++i) exigir(cobrar(tienda, lineas, 3 + i).exito, "cobro");
  const std::size_t bytes = static_cast<std::size_t>((bytes_escritos() - antes) / kMuestras);
  medidos[lineas] = bytes;
  return bytes;
}

void registrar_venta(benchmark::State& st) {
  const auto lineas = static_cast<std::size_t>(st.range(0));
  Tienda tienda;
  std::vector<double> muestras;
  std::size_t ronda = 0;
  for (auto _ : st) {
    const auto t0 = Reloj::now();
    Respuesta r = cobrar(tienda, lineas, ronda++);
    const std::chrono::duration<double> dt = Reloj::now() - t0;
    exigir(r.exito, r.json.c_str());
    st.SetIterationTime(dt.count());
    muestras.push_back(dt.count());
  }
  informar(st, std::move(muestras));
}

// One durable write of as many bytes as a charge of that cart writes.
void piso_fdatasync(benchmark::State& st) {
  const std::size_t bytes = bytes_por_cobro(static_cast<std::size_t>(st.range(0)));
  const fs::path carpeta = carpeta_nueva("velmora_bench_fdatasync");
  const int fd = ::open((carpeta / "registro").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  exigir(fd >= 0, "open");
  const std::string registro(bytes, 'r');
  off_t pos = 0;
  std::vector<double> muestras;
  for (auto _ : st) {
    const auto t0 = Reloj::now();
    exigir(::pwrite(fd, registro.data(), registro.size(), pos) ==
               static_cast<ssize_t>(registro.size()),
           "pwrite");
    exigir(::fdatasync(fd) == 0, "fdatasync");
    pos += static_cast<off_t>(registro.size());
    const std::chrono::duration<double> dt = Reloj::now() - t0;
    st.SetIterationTime(dt.count());
    muestras.push_back(dt.count());
  }
  ::close(fd);
  std::error_code ec;
  fs::remove_all(carpeta, ec);
  st.counters["bytes"] = static_cast<double>(bytes);
  informar(st, std::move(muestras));
}

// The same record writes in SQLite, one transaction per charge.
void sqlite_wal_full(benchmark::State& st) {
  const auto lineas = static_cast<std::size_t>(st.range(0));
  const fs::path carpeta = carpeta_nueva("velmora_bench_sqlite");
  sqlite3* db = nullptr;
  exigir(sqlite3_open((carpeta / "tienda.db").c_str(), &db) == SQLITE_OK, "sqlite open");
  auto exec = [&](const char* sql) {
    exigir(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  };
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec("CREATE TABLE productos(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
  exec("CREATE TABLE movimientos(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
  exec("CREATE TABLE ventas(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
  exec("CREATE TABLE jornadas(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
  sqlite3_stmt* poner[4] = {};
  const char* tablas[4] = {"productos", "movimientos", "ventas", "jornadas"};
  for (int i = 0; i < 4; ++i) {
    const std::string sql =
        std::string("INSERT OR REPLACE INTO ") + tablas[i] + "(k, v) VALUES(?, ?)";
    exigir(sqlite3_prepare_v2(db, sql.c_str(), -1, &poner[i], nullptr) == SQLITE_OK, "prepare");
  }
  auto insertar = [&](int tabla, const std::string& k, const Bytes& v) {
    sqlite3_stmt* s = poner[tabla];
    sqlite3_bind_blob(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    exigir(sqlite3_step(s) == SQLITE_DONE, "sqlite insert");
    sqlite3_reset(s);
  };

  exec("BEGIN");
  for (std::size_t i = 0; i < kProductos; ++i) insertar(0, sku_de(i), codificar_producto(producto(i)));
  exec("COMMIT");

  // Values of the sizes the charge writes.
  const MovimientoStock m{"00000000-0000-4000-8000-000000000000", sku_de(0), D("-1"),
                          TipoMovimiento::Venta, std::string(36, 'v'), 1'700'000'000,
                          std::string(64, 'f')};
  const Bytes movimiento = codificar_movimiento(m);
  Venta v;
  v.id = std::string(36, 'v');
  v.estado = EstadoVenta::Cerrada;
  for (std::size_t i = 0; i < lineas; ++i) {
    const Producto p = producto(i);
    v.lineas.agregar(p.sku, p.nombre, D("1"), p.precio_usd, D("36.50"), "unidad");
  }
  v.firma_sha256 = std::string(64, 'f');
  v.canal = "venta";
  v.cliente = "Ana";
  v.estado_vuelto = "SIN_VUELTO";
  const Bytes venta = codificar_venta(v);
  Jornada j;
  j.id = "JOR-BENCH";
  j.estado = "abierta";
  j.operadoresActivos = {"Ana"};
  const Bytes jornada = codificar_jornada(j);

  std::vector<double> muestras;
  std::size_t ronda = 0;
  for (auto _ : st) {
    const auto t0 = Reloj::now();
    exec("BEGIN");
    for (std::size_t i = 0; i < lineas; ++i) {
      const std::size_t fila = (ronda * 7919 + i * 97) % kProductos;
      insertar(0, sku_de(fila), codificar_producto(producto(fila)));
      insertar(1, std::to_string(ronda) + "-" + std::to_string(i), movimiento);
    }
    insertar(2, "venta-" + std::to_string(ronda), venta);
    insertar(3, "JOR-BENCH", jornada);
    exec("COMMIT");
    const std::chrono::duration<double> dt = Reloj::now() - t0;
    st.SetIterationTime(dt.count());
    muestras.push_back(dt.count());
    ++ronda;
  }
  for (sqlite3_stmt* s : poner) sqlite3_finalize(s);
  sqlite3_close(db);
  std::error_code ec;
  fs::remove_all(carpeta, ec);
  informar(st, std::move(muestras));
}

void carritos(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
  // One count for every cart: Google Benchmark keeps one per benchmark.
  b->Arg(1)->Arg(10)->Arg(50)->Iterations(kCobros);
}

BENCHMARK(registrar_venta)->Apply(carritos);
BENCHMARK(piso_fdatasync)->Apply(carritos);
BENCHMARK(sqlite_wal_full)->Apply(carritos);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using velmora::bench::Razon;
  // The full names Google Benchmark gives the runs: "<name>/<lines>/iterations:<n>/manual_time".
  auto nombre = [](const char* funcion, const char* lineas) {
    return std::string(funcion) + "/" + lineas + "/iterations:" +
           std::to_string(velmora::kCobros) + "/manual_time";
  };
  std::vector<Razon> razones;
  for (const char* lineas : {"1", "10", "50"}) {
    for (const char* par : {"piso_fdatasync", "sqlite_wal_full"}) {
      for (const char* contador : {"p50_us", "p99_us"}) {
        razones.push_back(Razon{nombre("registrar_venta", lineas), nombre(par, lineas), contador});
      }
    }
  }
  return velmora::bench::ejecutar_con_razones(argc, argv, std::move(razones));
}
