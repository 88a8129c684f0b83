// The read-only queries that go over the whole sales tree, at 10,000 and
// 100,000 stored sales, each beside the bare engine scan of the tree
// `ventas` in the same run (BM_EscaneoVentas: every entry read in key order,
// nothing decoded), with the decoded scan between the two:
// - `datos_panel` (the newest 2,000 sales, every open account, the catalogue);
// - `buscar_historial` with no filter (page 1), with a text (every label and
//   cashier normalised) and at page 200 (10,000 rows kept and sorted);
// - `buscar_deudas` on a cache miss (the rows rebuilt from every sale) and on
//   a hit (the cached rows filtered and grouped).
// Every benchmark also reports `pico_kib`: the largest peak resident memory
// of one call above the resident size before it. The ratios at the end are
// ours / the bare scan at the same size, in time and in peak memory.
//
// The stores are built once per size, before the first benchmark that needs
// them, in folders under the system temp folder removed at the end: 500
// products in 10 categories, sales of 3 lines 30 s apart ending now (so the
// newest 2,880 fall in the last 24 hours), one in 20 a debt (half of them
// open), one in 20 a settled account, one in 100 an open account, one in 500
// a credit balance; shifts of 8 hours over the whole span.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comandos/deudas.hpp"
#include "comandos/historial.hpp"
#include "comandos/panel.hpp"
#include "db/arboles.hpp"
#include "db/generacion_deudas.hpp"
#include "db/ledger.hpp"
#include "models/ajustes.hpp"
#include "models/config_negocio.hpp"
#include "models/decimal.hpp"
#include "models/jornada.hpp"
#include "models/producto.hpp"
#include "models/reloj.hpp"
#include "models/venta.hpp"
#include "servicios/app_state.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "tasa_bcv/cache_tasa.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

#include "memoria.hpp"
#include "razones.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kAhora = 1'750'000'000;
constexpr std::int64_t kEntreVentas = 30;
constexpr std::int64_t kTurno = 8 * 3600;
constexpr int kProductos = 500;
constexpr int kCategorias = 10;

Decimal D(const std::string& t) { return *Decimal::parsear(t); }

std::string sku_de(int i) { return "SKU-" + std::to_string(1000 + i); }

Producto producto(int i) {
  Producto p{
      .sku = *Sku::nuevo(sku_de(i)),
      .nombre = *Nombre::nuevo("Producto de prueba " + std::to_string(i)),
      .precio_usd = D("1." + std::to_string(10 + i % 90)),
      .impuesto_pct = D("16"),
      .stock = D(std::to_string(i % 40)),
      .capacidades = kCapacidadUnidad,
      .categoria_id = std::nullopt,
      .precio_bruto_usd = std::nullopt,
      .margen_pct = std::nullopt,
      .sin_stock = false,
      .unidad = std::nullopt,
      .es_caja = false,
      .unidades_por_caja = std::nullopt,
      .precio_paquete_usd = std::nullopt,
      .nombre_paquete = std::nullopt,
      .presentaciones = {},
  };
  if (i % 7 != 0) p.categoria_id = "cat-" + std::to_string(i % kCategorias);
  if (i % 3 != 0) p.precio_bruto_usd = D("0." + std::to_string(50 + i % 40));
  return p;
}

Venta venta(std::uint64_t n, std::uint64_t total) {
  Venta v;
  v.id = "venta-" + std::to_string(10'000'000 + n);
  v.estado = EstadoVenta::Cerrada;
  for (int i = 0; i < 3; ++i) {
    const int p = static_cast<int>((n * 31 + i * 7) % kProductos);
    v.lineas.agregar(*Sku::nuevo(sku_de(p)), *Nombre::nuevo("Producto de prueba " + std::to_string(p)),
                     D(i == 0 ? "2" : "1"), D("1.50"), D("36.5410"), "unidad");
  }
  v.tasa_del_dia = D("36.5410");
  v.total_usd = D("6.00");
  v.total_bs = D("219.2460");
  v.fecha_unix = kAhora - static_cast<std::int64_t>(total - n) * kEntreVentas;
  v.fecha_apertura_unix = v.fecha_unix - 600;
  v.pagos.push_back(PagoVenta{n % 2 ? "PAGO MOVIL" : "EFECTIVO", "BS", D("6.00"), D("219.2460"),
                              D("36.5410"), std::nullopt});
  v.canal = "venta";
  v.cliente = "Ana";
  const std::string cliente = "Cliente " + std::to_string(n % 300);
  if (n % 20 == 0) {  // a debt, open every other time
    v.es_cuenta = true;
    v.canal = "deuda";
    v.etiqueta = cliente;
    v.abonos_usd = D("1");
    if (n % 40 == 0) {
      v.estado = EstadoVenta::Abierta;
      v.fecha_unix = 0;
      v.pagos.clear();
    }
  } else if (n % 20 == 1) {
    v.es_cuenta = true;
    v.canal = "activa";
    v.etiqueta = "Mesa " + std::to_string(n % 12);
  } else if (n % 100 == 2) {
    v.es_cuenta = true;
    v.canal = "activa";
    v.etiqueta = cliente;
    v.estado = EstadoVenta::Abierta;
    v.fecha_unix = 0;
    v.pagos.clear();
  } else if (n % 500 == 3) {
    v.canal = "saldo_a_favor";
    v.lineas = {};
    v.total_usd = Decimal();
    v.total_bs = Decimal();
  }
  return v;
}

struct Escenario {
  fs::path carpeta;
  AppState estado;

  ~Escenario() {
    estado = AppState{};
    std::error_code ec;
    fs::remove_all(carpeta, ec);
  }
};

std::map<std::uint64_t, std::unique_ptr<Escenario>> escenarios;
std::string error_escenario;

bool poner(const kovra::Db& db, Arbol arbol, std::string_view clave, const Bytes& valor) {
  auto t = db.open_tree(nombre_arbol(arbol));
  return t && t->insert(clave, std::string_view(reinterpret_cast<const char*>(valor.data()),
                                                valor.size()));
}

Escenario* construir(std::uint64_t ventas) {
  auto e = std::make_unique<Escenario>();
  std::string plantilla = (fs::temp_directory_path() / "velmora_bench_consultas.XXXXXX").native();
  if (::mkdtemp(plantilla.data()) == nullptr) {
    error_escenario = "mkdtemp failed";
    return nullptr;
  }
  e->carpeta = plantilla;
  auto ledger = Ledger::abrir(e->carpeta / "db");
  if (!ledger) {
    error_escenario = "store did not open: " + texto_db_error(ledger.error());
    return nullptr;
  }
  const kovra::Db& db = ledger->db();
  bool bien = poner(db, Arbol::Config, kClaveConfig,
                    codificar_config_negocio({*Nombre::nuevo("Bodega"), 1, "", false}));
  for (int c = 0; bien && c < kCategorias; ++c) {
    const Categoria cat{"cat-" + std::to_string(c), "Categoria " + std::to_string(c)};
    bien = poner(db, Arbol::Categorias, cat.id, codificar_categoria(cat));
  }
  for (int i = 0; bien && i < kProductos; ++i) {
    const Producto p = producto(i);
    bien = poner(db, Arbol::Productos, p.sku.como_texto(), codificar_producto(p));
  }
  const std::int64_t inicio = kAhora - static_cast<std::int64_t>(ventas) * kEntreVentas - 3600;
  const char* operadores[] = {"Ana", "Beto", "Carla"};
  int k = 0;
  for (std::int64_t t = inicio; bien && t <= kAhora; t += kTurno, ++k) {
    Jornada j;
    j.id = "JOR-" + std::to_string(t);
    j.inicioUnix = t;
    j.operadorInicial = j.operadorActual = operadores[k % 3];
    j.operadoresActivos = {j.operadorActual};
    j.tasaInicio = D("36.5410");
    if (t + kTurno <= kAhora) {
      j.estado = "cerrada";
      j.finUnix = t + kTurno - 60;
    } else {
      j.estado = "abierta";
    }
    bien = ledger->guardar_jornada(j).has_value();
  }
  for (std::uint64_t n = 0; bien && n < ventas; ++n) {
    const Venta v = venta(n, ventas);
    bien = poner(db, Arbol::Ventas, v.id, codificar_venta(v));
  }
  if (!bien || !ledger->flush()) {
    error_escenario = "the store could not be filled";
    return nullptr;
  }
  e->estado.base_datos = base_datos_del_programa(std::move(*ledger));
  TasaActual tasa;
  tasa.fuente = "BCV";
  tasa.valor = D("36.5410");
  tasa.fecha_unix = kAhora - 3600;
  e->estado.servicio_tasa = std::make_shared<ServicioTasa>(
      ruta_cache_tasa(e->carpeta / "db"), nullptr, e->estado.base_datos, std::move(tasa));
  return (escenarios[ventas] = std::move(e)).get();
}

Escenario* preparar(std::uint64_t ventas) {
  if (const auto it = escenarios.find(ventas); it != escenarios.end()) return it->second.get();
  if (!error_escenario.empty()) return nullptr;
  return construir(ventas);
}

// Times `una_vez` per iteration and records its largest peak.
template <class F>
void medir(benchmark::State& state, F&& una_vez) {
  const RelojFijo reloj(kAhora);
  Escenario* e = preparar(static_cast<std::uint64_t>(state.range(0)));
  if (e == nullptr) {
    state.SkipWithError(error_escenario.c_str());
    return;
  }
  long pico = -1;
  bool bien = true;
  for (auto _ : state) {
    pico = std::max(pico, bench::pico_de([&] { bien = una_vez(e->estado) && bien; }));
  }
  if (!bien) state.SkipWithError("the query failed");
  state.counters["pico_kib"] = static_cast<double>(pico);
}

bool aceptada(const Respuesta& r) {
  benchmark::DoNotOptimize(r.json.data());
  return r.exito;
}

void BM_EscaneoVentas(benchmark::State& state) {
  medir(state, [](AppState& estado) {
    auto acceso = estado.base_datos->bloquear();
    auto t = acceso->arbol(Arbol::Ventas);
    if (!t) return false;
    std::uint64_t bytes = 0;
    kovra::Iter it = t->iter();
    while (auto entrada = it.next_view()) {
      if (!entrada->has_value()) return false;
      bytes += (*entrada)->value.size();
    }
    benchmark::DoNotOptimize(bytes);
    return true;
  });
}

void BM_EscaneoDecodificado(benchmark::State& state) {
  medir(state, [](AppState& estado) {
    auto acceso = estado.base_datos->bloquear();
    auto t = acceso->arbol(Arbol::Ventas);
    if (!t) return false;
    std::uint64_t lineas = 0;
    kovra::Iter it = t->iter();
    while (auto entrada = it.next_view()) {
      if (!entrada->has_value()) return false;
      auto v = decodificar_venta((*entrada)->value);
      if (v) lineas += v->lineas.skus.size();
    }
    benchmark::DoNotOptimize(lineas);
    return true;
  });
}

void BM_DatosPanel(benchmark::State& state) {
  medir(state, [](AppState& estado) { return aceptada(comandos::datos_panel(estado)); });
}

void BM_BuscarHistorial(benchmark::State& state) {
  medir(state, [](AppState& estado) {
    return aceptada(comandos::buscar_historial(estado, {}, {}, {}, {}, {}, {}, {}, {}, {}));
  });
}

void BM_BuscarHistorialTexto(benchmark::State& state) {
  medir(state, [](AppState& estado) {
    return aceptada(
        comandos::buscar_historial(estado, "cliente 7", {}, {}, {}, {}, {}, {}, {}, {}));
  });
}

void BM_BuscarHistorialPagina200(benchmark::State& state) {
  medir(state, [](AppState& estado) {
    return aceptada(comandos::buscar_historial(estado, {}, {}, {}, {}, {}, {}, {}, {}, 200u));
  });
}

void BM_BuscarDeudasFallo(benchmark::State& state) {
  medir(state, [](AppState& estado) {
    avanzar_generacion_deudas();  // as after any account or debt write
    return aceptada(comandos::buscar_deudas(estado, {}, {}, {}, {}, {}, {}, {}));
  });
}

void BM_BuscarDeudasAcierto(benchmark::State& state) {
  medir(state, [](AppState& estado) {
    return aceptada(comandos::buscar_deudas(estado, {}, {}, {}, {}, {}, {}, {}));
  });
}

#define CONSULTA(nombre) BENCHMARK(nombre)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)

CONSULTA(BM_EscaneoVentas);
CONSULTA(BM_EscaneoDecodificado);
CONSULTA(BM_DatosPanel);
CONSULTA(BM_BuscarHistorial);
CONSULTA(BM_BuscarHistorialTexto);
CONSULTA(BM_BuscarHistorialPagina200);
CONSULTA(BM_BuscarDeudasFallo);
CONSULTA(BM_BuscarDeudasAcierto);

std::vector<bench::Razon> razones() {
  std::vector<bench::Razon> r;
  for (const char* n : {"10000", "100000"}) {
    const std::string par = std::string("BM_EscaneoVentas/") + n;
    for (const char* propio :
         {"BM_EscaneoDecodificado", "BM_DatosPanel", "BM_BuscarHistorial",
          "BM_BuscarHistorialTexto", "BM_BuscarHistorialPagina200", "BM_BuscarDeudasFallo",
          "BM_BuscarDeudasAcierto"}) {
      r.push_back({std::string(propio) + "/" + n, par});
      r.push_back({std::string(propio) + "/" + n, par, "pico_kib"});
    }
  }
  return r;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  const int r = velmora::bench::ejecutar_con_razones(argc, argv, velmora::razones());
  velmora::escenarios.clear();
  return r;
}
