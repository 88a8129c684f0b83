#pragma once
// The shop of the crash tests, shared by the child that works it and the
// parent that kills it and reads its books: the store's settings, the command
// frame over an engine the caller opened, the shop's set-up and one operation
// of each kind. Test code only.
//
// Thread safety: a `Tienda` belongs to one thread; the rest is constant.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <kovra/kovra.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comandos/invocar.hpp"
#include "comandos_prueba.hpp"
#include "db/base_datos.hpp"
#include "json/json_valor.hpp"
#include "models/tiempo_unix.hpp"
#include "negocio_prueba.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora::prueba::caidas {

namespace fs = std::filesystem;
using prueba::D;

// Small segments, so that the work rolls and reuses them.
constexpr std::uint64_t kSegmento = 32768;
constexpr std::int64_t kDia = 86400;

// The shop: a bakery with customer accounts, three products and what each
// held when it was created (every later change is a movement).
inline const std::map<std::string, std::string> kStockInicial = {
    {"PAN", "0"}, {"LECHE", "500"}, {"CAJA", "3000"}};

inline std::uint64_t numero_de(const char* nombre, std::uint64_t si_no) {
  const char* v = std::getenv(nombre);
  return v != nullptr ? std::strtoull(v, nullptr, 10) : si_no;
}

inline std::string texto_de(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v != nullptr ? v : "";
}

inline kovra::Config config_tienda(const fs::path& carpeta, bool con_flusher) {
  kovra::Config cfg;
  cfg.path(carpeta).segment_size(kSegmento);
  cfg.flush_every_ms(con_flusher ? std::optional<std::uint64_t>(100) : std::nullopt);
  return cfg;
}

// The command frame over an engine opened by the caller (with the file
// system it chose).
struct Tienda {
  explicit Tienda(kovra::Db db) {
    estado->base_datos = base_datos_del_programa(Ledger(std::move(db)));
    estado->servicio_tasa =
        std::make_shared<ServicioTasa>(TasaActual{"MANUAL", D("36.50"), 1'700'000'000, std::nullopt});
    marco = std::make_shared<prueba::EntornoPrueba>(estado, BasesRespaldo{std::nullopt, "."});
  }
  Respuesta llamar(std::string_view nombre, const std::string& argumentos) {
    return invocar(marco, nombre, argumentos);
  }
  // A member of the JSON the call resolved with; empty when it was refused.
  std::string llamar_y_leer(std::string_view nombre, const std::string& argumentos,
                            std::string_view miembro) {
    Respuesta r = llamar(nombre, argumentos);
    if (!r.exito) return "";
    auto v = leer_json(r.json);
    const JsonValor* m = v ? v->buscar(miembro) : nullptr;
    return m == nullptr ? "" : m->como_texto();
  }

  std::shared_ptr<AppState> estado = std::make_shared<AppState>();
  std::shared_ptr<prueba::EntornoPrueba> marco;
};

// The products in the order the work draws them.
constexpr std::array<const char*, 3> kProductos = {"PAN", "LECHE", "CAJA"};

// The member a line of `sku` adds to its arguments: a box is sold as a box.
inline std::string_view modo_venta_json(std::string_view sku) {
  return sku == "CAJA" ? R"(,"modoVenta":"paquete")" : "";
}

inline std::string lineas_json(const std::vector<std::pair<std::string, int>>& lineas) {
  std::string s = "[";
  for (const auto& [sku, cantidad] : lineas) {
    if (s.size() > 1) s += ",";
    s += fmt::format(R"({{"sku":"{}","cantidad":"{}"{}}})", sku, cantidad, modo_venta_json(sku));
  }
  return s + "]";
}

// The money of a charge or a settlement: nothing received, change paid out,
// or change kept as a rounding.
inline std::string cobro_json(int forma) {
  switch (forma % 3) {
    case 0:
      return R"("montoRecibidoBs":"0")";
    case 1:
      return R"("montoRecibidoBs":"90000","resolucionVuelto":{"estado":"PAGADO"})";
    default:
      return R"("montoRecibidoBs":"90000","resolucionVuelto":{"estado":"RETENIDO"})";
  }
}

// The business, the open shift, the products and two batches of bread.
inline void montar(const fs::path& carpeta) {
  auto db = config_tienda(carpeta, false).open();
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  Tienda t(std::move(*db));
  prueba::poner_negocio(*t.estado, "Panaderia", 0x6);
  prueba::poner_turno(*t.estado);
  prueba::poner_producto(*t.estado, prueba::producto("PAN", kStockInicial.at("PAN"),
                                                     kCapacidadUnidad | kCapacidadPerecedero));
  prueba::poner_producto(*t.estado, prueba::producto("LECHE", kStockInicial.at("LECHE")));
  Producto caja = prueba::producto("CAJA", kStockInicial.at("CAJA"));
  caja.es_caja = true;
  caja.unidades_por_caja = 6;
  prueba::poner_producto(*t.estado, caja);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(t.llamar("crear_lote", fmt::format(R"({{"sku":"PAN","cantidad":"60","caduceUnix":{}}})",
                                                   ahora_unix() + (30 + i) * kDia))
                    .exito);
  }
  ASSERT_TRUE(t.estado->base_datos->bloquear()->flush().has_value());
}

// One operation of each kind, on a store `preparar` made ready for it.
struct Operacion {
  const char* nombre;
  std::string comando;
  // The arguments, given the id `preparar` left (a sale, an account, a batch).
  std::string (*argumentos)(const std::string& id);
};

inline std::string venta_grande(const std::string&) {
  std::vector<std::pair<std::string, int>> lineas;
  for (int i = 0; i < 30; ++i) lineas.emplace_back(kProductos[i % 3], 1 + i % 2);
  return fmt::format(R"({{"items":{},{},"idempotencyKey":"grande"}})", lineas_json(lineas),
                     cobro_json(2));
}

inline const std::vector<Operacion>& operaciones() {
  static const std::vector<Operacion> ops = {
      {"venta_grande", "registrar_venta", venta_grande},
      {"anulacion", "eliminar_venta", [](const std::string& id) {
         return fmt::format(R"({{"ventaId":"{}"}})", id);
       }},
      {"anulacion_abono", "eliminar_venta", [](const std::string& id) {
         return fmt::format(R"({{"ventaId":"{}"}})", id);
       }},
      {"consumo", "agregar_consumo", [](const std::string& id) {
         return fmt::format(R"({{"ventaId":"{}","sku":"PAN","cantidad":"2"}})", id);
       }},
      {"quitar_consumo", "eliminar_consumo", [](const std::string& id) {
         return fmt::format(R"({{"ventaId":"{}","consumoId":"consumo-0"}})", id);
       }},
      {"abono", "abonar_cuenta", [](const std::string& id) {
         return fmt::format(R"({{"ventaId":"{}","montoUsd":1}})", id);
       }},
      {"cierre", "cerrar_cuenta", [](const std::string& id) {
         return fmt::format(R"({{"ventaId":"{}",{}}})", id, cobro_json(2));
       }},
      {"merma", "registrar_merma", [](const std::string& id) {
         return fmt::format(R"({{"sku":"PAN","cantidad":"2","loteId":"{}"}})", id);
       }},
      {"lote", "crear_lote", [](const std::string&) {
         return fmt::format(R"({{"sku":"PAN","cantidad":"25","caduceUnix":{}}})", ahora_unix() + 30 * kDia);
       }},
  };
  return ops;
}

}  // namespace velmora::prueba::caidas
