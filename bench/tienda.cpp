// Every command the page uses, against a generated shop of a year and a half
// (100,000 records in `ventas`) and of a few weeks (10,000), each beside a
// raw scan of the trees it reads, measured in the same run. With
// `VELMORA_TIENDA_MILLON=1` a shop of ten years of a busy till (1,000,000
// records) is measured after them; building it takes minutes and a few GiB,
// so it is not part of an ordinary run.
//
// The shop is built through the store layer (`Ledger`: sales, roundings,
// shifts, stock movements) under the clock and randomness seams, from one
// seeded generator, so two runs build the same shop:
// - 2,000 products in 20 categories: one in ten weighed, one in ten
//   perishable with four batches each, one in seven with presentations, one
//   in twenty sold by the box, one in thirty kept without stock;
// - 200 records a day, each a direct sale of 1 to 20 lines (one in ten keeps
//   its change as a rounding), a tab at a table settled the same day, or a
//   debt with up to three part payments (each a record of its own), settled
//   in four cases of ten; a settled tab now and then leaves a credit
//   balance; one direct sale in a hundred is voided (its copy in
//   `anulaciones`, its rounding countered);
// - a shift every 40 hours (300 at 100,000 records), the newest open;
// - one stock movement for every five records (20,000 at 100,000).
//
// Each row is one command with the arguments the page sends, run as many
// times as its row says (`VELMORA_TIENDA_VECES` multiplies every count):
// p50 and p99 of its time, the largest peak resident memory of one call above
// the resident size before it (the store's page cache is already resident: a
// scan of every tree runs before the first row; the peak is measured on one
// extra call in eight, apart from the timed ones), and the ratio of its p50 to
// the p50 of the raw scan of the trees it reads (every entry read in key
// order, nothing decoded). The rows marked "primera" time the first call
// after the store is opened again, against the first raw scan after an open
// (the store as the program leaves it after its first start on it: the sales
// summary's copy in the store complete, db/resumen_guardado.hpp, and the
// history's blocks, db/historial_bloques.hpp; without them when
// `VELMORA_TIENDA_SIN_COPIA=1`, as a store of the program before);
// "primera, preparada" the same once the program's preparation at a start
// (`comandos::preparar_consultas`, which the program runs off the window's
// thread while the page loads) has run, and "preparar_consultas (primera)"
// that preparation itself. The row "registrar_venta (durante auto_backup)" times a charge made while
// an automatic backup runs on another thread: the backup is started untimed,
// and the charge is made once its file has appeared in the backups folder.
// The row "cp -r almacén", the peer of "auto_backup", copies the store's
// folder with the system's `cp -r` (the copy removed untimed); the rows
// "(tras auto_backup)" time a screen's call right after an untimed backup,
// against the same call's own row. The table ends with the process's true
// peak resident size, through every reset of the counter the peaks use.
//
// The store lives under `VELMORA_TIENDA_DIR` (default /dev/shm when it
// exists, else the system temporary folder) and is removed at the end
// (kept, and its folder printed, with `VELMORA_TIENDA_CONSERVAR=1`); on a
// memory file system the engine's syncs cost next to nothing, so the till's
// rows are their cost apart from the syncs. A kept shop holds the list of
// what the rows act on (tienda.txt); `VELMORA_TIENDA_REUSAR=<folder>` runs
// the rows of a shop of its size on that folder instead of building one (the
// rows write to it, so give it a copy of the kept folder; it is never
// removed). The program prints Google Benchmark's aggregates and then one
// table of every row.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "comandos/ajustes.hpp"
#include "comandos/cuentas.hpp"
#include "comandos/deudas.hpp"
#include "comandos/historial.hpp"
#include "comandos/jornadas.hpp"
#include "comandos/negocio.hpp"
#include "comandos/panel.hpp"
#include "comandos/preparacion.hpp"
#include "comandos/productos.hpp"
#include "comandos/respaldos.hpp"
#include "comandos/stock.hpp"
#include "comandos/ventas.hpp"
#include "db/arboles.hpp"
#include "db/firmas.hpp"
#include "db/generacion_deudas.hpp"
#include "db/historial_bloques.hpp"
#include "db/ledger.hpp"
#include "db/resumen_guardado.hpp"
#include "db/tanda.hpp"
#include "models/aleatorio.hpp"
#include "models/anulacion.hpp"
#include "models/config_negocio.hpp"
#include "models/decimal.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/redondeo.hpp"
#include "models/reloj.hpp"
#include "models/uuid.hpp"
#include "models/venta.hpp"
#include "servicios/app_state.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "servicios/venta/registrar_redondeo.hpp"
#include "tasa_bcv/cache_tasa.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

#include "memoria.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kAhora = 1'750'000'000;
constexpr std::int64_t kDia = 86'400;
constexpr std::uint64_t kRegistrosPorDia = 200;
constexpr std::int64_t kTurno = 40 * 3600;
constexpr int kProductos = 2000;
constexpr int kCategorias = 20;
constexpr int kLotesPorPerecedero = 4;
constexpr const char* kTasa = "36.5410";
constexpr const char* kOperadores[] = {"Ana", "Beto", "Carla", "Dario"};
constexpr const char* kClientes[] = {"José Pérez",   "María Gómez",  "Luis Rodríguez",
                                     "Ana Martínez", "Pedro Suárez", "Carmen Díaz",
                                     "Jesús Álvarez", "Rosa Ñáñez",  "Taller Norte",
                                     "Bodega El Sol"};
struct Metodo {
  const char* nombre;
  const char* moneda;
};
constexpr Metodo kMetodos[] = {
    {"EFECTIVO", "BS"}, {"PAGO MOVIL", "BS"}, {"PUNTO DE VENTA", "BS"},
    {"DIVISAS", "USD"}, {"ZELLE", "USD"},
};

Decimal D(const std::string& t) { return *Decimal::parsear(t); }

// xorshift64*: the whole shop comes from one seed.
class Generador {
 public:
  explicit Generador(std::uint64_t semilla) : estado_(semilla | 1) {}
  std::uint64_t siguiente() {
    estado_ ^= estado_ >> 12;
    estado_ ^= estado_ << 25;
    estado_ ^= estado_ >> 27;
    return estado_ * 0x2545F4914F6CDD1DULL;
  }
  // In [0, n).
  std::uint64_t hasta(std::uint64_t n) { return siguiente() % n; }
  bool uno_en(std::uint64_t n) { return hasta(n) == 0; }

 private:
  std::uint64_t estado_;
};

std::string sku_de(int i) { return fmt::format("P{:04}", i); }

Decimal dinero(std::uint64_t centavos) {
  return *Decimal::desde_partes(centavos, false, 2);
}

struct Medida {
  std::string nombre;
  std::uint64_t ventas = 0;
  std::string par;  // the peer row's name, empty for a peer
  double p50 = 0;   // seconds
  double p99 = 0;
  double pico_kib = -1;
  int veces = 0;
};

// --- the shop ---------------------------------------------------------------------

struct Tienda {
  std::uint64_t ventas = 0;
  fs::path carpeta;
  AppState estado;
  std::vector<std::string> del_turno;   // direct sales of the open shift, to void
  std::vector<std::string> deudas;      // open debts
  std::vector<std::string> cuentas;     // open tabs
  std::string deuda_saldada;
  std::vector<ItemVentaDto> carrito;
  std::uint64_t claves = 0;             // idempotency keys used
  // The automatic backup a row runs beside its call.
  std::thread respaldo;
  std::atomic<bool> respaldo_hecho{false};
  bool respaldo_bien = false;

  bool reusada = false;

  ~Tienda() {
    if (respaldo.joinable()) respaldo.join();
    estado = AppState{};
    if (reusada) return;
    // Kept on request, to start the program on a shop of this size or to
    // run the rows on it again.
    if (const char* c = std::getenv("VELMORA_TIENDA_CONSERVAR"); c != nullptr && *c == '1') {
      std::fprintf(stderr, "bench_tienda: the shop of %llu records kept in %s\n",
                   static_cast<unsigned long long>(ventas), (carpeta / "db").c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(carpeta, ec);
  }
};

std::unique_ptr<Tienda> tienda;
std::string error_tienda;

// What the rows act on, beside a kept shop: one "name value" a line.
constexpr const char* kListaTienda = "tienda.txt";

bool guardar_lista(const Tienda& t) {
  std::string texto = fmt::format("ventas {}\ndeuda_saldada {}\n", t.ventas, t.deuda_saldada);
  for (const std::string& id : t.del_turno) texto += fmt::format("del_turno {}\n", id);
  for (const std::string& id : t.deudas) texto += fmt::format("deuda {}\n", id);
  for (const std::string& id : t.cuentas) texto += fmt::format("cuenta {}\n", id);
  std::FILE* f = std::fopen((t.carpeta / kListaTienda).c_str(), "w");
  if (f == nullptr) return false;
  const bool escrito = std::fwrite(texto.data(), 1, texto.size(), f) == texto.size();
  return std::fclose(f) == 0 && escrito;
}

// The lists of the kept shop in `carpeta`, when it is one of `ventas` records.
bool leer_lista(Tienda& t, const fs::path& carpeta, std::uint64_t ventas) {
  std::FILE* f = std::fopen((carpeta / kListaTienda).c_str(), "r");
  if (f == nullptr) return false;
  char nombre[32];
  char valor[128];
  std::uint64_t de = 0;
  while (std::fscanf(f, "%31s %127s", nombre, valor) == 2) {
    const std::string_view n(nombre);
    if (n == "ventas") de = std::strtoull(valor, nullptr, 10);
    if (n == "deuda_saldada") t.deuda_saldada = valor;
    if (n == "del_turno") t.del_turno.emplace_back(valor);
    if (n == "deuda") t.deudas.emplace_back(valor);
    if (n == "cuenta") t.cuentas.emplace_back(valor);
  }
  std::fclose(f);
  return de == ventas && !t.cuentas.empty() && !t.deudas.empty();
}

fs::path carpeta_reusada() {
  const char* r = std::getenv("VELMORA_TIENDA_REUSAR");
  return r != nullptr ? fs::path(r) : fs::path();
}

fs::path carpeta_base() {
  if (const char* d = std::getenv("VELMORA_TIENDA_DIR"); d != nullptr && *d != '\0') return d;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

bool poner(const Ledger& ledger, Arbol arbol, std::string_view clave, Bytes valor) {
  auto t = ledger.arbol(arbol);
  return t && t->insert(std::span(reinterpret_cast<const std::uint8_t*>(clave.data()),
                                  clave.size()),
                        std::move(valor));
}

Producto producto_de(Generador& g, int i) {
  const std::uint64_t precio = 50 + g.hasta(4950);
  Producto p{
      .sku = *Sku::nuevo(sku_de(i)),
      .nombre = *Nombre::nuevo(fmt::format("{} {} {}", i % 3 == 0 ? "Harina" : "Artículo",
                                           i % 11 == 0 ? "Pan de año" : "de marca", i)),
      .precio_usd = dinero(precio),
      .impuesto_pct = D(i % 4 == 0 ? "0" : "16"),
      .stock = D(std::to_string(g.hasta(500))),
      .capacidades = kCapacidadUnidad,
      .categoria_id = std::nullopt,
      .precio_bruto_usd = std::nullopt,
      .margen_pct = std::nullopt,
      .sin_stock = i % 30 == 7,
      .unidad = std::nullopt,
      .es_caja = i % 20 == 3,
      .unidades_por_caja = std::nullopt,
      .precio_paquete_usd = std::nullopt,
      .nombre_paquete = std::nullopt,
      .presentaciones = {},
  };
  if (i % 9 != 0) p.categoria_id = fmt::format("cat-{:02}", i % kCategorias);
  if (i % 3 != 0) p.precio_bruto_usd = dinero(precio * 6 / 10);
  if (i % 10 == 1) {
    p.capacidades |= kCapacidadPesable;
    p.unidad = "kg";
  }
  if (i % 10 == 2) p.capacidades |= kCapacidadPerecedero;
  if (p.es_caja) {
    p.unidades_por_caja = 12;
    p.precio_paquete_usd = dinero(precio * 11);
    p.nombre_paquete = "caja";
  }
  if (i % 7 == 4) {
    p.presentaciones = {{"docena", dinero(precio * 11), 12}, {"par", dinero(precio * 2), 2}};
  }
  return p;
}

// The till's cart: five products, one by a presentation, one weighed, one
// perishable (so the batches are read).
std::vector<ItemVentaDto> carrito_de_la_caja() {
  return {{"p0000", "2", std::nullopt},
          {"P0001", "0,750", std::nullopt},
          {"P0002", "1", std::nullopt},
          {"P0004", "1", std::string("docena")},
          {"P0005", "3", std::nullopt}};
}

struct Linea {
  int producto;
  Decimal cantidad;
  std::string modo;
};

// 1 to 20 lines at the day's rate, of products that are in the catalogue.
void poner_lineas(Generador& g, const std::vector<Producto>& productos, LineasVenta& l,
                  const Decimal& tasa) {
  const std::uint64_t n = 1 + g.hasta(20);
  for (std::uint64_t k = 0; k < n; ++k) {
    const Producto& p = productos[g.hasta(productos.size())];
    std::string modo = "unidad";
    Decimal precio = p.precio_usd;
    Decimal cantidad = D(std::to_string(1 + g.hasta(4)));
    if ((p.capacidades & kCapacidadPesable) != 0) {
      cantidad = *Decimal::desde_partes(100 + g.hasta(2900), false, 3);
    } else if (!p.presentaciones.empty() && g.uno_en(3)) {
      modo = p.presentaciones[0].nombre;
      precio = p.presentaciones[0].precio_usd;
    }
    l.agregar(p.sku, p.nombre, cantidad, precio, tasa, std::move(modo));
  }
}

std::vector<PagoVenta> pagos_de(Generador& g, const Decimal& usd, const Decimal& bs,
                                const Decimal& tasa) {
  const Metodo& m = kMetodos[g.hasta(std::size(kMetodos))];
  PagoVenta p{m.nombre, m.moneda, usd, bs, std::nullopt, std::nullopt};
  if (std::string_view(m.moneda) == "USD") p.tasa_cambio = tasa;
  if (std::string_view(m.nombre) == "PAGO MOVIL") p.referencia = std::to_string(g.hasta(1'000'000));
  return {std::move(p)};
}

class Constructor {
 public:
  Constructor(const Ledger& ledger, Tienda& tienda, std::uint64_t registros)
      : ledger_(ledger), t_(tienda), g_(0x5E11A0 + registros), registros_(registros) {}

  bool construir() {
    inicio_ = kAhora - static_cast<std::int64_t>(registros_ / kRegistrosPorDia) * kDia;
    reloj_.fijar(inicio_ - 3600);
    return ajustes() && catalogo() && historia() && cuentas_del_dia() &&
           ledger_.flush().has_value();
  }

 private:
  bool ajustes() {
    ConfigNegocio config{*Nombre::nuevo("Bodega La Esquina"), 0x2 | 0x4, "", false};
    if (!ledger_.inicializar_config_negocio(config)) return false;
    for (int c = 0; c < kCategorias; ++c) {
      const Categoria cat{fmt::format("cat-{:02}", c), fmt::format("Categoría {}", c)};
      if (!poner(ledger_, Arbol::Categorias, cat.id, codificar_categoria(cat))) return false;
    }
    for (const Metodo& m : kMetodos) {
      if (!ledger_.guardar_metodo_pago(MetodoPagoConfig{m.nombre, m.moneda})) return false;
    }
    for (std::size_t i = 0; i < std::size(kOperadores); ++i) {
      if (!ledger_.guardar_operador(
              Operador{fmt::format("op-{:08}", i), kOperadores[i], true, inicio_})) {
        return false;
      }
    }
    const TasaImpuesto iva{"iva-16", "IVA", D("16")};
    return poner(ledger_, Arbol::TasasImpuestos, iva.id, codificar_tasa_impuesto(iva)) &&
           poner(ledger_, Arbol::SemaforoStock, kClaveSemaforo,
                 codificar_semaforo_stock(SemaforoStock{5, 20}));
  }

  bool catalogo() {
    for (int i = 0; i < kProductos; ++i) {
      Producto p = producto_de(g_, i);
      if ((p.capacidades & kCapacidadPerecedero) != 0) {
        Decimal total;
        for (int k = 0; k < kLotesPorPerecedero; ++k) {
          Lote l;
          l.id = *nuevo_uuid_v4();
          l.sku = std::string(p.sku.como_texto());
          l.horneado_unix = kAhora - (k + 1) * kDia;
          l.cantidad_inicial = D("50");
          l.disponible = D(i < 10 ? "100000" : std::to_string(10 + g_.hasta(40)));
          l.caduce_unix = kAhora + (k - 1) * kDia;  // the oldest has expired
          total = *total.sumar(l.disponible);
          if (!poner(ledger_, Arbol::Lotes, l.id, codificar_lote(l))) return false;
        }
        p.stock = total;
      }
      if (i < 10) p.stock = D("1000000");  // the till's cart never runs short
      if (!poner(ledger_, Arbol::Productos, p.sku.como_texto(), codificar_producto(p))) {
        return false;
      }
      productos_.push_back(std::move(p));
    }
    t_.carrito = carrito_de_la_caja();
    return true;
  }

  // Shifts, records and movements in time order.
  bool historia() {
    const std::int64_t paso = kDia / static_cast<std::int64_t>(kRegistrosPorDia);
    std::uint64_t hechos = 0;
    if (!abrir_turno(inicio_ - 60)) return false;
    while (hechos < registros_) {
      // Time goes with the records made, whatever kind of story made them.
      const std::int64_t t = inicio_ + static_cast<std::int64_t>(hechos + 1) * paso;
      if (t - turno_.inicioUnix >= kTurno && kAhora - t > kDia) {
        if (!cerrar_turno(t - 30) || !abrir_turno(t - 20)) return false;
      }
      reloj_.fijar(t);
      const std::uint64_t tipo = g_.hasta(100);
      bool bien = true;
      if (tipo < 4) {
        bien = cuenta(t, hechos);
      } else if (tipo < 7) {
        bien = deuda(t, hechos);
      } else {
        bien = venta_directa(t, hechos);
      }
      if (!bien) return false;
      if (g_.uno_en(5) && !movimiento()) return false;
    }
    return true;
  }

  // Tabs open at the end of the day, so that closing the shift is refused
  // however few records the shop holds.
  bool cuentas_del_dia() {
    std::uint64_t hechos = 0;
    for (int k = 0; k < 3; ++k) {
      Venta c = cuenta_abierta(kAhora - 600, "mesa", fmt::format("Barra {}", k + 1));
      t_.cuentas.push_back(c.id);
      if (!guardar(std::move(c), hechos)) return false;
    }
    return true;
  }

  bool abrir_turno(std::int64_t t) {
    const std::string operador = kOperadores[turnos_ % std::size(kOperadores)];
    turno_ = Jornada{};
    turno_.id = fmt::format("JOR-{}-{:06}", t, turnos_++);
    turno_.estado = "abierta";
    turno_.inicioUnix = t;
    turno_.operadorInicial = turno_.operadorActual = operador;
    turno_.operadoresActivos = turno_.operadoresRelevo = {operador};
    turno_.tasaInicio = D(kTasa);
    return ledger_.guardar_jornada(turno_).has_value();
  }

  bool cerrar_turno(std::int64_t t) {
    turno_.estado = "cerrada";
    turno_.finUnix = t;
    turno_.tasaFin = D(kTasa);
    turno_.checksumSha256 = std::string(64, 'a');
    return ledger_.guardar_jornada(turno_).has_value();
  }

  void sumar_al_turno(const Venta& v) {
    turno_.ventasTotalUsd = *turno_.ventasTotalUsd.sumar(v.total_usd);
    turno_.ventasTotalBs = *turno_.ventasTotalBs.sumar(v.total_bs);
    turno_.ticketsEmitidos += 1;
  }

  std::optional<Venta> guardar(Venta v, std::uint64_t& hechos) {
    auto r = ledger_.guardar_venta(std::move(v));
    if (!r) return std::nullopt;
    ++hechos;
    return std::move(*r);
  }

  bool venta_directa(std::int64_t t, std::uint64_t& hechos) {
    const Decimal tasa = D(kTasa);
    Venta v;
    v.id = *nuevo_uuid_v4();
    v.estado = EstadoVenta::Cerrada;
    poner_lineas(g_, productos_, v.lineas, tasa);
    v.tasa_del_dia = tasa;
    v.total_usd = *v.lineas.total_usd();
    v.total_bs = *v.lineas.total_bs();
    v.pagos = pagos_de(g_, v.total_usd, v.total_bs, tasa);
    const bool retiene = g_.uno_en(10);
    v.vuelto_bs = retiene ? dinero(100 + g_.hasta(4000)) : Decimal();
    v.monto_recibido_bs = *v.total_bs.sumar(v.vuelto_bs);
    v.estado_vuelto = retiene ? "RETENIDO" : "SIN_VUELTO";
    v.fecha_apertura_unix = t;
    v.fecha_unix = t;
    v.canal = "venta";
    v.cliente = turno_.operadorActual;
    auto guardada = guardar(std::move(v), hechos);
    if (!guardada) return false;
    sumar_al_turno(*guardada);
    if (retiene) {
      Tanda tanda;
      if (!registrar_redondeo(ledger_, tanda, guardada->id, guardada->vuelto_bs, tasa,
                              guardada->estado_vuelto, std::nullopt) ||
          !ledger_.asentar(std::move(tanda))) {
        return false;
      }
    }
    if (kAhora - t < kDia / 2) t_.del_turno.push_back(guardada->id);
    // One in a hundred is voided a little later: copied whole into
    // `anulaciones`, its rounding countered, taken out of `ventas`.
    if (g_.uno_en(100) && kAhora - t > kDia) {
      if (!anular(*guardada, t + 300)) return false;
      --hechos;
    }
    return true;
  }

  bool anular(const Venta& v, std::int64_t t) {
    Anulacion a;
    a.id = *nuevo_uuid_v4();
    a.venta = v;
    a.fecha_anulacion_unix = t;
    a.jornada_id = turno_.id;
    a.jornada_anulacion_id = turno_.id;
    a.operador = turno_.operadorActual;
    a.motivo = "ERROR OPERATIVO";
    a.firma_sha256 = calcular_firma_anulacion(a);
    auto anulaciones = ledger_.arbol(Arbol::Anulaciones);
    auto ventas = ledger_.arbol(Arbol::Ventas);
    if (!anulaciones || !ventas) return false;
    const Bytes clave = clave_anulacion(a);
    if (!anulaciones->insert(clave, codificar_anulacion(a))) return false;
    if (!ventas->remove(v.id)) return false;
    if (v.estado_vuelto == kVueltoRetenido && v.vuelto_bs.signo() > 0) {
      Redondeo contra;
      contra.id = *nuevo_uuid_v4();
      contra.venta_id = v.id;
      contra.monto_bs = v.vuelto_bs.negado();
      contra.tasa = v.tasa_del_dia;
      contra.fecha_unix = t;
      contra.jornada_id = turno_.id;
      contra.operador = turno_.operadorActual;
      contra.metodo = "ANULACION";
      if (!ledger_.guardar_redondeo(contra)) return false;
    }
    return true;
  }

  Venta cuenta_abierta(std::int64_t t, std::string canal, std::string etiqueta) {
    Venta c;
    c.id = *nuevo_uuid_v4();
    c.etiqueta = std::move(etiqueta);
    c.es_cuenta = true;
    c.estado = EstadoVenta::Abierta;
    poner_lineas(g_, productos_, c.lineas, D(kTasa));
    c.abonos_usd = Decimal();
    c.abonos_bs = Decimal();
    c.fecha_apertura_unix = t;
    c.canal = std::move(canal);
    return c;
  }

  void liquidar(Venta& c, std::int64_t t, const Decimal& debido_usd) {
    const Decimal tasa = D(kTasa);
    c.estado = EstadoVenta::Cerrada;
    c.tasa_del_dia = tasa;
    c.total_usd = debido_usd;
    c.total_bs = *debido_usd.multiplicar(tasa);
    c.monto_recibido_bs = c.total_bs;
    c.pagos = pagos_de(g_, c.total_usd, c.total_bs, tasa);
    c.estado_vuelto = "SIN_VUELTO";
    c.fecha_unix = t;
    c.cliente = turno_.operadorActual;
  }

  // A tab at a table, settled within hours unless it is of the last hours;
  // now and then paid over its total, leaving a credit balance.
  bool cuenta(std::int64_t t, std::uint64_t& hechos) {
    Venta c = cuenta_abierta(t, g_.uno_en(2) ? "activa" : "mesa",
                             fmt::format("Mesa {}", 1 + g_.hasta(12)));
    if (kAhora - t > 4 * 3600) {
      liquidar(c, t + 3600, *c.lineas.total_usd());
      if (g_.uno_en(20)) {
        Venta s;
        s.id = *nuevo_uuid_v4();
        s.etiqueta = "Saldo a favor de " + c.etiqueta;
        s.estado = EstadoVenta::Cerrada;
        s.tasa_del_dia = D(kTasa);
        s.pagos = pagos_de(g_, dinero(150), *dinero(150).multiplicar(D(kTasa)), D(kTasa));
        s.estado_vuelto = "SALDO_A_FAVOR";
        s.fecha_apertura_unix = s.fecha_unix = t + 3600;
        s.canal = "saldo_a_favor";
        s.nota = "Saldo a favor generado al cerrar " + c.id;
        if (!guardar(std::move(s), hechos)) return false;
      }
    } else {
      t_.cuentas.push_back(c.id);
    }
    auto guardada = guardar(std::move(c), hechos);
    if (guardada && guardada->estado == EstadoVenta::Cerrada) sumar_al_turno(*guardada);
    return guardada.has_value();
  }

  // A debt of a known customer with up to three part payments, each a record
  // of canal "abono"; four in ten are settled weeks later.
  bool deuda(std::int64_t t, std::uint64_t& hechos) {
    const char* cliente = kClientes[g_.hasta(std::size(kClientes))];
    Venta c = cuenta_abierta(t, "deuda", cliente);
    c.cliente = cliente;
    const Decimal total = *c.lineas.total_usd();
    const Decimal tasa = D(kTasa);
    const std::uint64_t abonos = g_.hasta(4);
    Decimal abonado;
    for (std::uint64_t k = 0; k < abonos && hechos + 2 < registros_; ++k) {
      const Decimal usd = *total.dividir(D("5"));
      const Decimal parte = usd.redondeado(2);
      Venta a;
      a.id = *nuevo_uuid_v4();
      a.etiqueta = "Abono a " + c.etiqueta;
      a.estado = EstadoVenta::Cerrada;
      a.tasa_del_dia = tasa;
      a.total_usd = parte;
      a.total_bs = *parte.multiplicar(tasa);
      a.pagos = pagos_de(g_, a.total_usd, a.total_bs, tasa);
      a.fecha_apertura_unix = a.fecha_unix = t + static_cast<std::int64_t>(k + 1) * 600;
      a.canal = "abono";
      a.cliente = turno_.operadorActual;
      a.nota = c.id;
      abonado = *abonado.sumar(parte);
      if (!guardar(std::move(a), hechos)) return false;
    }
    c.abonos_usd = abonado;
    c.abonos_bs = *abonado.multiplicar(tasa);
    const bool saldada = g_.hasta(10) < 4 && kAhora - t > 20 * kDia;
    if (saldada) {
      liquidar(c, t + 14 * kDia, *total.restar(abonado));
      t_.deuda_saldada = c.id;
    } else {
      t_.deudas.push_back(c.id);
    }
    return guardar(std::move(c), hechos).has_value();
  }

  // A purchase, a reduction or a shrinkage of a product with stock.
  bool movimiento() {
    const int i = 10 + static_cast<int>(g_.hasta(kProductos - 10));
    Producto& p = productos_[static_cast<std::size_t>(i)];
    if (p.sin_stock) return true;
    Decimal cantidad = D(std::to_string(1 + g_.hasta(24)));
    TipoMovimiento tipo = TipoMovimiento::Compra;
    if (g_.uno_en(3) && p.stock >= cantidad) {
      cantidad = cantidad.negado();
      tipo = g_.uno_en(2) ? TipoMovimiento::Merma : TipoMovimiento::Ajuste;
    }
    auto m = MovimientoStock::nuevo(p.sku.como_texto(), cantidad, tipo, std::nullopt);
    if (!m) return false;
    Tanda tanda;
    if (!ledger_.aplicar_movimiento(std::move(*m), tanda) || !ledger_.asentar(std::move(tanda))) {
      return false;
    }
    p.stock = *p.stock.sumar(cantidad);
    return true;
  }

  const Ledger& ledger_;
  Tienda& t_;
  Generador g_;
  std::uint64_t registros_;
  RelojFijo reloj_{0};
  std::vector<Producto> productos_;
  std::int64_t inicio_ = 0;
  Jornada turno_;
  std::size_t turnos_ = 0;
};

// With `VELMORA_TIENDA_SIN_COPIA=1` the store is measured without the sales
// summary's copy, as a store the program before it wrote: every first call
// reads the sales, a charge writes no row of the copy, and the start's
// preparation fills it each time (its completion entry is removed at every
// open).
bool sin_copia() {
  const char* s = std::getenv("VELMORA_TIENDA_SIN_COPIA");
  return s != nullptr && std::string(s) == "1";
}

// Opens the store of `t` (again) and builds its state over it.
bool abrir(Tienda& t) {
  t.estado = AppState{};
  auto ledger = Ledger::abrir(t.carpeta / "db");
  if (!ledger) {
    error_tienda = "the store did not open: " + texto_db_error(ledger.error());
    return false;
  }
  if (sin_copia()) {
    static constexpr std::uint8_t kCompleto[] = {kClaveCompleto};
    if (auto copia = ledger->db().open_tree(kArbolResumen)) {
      (void)copia->remove(std::span<const std::uint8_t>(kCompleto));
    }
    static constexpr std::uint8_t kHistorial[] = {kHistorialCompleto};
    if (auto bloques = ledger->db().open_tree(kArbolHistorial)) {
      (void)bloques->remove(std::span<const std::uint8_t>(kHistorial));
    }
  }
  t.estado.base_datos = base_datos_del_programa(std::move(*ledger));
  TasaActual tasa;
  tasa.fuente = "BCV";
  tasa.valor = D(kTasa);
  tasa.fecha_unix = kAhora - 3600;
  t.estado.servicio_tasa = std::make_shared<ServicioTasa>(
      ruta_cache_tasa(t.carpeta / "db"), nullptr, t.estado.base_datos, std::move(tasa));
  return true;
}

bool escanear(AppState& estado, std::initializer_list<Arbol> arboles);

// Builds a new shop of `t.ventas` records in a folder of its own and starts
// the program on it once.
bool construir(Tienda& t) {
  std::string plantilla = (carpeta_base() / "velmora_bench_tienda.XXXXXX").native();
  if (::mkdtemp(plantilla.data()) == nullptr) {
    error_tienda = "mkdtemp failed";
    return false;
  }
  t.carpeta = plantilla;
  {
    const AleatorioFijo aleatorio(t.ventas);
    auto ledger = Ledger::abrir(t.carpeta / "db");
    if (!ledger) {
      error_tienda = "the store did not open: " + texto_db_error(ledger.error());
      return false;
    }
    Constructor c(*ledger, t, t.ventas);
    if (!c.construir()) {
      error_tienda = "the shop could not be built";
      return false;
    }
  }
  if (!guardar_lista(t)) {
    error_tienda = "the shop's list could not be written";
    return false;
  }
  if (!abrir(t)) return false;
  // The program's first start on the shop: its preparation reads every sale
  // and fills the store's copy of the sales summary, which every later start
  // loads instead.
  if (!sin_copia()) comandos::preparar_consultas(t.estado);
  return true;
}

// A kept shop of `t.ventas` records in `VELMORA_TIENDA_REUSAR`, started as
// the program starts on it; false when there is none of that size.
bool reusar(Tienda& t) {
  const fs::path carpeta = carpeta_reusada();
  if (carpeta.empty() || !leer_lista(t, carpeta, t.ventas)) return false;
  t.carpeta = carpeta;
  t.reusada = true;
  t.carrito = carrito_de_la_caja();
  // Idempotency keys apart from those of the runs before on the folder.
  t.claves = static_cast<std::uint64_t>(std::time(nullptr)) * 1'000'000;
  if (!abrir(t)) return false;
  if (!sin_copia()) comandos::preparar_consultas(t.estado);
  return true;
}

Tienda* preparar(std::uint64_t ventas) {
  if (tienda && tienda->ventas == ventas) return tienda.get();
  tienda.reset();
  if (!error_tienda.empty()) return nullptr;
  auto t = std::make_unique<Tienda>();
  t->ventas = ventas;
  if (!reusar(*t) && (t->reusada || !construir(*t))) return nullptr;
  // Every tree in the page cache before the first row; what each holds.
  std::string cuentas;
  {
    auto acceso = t->estado.base_datos->bloquear();
    for (std::size_t i = 0; i < kNumArboles; ++i) {
      auto arbol = acceso->arbol(static_cast<Arbol>(i));
      if (!arbol) continue;
      std::uint64_t n = 0;
      std::uint64_t bytes = 0;
      kovra::Iter it = arbol->iter();
      while (auto e = it.next_view()) {
        if (!e->has_value()) break;
        ++n;
        bytes += (*e)->key.size() + (*e)->value.size();
      }
      if (n > 0) cuentas += fmt::format(" {} {} ({:.1f} MiB)", kArboles[i], n, bytes / 1048576.0);
    }
  }
  std::fprintf(stderr, "shop of %llu:%s\n", static_cast<unsigned long long>(ventas),
               cuentas.c_str());
  tienda = std::move(t);
  return tienda.get();
}

// --- the raw scans --------------------------------------------------------------

// Reads every entry of `arboles` (every tree when empty) in key order.
bool escanear(AppState& estado, std::initializer_list<Arbol> arboles) {
  std::vector<Arbol> lista(arboles);
  if (lista.empty()) {
    for (std::size_t i = 0; i < kNumArboles; ++i) lista.push_back(static_cast<Arbol>(i));
  }
  auto acceso = estado.base_datos->bloquear();
  std::uint64_t bytes = 0;
  for (Arbol a : lista) {
    auto t = acceso->arbol(a);
    if (!t) return false;
    kovra::Iter it = t->iter();
    while (auto entrada = it.next_view()) {
      if (!entrada->has_value()) return false;
      bytes += (*entrada)->value.size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  return true;
}

// --- the rows -------------------------------------------------------------------

using Paso = std::function<bool(Tienda&)>;

struct Fila {
  std::string nombre;
  std::string par;  // the peer row, empty for a peer
  int veces = 0;
  bool primera = false;  // timed first after the store is opened again
  Paso paso;
  // Run untimed around each call, timed or for its peak, when given.
  Paso antes = {};
  Paso despues = {};
  // With `primera`: the start's preparation of the reads has run after the
  // opening, as it does while the window loads (comandos/preparacion.hpp).
  bool preparada = false;
};

bool exito(const Respuesta& r) {
  benchmark::DoNotOptimize(r.json.data());
  if (!r.exito) std::fprintf(stderr, "refused: %s\n", r.json.c_str());
  return r.exito;
}

// The answer, success or refusal: for the commands whose refusal is the
// shop's state (closing a shift with tabs open).
bool contestada(const Respuesta& r) {
  benchmark::DoNotOptimize(r.json.data());
  return !r.json.empty();
}

std::optional<std::string> texto(const char* t) { return std::string(t); }

Respuesta cobrar(Tienda& t) {
  return comandos::registrar_venta(t.estado, t.carrito, "0", std::nullopt, std::nullopt,
                                   std::nullopt, fmt::format("clave-{}", t.claves++));
}

std::size_t entradas_de(const fs::path& carpeta) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(carpeta, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// Starts an automatic backup on a thread of its own and comes back once the
// backup has begun writing its file (a new entry in its folder) or has ended.
bool empezar_respaldo(Tienda& t) {
  const fs::path carpeta = t.carpeta / "respaldos_durante";
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  const std::size_t antes = entradas_de(carpeta);
  t.respaldo_hecho = false;
  t.respaldo = std::thread([&t, carpeta] {
    t.respaldo_bien = exito(comandos::auto_backup(t.estado, carpeta.native(), 2));
    t.respaldo_hecho = true;
  });
  while (!t.respaldo_hecho && entradas_de(carpeta) == antes) std::this_thread::yield();
  return true;
}

bool terminar_respaldo(Tienda& t) {
  t.respaldo.join();
  return t.respaldo_bien;
}

// An automatic backup, untimed, before a screen's call: the call then meets
// the engine's cache as a backup leaves it.
bool respaldar_antes(Tienda& t) {
  return exito(comandos::auto_backup(t.estado, (t.carpeta / "respaldos").native(), 2));
}

// A plain copy of the store's folder with the system's tool, the backup's
// peer: what its bytes cost to read and write on this file system.
fs::path copia_cp(const Tienda& t) { return t.carpeta / "copia_cp"; }

bool copiar_con_cp(Tienda& t) {
  const std::string orden =
      fmt::format("cp -r '{}' '{}'", (t.carpeta / "db").native(), copia_cp(t).native());
  return std::system(orden.c_str()) == 0;
}

bool quitar_copia_cp(Tienda& t) {
  std::error_code ec;
  fs::remove_all(copia_cp(t), ec);
  return !ec;
}

std::vector<Fila> filas() {
  using namespace comandos;
  const std::string v = "escaneo ventas";
  const std::string p = "escaneo productos";
  const std::string pl = "escaneo productos+lotes";
  std::vector<Fila> f = {
      {"escaneo ventas", "", 30, false,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Ventas}); }},
      {"escaneo productos", "", 100, false,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Productos}); }},
      {"escaneo productos+lotes", "", 100, false,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Productos, Arbol::Lotes}); }},
      {"escaneo lotes", "", 100, false,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Lotes}); }},
      {"escaneo jornadas", "", 100, false,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Jornadas}); }},
      {"escaneo anulaciones", "", 100, false,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Anulaciones}); }},
      {"escaneo redondeos", "", 100, false,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Redondeos}); }},
      {"escaneo todo", "", 10, false, [](Tienda& t) { return escanear(t.estado, {}); }},
      {"escaneo ventas (primera)", "", 5, true,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Ventas}); }},
      {"escaneo productos+lotes (primera)", "", 5, true,
       [](Tienda& t) { return escanear(t.estado, {Arbol::Productos, Arbol::Lotes}); }},

      // The till.
      {"previsualizar_cobro", pl, 100, false,
       [](Tienda& t) { return exito(previsualizar_cobro(t.estado, t.carrito, std::nullopt)); }},
      {"registrar_venta", pl, 100, false, [](Tienda& t) { return exito(cobrar(t)); }},
      {"listar_productos", p, 100, false,
       [](Tienda& t) { return exito(listar_productos(t.estado)); }},
      {"listar_metodos_pago", "", 100, false,
       [](Tienda& t) { return exito(listar_metodos_pago(t.estado)); }},
      {"obtener_jornada_actual", "escaneo jornadas", 100, false,
       [](Tienda& t) { return exito(obtener_jornada_actual(t.estado)); }},
      {"obtener_config", "", 100, false, [](Tienda& t) { return exito(obtener_config(t.estado)); }},
      {"latido", "", 100, false, [](Tienda& t) { return exito(latido(t.estado)); }},

      // Sales and shifts.
      {"listar_ventas", v, 30, false, [](Tienda& t) { return exito(listar_ventas(t.estado)); }},
      {"eliminar_venta", v, 30, false,
       [](Tienda& t) {
         if (t.del_turno.empty()) return false;
         const std::string id = t.del_turno.back();
         t.del_turno.pop_back();
         return exito(eliminar_venta(t.estado, id));
       }},
      {"listar_anulaciones", "escaneo anulaciones", 100, false,
       [](Tienda& t) { return exito(listar_anulaciones(t.estado, std::nullopt)); }},
      {"listar_redondeos", "escaneo redondeos", 100, false,
       [](Tienda& t) { return exito(listar_redondeos(t.estado, std::nullopt)); }},
      {"listar_historico_jornadas", "escaneo jornadas", 100, false,
       [](Tienda& t) { return exito(listar_historico_jornadas(t.estado)); }},
      {"cerrar_jornada (rechazada: cuentas abiertas)", v, 30, false,
       [](Tienda& t) { return contestada(cerrar_jornada(t.estado)); }},
      // A write of the open shift, as an opening, a staffing or a close
      // writes it (two cashiers in turn, so that each call changes it).
      {"relevar_operador_jornada", "escaneo jornadas", 30, false,
       [](Tienda& t) {
         return exito(relevar_operador_jornada(t.estado, t.claves++ % 2 ? "Carla" : "Luis"));
       }},

      // Accounts and debts.
      {"listar_cuentas", v, 30, false, [](Tienda& t) { return exito(listar_cuentas(t.estado)); }},
      {"agregar_consumo", pl, 100, false,
       [](Tienda& t) {
         return exito(agregar_consumo(t.estado, t.cuentas.front(), "P0003", "1", std::nullopt));
       }},
      {"previsualizar_cierre_cuenta", "", 100, false,
       [](Tienda& t) {
         return exito(previsualizar_cierre_cuenta(t.estado, t.cuentas.front(), std::nullopt));
       }},
      {"abonar_cuenta", "", 30, false,
       [](Tienda& t) {
         return exito(abonar_cuenta(t.estado, t.deudas.front(), 0.01, std::nullopt, std::nullopt));
       }},
      {"buscar_deudas (tras un cambio)", v, 30, false,
       [](Tienda& t) {
         avanzar_generacion_deudas();
         return exito(buscar_deudas(t.estado, {}, {}, {}, {}, {}, {}, {}));
       }},
      {"buscar_deudas (texto, repetida)", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_deudas(t.estado, texto("jose"), {}, {}, {}, {}, {}, {}));
       }},
      {"detalle_deuda", "", 100, false,
       [](Tienda& t) { return exito(detalle_deuda(t.estado, t.deuda_saldada)); }},

      // The history search with each filter the page offers.
      {"buscar_historial", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, {}, {}, {}, {}, {}, {}, {}, {}));
       }},
      {"buscar_historial texto", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, texto("perez"), {}, {}, {}, {}, {}, {}, {}, {}));
       }},
      {"buscar_historial tipo deuda", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, texto("deuda"), {}, {}, {}, {}, {}, {}, {}));
       }},
      {"buscar_historial liquidacion, mes", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, {}, texto("liquidacion"), texto("mes"), {},
                                       {}, {}, {}, {}));
       }},
      {"buscar_historial rango", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, {}, texto("apertura"), texto("rango"),
                                       kAhora - 90 * kDia, kAhora - 60 * kDia, {}, {}, {}));
       }},
      {"buscar_historial operador", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, {}, {}, {}, {}, {}, texto("Carla"), {}, {}));
       }},
      {"buscar_historial metodo", v, 30, false,
       [](Tienda& t) {
         return exito(
             buscar_historial(t.estado, {}, {}, {}, {}, {}, {}, {}, texto("ZELLE"), {}));
       }},
      {"buscar_historial pagina 200", v, 30, false,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, {}, {}, {}, {}, {}, {}, {}, 200u));
       }},

      // The owner panel, the inventory.
      {"datos_panel", v, 30, false, [](Tienda& t) { return exito(datos_panel(t.estado)); }},
      {"listar_lotes", "escaneo lotes", 100, false,
       [](Tienda& t) { return exito(listar_lotes(t.estado)); }},
      {"listar_categorias", "", 100, false,
       [](Tienda& t) { return exito(listar_categorias(t.estado)); }},
      {"obtener_semaforo_stock", "", 100, false,
       [](Tienda& t) { return exito(obtener_semaforo_stock(t.estado)); }},
      {"compra_stock", "", 100, false,
       [](Tienda& t) { return exito(compra_stock(t.estado, "P0006", "5")); }},

      // Backups: the page's automatic one (written, listed, rotated).
      {"cp -r almacén", "", 5, false, copiar_con_cp, quitar_copia_cp, quitar_copia_cp},
      {"auto_backup", "cp -r almacén", 5, false,
       [](Tienda& t) {
         return exito(auto_backup(t.estado, (t.carpeta / "respaldos").native(), 2));
       }},
      {"registrar_venta (durante auto_backup)", "registrar_venta", 5, false,
       [](Tienda& t) { return exito(cobrar(t)); }, empezar_respaldo, terminar_respaldo},
      // Screens that read the engine's trees, right after a backup.
      {"listar_productos (tras auto_backup)", "listar_productos", 5, false,
       [](Tienda& t) { return exito(listar_productos(t.estado)); }, respaldar_antes},
      {"previsualizar_cobro (tras auto_backup)", "previsualizar_cobro", 5, false,
       [](Tienda& t) { return exito(previsualizar_cobro(t.estado, t.carrito, std::nullopt)); },
       respaldar_antes},
      {"listar_lotes (tras auto_backup)", "listar_lotes", 5, false,
       [](Tienda& t) { return exito(listar_lotes(t.estado)); }, respaldar_antes},
      {"listar_backups", "", 30, false,
       [](Tienda& t) { return exito(listar_backups(t.estado, (t.carpeta / "respaldos").native())); }},

      // The first call after a start.
      {"datos_panel (primera)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(datos_panel(t.estado)); }},
      {"listar_ventas (primera)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(listar_ventas(t.estado)); }},
      {"listar_cuentas (primera)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(listar_cuentas(t.estado)); }},
      {"buscar_historial (primera)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, {}, {}, {}, {}, {}, {}, {}, {}));
       }},
      {"buscar_deudas (primera)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(buscar_deudas(t.estado, {}, {}, {}, {}, {}, {}, {})); }},
      {"previsualizar_cobro (primera)", "escaneo productos+lotes (primera)", 5, true,
       [](Tienda& t) { return exito(previsualizar_cobro(t.estado, t.carrito, std::nullopt)); }},

      // The start's preparation itself (off the window's thread), then the
      // first call of each read it prepares once it has run.
      {"preparar_consultas (primera)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) {
         preparar_consultas(t.estado);
         return true;
       }},
      {"datos_panel (primera, preparada)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(datos_panel(t.estado)); }, {}, {}, true},
      {"listar_ventas (primera, preparada)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(listar_ventas(t.estado)); }, {}, {}, true},
      {"listar_cuentas (primera, preparada)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(listar_cuentas(t.estado)); }, {}, {}, true},
      {"buscar_historial (primera, preparada)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) {
         return exito(buscar_historial(t.estado, {}, {}, {}, {}, {}, {}, {}, {}, {}));
       }, {}, {}, true},
      {"buscar_deudas (primera, preparada)", "escaneo ventas (primera)", 5, true,
       [](Tienda& t) { return exito(buscar_deudas(t.estado, {}, {}, {}, {}, {}, {}, {})); }, {}, {}, true},
  };
  return f;
}

double veces_factor() {
  if (const char* v = std::getenv("VELMORA_TIENDA_VECES"); v != nullptr && *v != '\0') {
    return std::max(0.01, std::atof(v));
  }
  return 1.0;
}

// One call in this many (the first of each row among them) also measures
// its peak.
constexpr std::uint64_t kCadaCuantosPicos = 8;
std::map<std::pair<const Fila*, std::uint64_t>, std::uint64_t> llamadas;

void correr(benchmark::State& state, const Fila& fila, std::uint64_t ventas) {
  const RelojFijo reloj(kAhora);
  Tienda* t = preparar(ventas);
  if (t == nullptr) {
    state.SkipWithError(error_tienda.c_str());
    return;
  }
  // A row of the first call after a start opens the store again before
  // every call it measures, timed or for its peak.
  const auto tienda_lista = [&] {
    if (!fila.primera) return true;
    if (!abrir(*t)) {
      state.SkipWithError(error_tienda.c_str());
      return false;
    }
    if (fila.preparada) comandos::preparar_consultas(t->estado);
    return true;
  };
  bool bien = true;
  const auto alrededor = [&](const Paso& paso) {
    if (paso) bien = paso(*t) && bien;
  };
  long pico = -1;
  for (auto _ : state) {
    if (!tienda_lista()) return;
    alrededor(fila.antes);
    const auto antes = std::chrono::steady_clock::now();
    bien = fila.paso(*t) && bien;
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count());
    alrededor(fila.despues);
    // The peak is taken apart from the timed call: it hands the allocator's
    // free memory back to the system first, and the call that follows pays
    // the page faults of taking it again, which a running program does not.
    if (llamadas[{&fila, ventas}]++ % kCadaCuantosPicos == 0) {
      if (!tienda_lista()) return;
      alrededor(fila.antes);
      pico = std::max(pico, bench::pico_de([&] { bien = fila.paso(*t) && bien; }));
      alrededor(fila.despues);
    }
  }
  if (!bien) state.SkipWithError("the command failed");
  state.counters["pico_kib"] = static_cast<double>(pico);
}

double cuantil(const std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::vector<double> o(v);
  std::sort(o.begin(), o.end());
  const auto i = static_cast<std::size_t>(q * static_cast<double>(o.size() - 1) + 0.5);
  return o[std::min(i, o.size() - 1)];
}

// Google Benchmark's aggregates, then one table of every row.
class Tabla : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate) continue;
      auto it = nombres_.find(run.run_name.function_name);
      if (it == nombres_.end()) continue;
      Medida& r = resultados_[it->second.first];
      const auto pico = run.counters.find("pico_kib");
      if (run.aggregate_name == "p50") r.p50 = run.GetAdjustedRealTime() / 1e3;
      if (run.aggregate_name == "p99") r.p99 = run.GetAdjustedRealTime() / 1e3;
      if (run.aggregate_name == "max" && pico != run.counters.end()) r.pico_kib = pico->second;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    out << fmt::format("\n{:<46} {:>7} {:>10} {:>10} {:>9} {:>9}  {}\n", "comando", "ventas",
                       "p50 ms", "p99 ms", "pico MiB", "razon", "par");
    for (const Medida& r : resultados_) {
      if (r.pico_kib < 0 && r.p50 == 0) continue;  // not run
      std::string razon = "";
      if (!r.par.empty()) {
        for (const Medida& par : resultados_) {
          if (par.nombre == r.par && par.ventas == r.ventas && par.p50 > 0) {
            razon = fmt::format("{:.1f}", r.p50 / par.p50);
          }
        }
      }
      out << fmt::format("{:<46} {:>7} {:>10.3f} {:>10.3f} {:>9.1f} {:>9}  {}\n", r.nombre,
                         r.ventas, r.p50 * 1e3, r.p99 * 1e3, r.pico_kib / 1024.0, razon, r.par);
    }
    // The whole run's peak, the shops' building and every backup included.
    out << fmt::format("\npico residente del proceso (VmHWM, toda la corrida): {:.1f} MiB\n",
                       static_cast<double>(bench::pico_del_proceso()) / 1024.0);
  }

  void registrar(const std::string& benchmark, Medida r) {
    nombres_[benchmark] = {resultados_.size(), r.nombre};
    resultados_.push_back(std::move(r));
  }

 private:
  std::map<std::string, std::pair<std::size_t, std::string>> nombres_;
  std::vector<Medida> resultados_;
};

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Tabla tabla;
  const double factor = veces_factor();
  const std::vector<Fila> lista = filas();
  std::vector<std::uint64_t> tamanos = {10'000, 100'000};
  if (const char* m = std::getenv("VELMORA_TIENDA_MILLON"); m != nullptr && std::string(m) == "1") {
    tamanos.push_back(1'000'000);
  }
  for (std::uint64_t ventas : tamanos) {
    for (const Fila& fila : lista) {
      const std::string nombre = fmt::format("{}/{}", fila.nombre, ventas);
      const int veces = std::max(2, static_cast<int>(fila.veces * factor));
      benchmark::RegisterBenchmark(nombre.c_str(),
                                   [&fila, ventas](benchmark::State& s) { correr(s, fila, ventas); })
          ->Iterations(1)
          ->Repetitions(veces)
          ->UseManualTime()
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("p50", [](const std::vector<double>& v) { return cuantil(v, 0.5); })
          ->ComputeStatistics("p99", [](const std::vector<double>& v) { return cuantil(v, 0.99); })
          ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
          });
      tabla.registrar(nombre, Medida{fila.nombre, ventas, fila.par, 0, 0, -1, veces});
    }
  }
  benchmark::RunSpecifiedBenchmarks(&tabla);
  benchmark::Shutdown();
  tienda.reset();
  return 0;
}
