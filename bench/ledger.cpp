// The store's list reads against the raw engine scan of the same tree, in the
// same run: loading the catalogue (decode every product and build the
// columns), loading the sales list (decode every sale, sort, cut to 2000), and
// the newest-50 read of a time-keyed tree, which must cost the same on a tree
// of 100 entries as on one of 100,000. After the runs a table gives each
// read's time over its peer's.
//
// Each tree is filled once per size in a store under the system temporary
// folder, removed when the program ends.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/arboles.hpp"
#include "db/ledger.hpp"
#include "models/producto.hpp"
#include "models/redondeo.hpp"
#include "models/venta.hpp"

#include "razones.hpp"

namespace {

using namespace velmora;

// Meant for literals that are known to parse: the result of parsear is dereferenced with no check.
Decimal D(std::string_view t) {
  return *Decimal::parsear(t);
}

// Gives a view of the caller's characters without copying them, so the string behind t must
// outlive the span.
std::span<const std::uint8_t> bytes_de(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// Being noreturn, it lets callers dereference a result right after their check. std::abort runs no
// destructors, so the temporary folder of a failed run stays on disk.
[[noreturn]] void abortar(const char* que) {
  std::fprintf(stderr, "bench_ledger: %s\n", que);
  std::abort();
}

// One store per filled tree and size, kept for the whole run.
class Almacen {
 public:
  Almacen() {
    // mkdtemp needs the six trailing X characters and overwrites them in place with the unique
    // suffix, hence the mutable string; carpeta_ is set from it only after that succeeds.
    std::string plantilla = (std::filesystem::temp_directory_path() / "velmora_bench.XXXXXX");
    if (mkdtemp(plantilla.data()) == nullptr) abortar("mkdtemp");
    carpeta_ = plantilla;
    auto l = Ledger::abrir(carpeta_);
    if (!l) abortar("no se abrio el almacen");
    ledger_.emplace(std::move(*l));
  }
  ~Almacen() {
    // The store must be closed before its folder is deleted beneath it. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    ledger_.reset();
    std::error_code ec;
    std::filesystem::remove_all(carpeta_, ec);
  }
  Ledger& ledger() { return *ledger_; }
  // Takes the tree handle again for each entry; this cost falls in the filling, which happens
  // outside the timed loops.
  void poner(Arbol arbol, std::span<const std::uint8_t> clave, Bytes valor) {
    auto t = ledger_->arbol(arbol);
    if (!t || !t->insert(clave, std::move(valor))) abortar("fallo una escritura");
  }
  void flush() {
    if (!ledger_->flush()) abortar("fallo el flush");
  }

 private:
  std::filesystem::path carpeta_;
  // Optional because the store can only be opened once the constructor has made the folder, and
  // because the destructor has to close it before the folder goes.
  std::optional<Ledger> ledger_;
};

// The base of 100000 keeps the number at six digits for i below 900000, so byte order of the keys
// follows i: 0 gives P100000 and 49999 gives P149999. One product in four has es_caja set.
Producto producto(std::size_t i) {
  const std::string sku = "P" + std::to_string(100000 + i);
  return Producto{
      .sku = *Sku::nuevo(sku),
      .nombre = *Nombre::nuevo("Producto de prueba numero " + std::to_string(i)),
      .precio_usd = D("12.75"),
      .impuesto_pct = D("16"),
      .stock = D("250.500"),
      .capacidades = kCapacidadUnidad,
      .categoria_id = "c1",
      .precio_bruto_usd = D("9.80"),
      .margen_pct = D("30"),
      .sin_stock = false,
      .unidad = "unidad",
      .es_caja = i % 4 == 0,
      .unidades_por_caja = 12,
      .precio_paquete_usd = D("140"),
      .nombre_paquete = std::nullopt,
      .presentaciones = {Presentacion{"Docena", D("145"), 12}},
  };
}

Venta venta(std::size_t i) {
  Venta v;
  // Scatters the keys, so sales are not inserted in key order: i = 1 gives v1007919, i = 126 gives
  // v1997794 and i = 127 wraps round to v1005710. As 1000003 is prime and does not divide 7919,
  // ids stay distinct for i below 1000003, and they always have seven digits.
  v.id = "v" + std::to_string(1000000 + i * 7919 % 1000003);
  v.etiqueta = "Ticket";
  v.estado = EstadoVenta::Cerrada;
  for (int l = 0; l < 3; ++l) {
    v.lineas.agregar(*Sku::nuevo("P" + std::to_string(100000 + l)), *Nombre::nuevo("Harina PAN"),
                     D("2"), D("1.50"), D("36.5"), "unidad");
  }
  // The totals are written by hand and must agree with the lines above: 3 lines of 2 x 1.50 make
  // 9.00, and 9.00 x 36.5 makes 328.50.
  v.tasa_del_dia = D("36.5");
  v.total_usd = D("9.00");
  v.total_bs = D("328.500");
  v.pagos.push_back({"EFECTIVO", "BS", D("9.00"), D("328.50"), std::nullopt, std::nullopt});
  // Dates cover 5000 distinct minutes and then repeat, so i = 5000 has the date of i = 0. With
  // 100000 sales each date is shared by 20 of them, and the sort meets many ties.
  v.fecha_unix = 1700000000 + static_cast<std::int64_t>(i % 5000) * 60;
  v.firma_sha256 = std::string(64, 'a');
  v.canal = "venta";
  return v;
}

Redondeo redondeo(std::size_t i) {
  Redondeo r;
  r.id = "r" + std::to_string(1000000 + i);
  r.venta_id = "v1";
  r.monto_bs = D("1.50");
  r.tasa = D("36.5");
  // One second apart and rising with i, so the newest 50 of 100 entries are those with i from 50
  // to 99.
  r.fecha_unix = 1700000000 + static_cast<std::int64_t>(i);
  r.firma_sha256 = std::string(64, 'b');
  return r;
}

// Fills a store on the first request for a tree and size and returns the same one afterwards. The
// library may call a benchmark function several times while it settles the iteration count, and a
// read and its peer ask for the same pair, so both work on identical data.
Almacen& almacen(Arbol arbol, std::size_t n) {
  static std::map<std::pair<Arbol, std::size_t>, std::unique_ptr<Almacen>> almacenes;
  // operator[] creates a null pointer for a new pair; null here means not filled yet.
  auto& a = almacenes[{arbol, n}];
  if (a) return *a;
  a = std::make_unique<Almacen>();
  for (std::size_t i = 0; i < n; ++i) {
    switch (arbol) {
      case Arbol::Productos: {
        const Producto p = producto(i);
        a->poner(arbol, p.sku.como_bytes(), codificar_producto(p));
        break;
      }
      case Arbol::Ventas: {
        const Venta v = venta(i);
        a->poner(arbol, bytes_de(v.id), codificar_venta(v));
        break;
      }
      // Any tree other than Productos and Ventas would be filled with redondeos; the benchmarks
      // below ask only for Arbol::Redondeos.
      default: {
        const Redondeo r = redondeo(i);
        a->poner(arbol, clave_redondeo(r), codificar_redondeo(r));
        break;
      }
    }
  }
  // Flushed here so that the writes of the filling are not left for the first timed read.
  a->flush();
  return *a;
}

// The peer: every (key, value) of the tree in key order, touching their sizes.
void escanear(Almacen& a, Arbol arbol, benchmark::State& state) {
  auto t = a.ledger().arbol(arbol);
  if (!t) abortar("no se abrio el arbol");
  std::size_t bytes = 0;
  kovra::Iter it = t->iter();
  // Two layers to check: an empty item ends the scan, while an item without a value is an engine
  // error.
  while (auto item = it.next()) {
    if (!item->has_value()) abortar("error del motor");
    bytes += (*item)->first.size() + (*item)->second.size();
  }
  // Makes the sum count as used, so the compiler cannot drop the work that produces it.
  benchmark::DoNotOptimize(bytes);
  (void)state;
}

void BM_cargar_catalogo(benchmark::State& state) {
  // Fetched before the loop, so filling the store is not timed.
  Almacen& a = almacen(Arbol::Productos, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The catalogue is destroyed at the end of each iteration, so the time covers freeing it as
    // well as building it.
    auto c = a.ledger().cargar_catalogo();
    if (!c) abortar("cargar_catalogo");
    benchmark::DoNotOptimize(c->filas());
  }
}
void BM_escaneo_productos(benchmark::State& state) {
  Almacen& a = almacen(Arbol::Productos, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) escanear(a, Arbol::Productos, state);
}

void BM_cargar_ventas(benchmark::State& state) {
  Almacen& a = almacen(Arbol::Ventas, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Both registered sizes exceed 2000, so the list returned stays the same length while the
    // number of sales to decode and sort grows tenfold.
    auto v = a.ledger().cargar_ventas(2000);
    if (!v) abortar("cargar_ventas");
    benchmark::DoNotOptimize(v->size());
  }
}
void BM_escaneo_ventas(benchmark::State& state) {
  Almacen& a = almacen(Arbol::Ventas, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) escanear(a, Arbol::Ventas, state);
}

void BM_cargar_redondeos_50(benchmark::State& state) {
  Almacen& a = almacen(Arbol::Redondeos, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = a.ledger().cargar_redondeos(50);
    // The smallest tree has 100 entries, so fewer than 50 means a wrong read, and its time could
    // not be set against the peer's.
    if (!r || r->size() != 50) abortar("cargar_redondeos");
    benchmark::DoNotOptimize(r->size());
  }
}
// The peer: the engine's own backward scan of the same 50 entries.
void BM_escaneo_ultimos_50(benchmark::State& state) {
  Almacen& a = almacen(Arbol::Redondeos, static_cast<std::size_t>(state.range(0)));
  // Opened once outside the timed loop, whereas escanear opens its tree in every iteration.
  auto t = a.ledger().arbol(Arbol::Redondeos);
  if (!t) abortar("no se abrio el arbol");
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Starts again at 50 in each iteration. The loop body never changes it, so stopping after 50
    // entries rests on next_back_counted.
    std::uint64_t restantes = 50;
    kovra::Iter it = t->iter();
    while (auto item = it.next_back_counted(restantes)) {
      if (!item->has_value()) abortar("error del motor");
      bytes += (*item)->second.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

// Each Arg becomes part of the benchmark's name, as in BM_cargar_catalogo/1000. The pairs in main
// use these names, so a renamed function or changed size must be changed there too.
BENCHMARK(BM_cargar_catalogo)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_escaneo_productos)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cargar_ventas)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_escaneo_ventas)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cargar_redondeos_50)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_escaneo_ultimos_50)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  // In each pair the first time is divided by the second. The last two pairs set a read against
  // itself on 100000 and on 100 entries, where a ratio near 1 means the cost does not grow with
  // the tree.
  return velmora::bench::ejecutar_con_razones(
      argc, argv,
      {
          {"BM_cargar_catalogo/1000", "BM_escaneo_productos/1000"},
          {"BM_cargar_catalogo/10000", "BM_escaneo_productos/10000"},
          {"BM_cargar_catalogo/50000", "BM_escaneo_productos/50000"},
          {"BM_cargar_ventas/10000", "BM_escaneo_ventas/10000"},
          {"BM_cargar_ventas/100000", "BM_escaneo_ventas/100000"},
          {"BM_cargar_redondeos_50/100", "BM_escaneo_ultimos_50/100"},
          {"BM_cargar_redondeos_50/100000", "BM_escaneo_ultimos_50/100000"},
          {"BM_cargar_redondeos_50/100000", "BM_cargar_redondeos_50/100"},
          {"BM_escaneo_ultimos_50/100000", "BM_escaneo_ultimos_50/100"},
      });
}
