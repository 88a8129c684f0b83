#pragma once
// Test helper: the records a command test needs before it can run, written
// straight into the store (not through the commands, so that a command's test
// does not depend on another group's commands): a business set up, an open
// shift, products. Test code only: a failed write ends the test binary.
//
// Thread safety: one test thread.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "db/arboles.hpp"
#include "decimal_prueba.hpp"
#include "models/ajustes.hpp"
#include "models/config_negocio.hpp"
#include "models/jornada.hpp"
#include "models/producto.hpp"
#include "models/venta.hpp"
#include "producto_prueba.hpp"
#include "servicios/app_state.hpp"

namespace velmora::prueba {

namespace detalle_negocio {
inline void exigir(bool bien) {
  if (!bien) std::abort();
}
inline void poner(AppState& estado, Arbol arbol, std::string_view clave, Bytes valor) {
  auto acceso = estado.base_datos->bloquear();
  auto t = acceso->arbol(arbol);
  exigir(t.has_value());
  const std::span<const std::uint8_t> k(reinterpret_cast<const std::uint8_t*>(clave.data()),
                                        clave.size());
  exigir(t->insert(k, std::move(valor)).has_value());
}
}  // namespace detalle_negocio

// The business "Bodega" set up (general store), with no owner PIN.
inline void poner_negocio(AppState& estado, std::string_view nombre = "Bodega",
                          std::uint16_t rubros = 1) {
  detalle_negocio::poner(
      estado, Arbol::Config, kClaveConfig,
      codificar_config_negocio({*Nombre::nuevo(std::string(nombre)), rubros, "", false}));
}

// An open shift "JOR-20231114-ABC123" started by "Ana" at 1700000000 with the
// start rate `tasa`, every total at zero.
inline Jornada poner_turno(AppState& estado, std::string_view tasa = "36.50",
                           std::string_view id = "JOR-20231114-ABC123") {
  Jornada j;
  j.id = std::string(id);
  j.estado = "abierta";
  j.inicioUnix = 1'700'000'000;
  j.operadorInicial = "Ana";
  j.operadorActual = "Ana";
  j.operadoresActivos = {"Ana"};
  j.tasaInicio = D(tasa);
  auto acceso = estado.base_datos->bloquear();
  detalle_negocio::exigir(acceso->guardar_jornada(j).has_value());
  return j;
}

// The open shift as stored now (its running totals), or none.
inline std::optional<Jornada> turno_abierto(AppState& estado) {
  auto leida = estado.base_datos->bloquear()->cargar_jornada_abierta();
  detalle_negocio::exigir(leida.has_value());
  return std::move(*leida);
}

// `jornada` stored as the shift commands store it.
inline void poner_jornada(AppState& estado, const Jornada& jornada) {
  auto acceso = estado.base_datos->bloquear();
  detalle_negocio::exigir(acceso->guardar_jornada(jornada).has_value());
}

// `categoria` stored under its id.
inline void poner_categoria(AppState& estado, const Categoria& categoria) {
  detalle_negocio::poner(estado, Arbol::Categorias, categoria.id, codificar_categoria(categoria));
}

// `producto` stored under its SKU.
inline void poner_producto(AppState& estado, const Producto& producto) {
  detalle_negocio::poner(estado, Arbol::Productos, producto.sku.como_texto(),
                         codificar_producto(producto));
}

// `venta` stored as the till stores it (`Ledger::guardar_venta`: signed, and
// an account or debt moves the debt search's generation).
inline Venta poner_venta(AppState& estado, Venta venta) {
  auto acceso = estado.base_datos->bloquear();
  auto guardada = acceso->guardar_venta(std::move(venta));
  detalle_negocio::exigir(guardada.has_value());
  return std::move(*guardada);
}

}  // namespace velmora::prueba
