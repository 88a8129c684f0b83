#pragma once
// Helpers of the command-service tests: decimals, codes and sales written
// compactly. Test code only (a failing value ends the test binary).
//
// Thread safety: pure functions.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "decimal_prueba.hpp"
#include "models/decimal.hpp"
#include "models/nombre.hpp"
#include "models/sku.hpp"
#include "models/venta.hpp"
#include "servicios/comun/argumentos.hpp"

namespace velmora::prueba {

// One cart item as the page sends it.
inline ItemVentaDto item(std::string sku, std::string cantidad,
                         std::optional<std::string> modo = std::nullopt) {
  ItemVentaDto i;
  i.sku = std::move(sku);
  i.cantidad = std::move(cantidad);
  i.modo_venta = std::move(modo);
  return i;
}

inline Sku sku(std::string_view texto) {
  auto s = Sku::nuevo(texto);
  if (!s) std::abort();
  return *s;
}

inline Nombre nombre(std::string_view texto) {
  auto n = Nombre::nuevo(texto);
  if (!n) std::abort();
  return *n;
}

// A closed direct sale of `usd` dollars made at `cuando`, its bolivars at
// `tasa`, with no lines: a test adds the ones it reads.
inline Venta venta_cerrada(std::string id, std::int64_t cuando, std::string_view usd,
                           std::string_view tasa) {
  Venta v;
  v.id = std::move(id);
  v.estado = EstadoVenta::Cerrada;
  v.total_usd = D(usd);
  v.total_bs = *D(usd).multiplicar(D(tasa));
  v.fecha_apertura_unix = cuando;
  v.fecha_unix = cuando;
  v.canal = "venta";
  return v;
}

// Appends a line; `modo` empty leaves the sale's list of modes short.
inline void linea(Venta& venta, std::string_view codigo, std::string_view cantidad,
                  std::string_view precio, std::string_view tasa, std::string modo = "unidad") {
  venta.lineas.skus.push_back(sku(codigo));
  venta.lineas.nombres.push_back(nombre(std::string("Producto ") + std::string(codigo)));
  venta.lineas.cantidades.push_back(D(cantidad));
  venta.lineas.precios_usd.push_back(D(precio));
  venta.lineas.tasas_bloqueadas.push_back(D(tasa));
  if (!modo.empty()) venta.lineas.modos_venta.push_back(std::move(modo));
}

}  // namespace velmora::prueba
