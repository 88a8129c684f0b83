#pragma once
// The small records of the shop's settings: cashiers (`Operador`), product
// categories (`Categoria`), tax rates (`TasaImpuesto`), payment methods
// (`MetodoPagoConfig`) and the stock traffic-light thresholds
// (`SemaforoStock`). Each is stored as its fields in this order.
//
// Thread safety: plain values; a const one may be read from many threads.
#include <cstdint>
#include <span>
#include <string>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"

namespace velmora {

struct Operador {
  std::string id;
  std::string nombre;
  bool activo = false;
  std::int64_t creadoUnix = 0;
};

struct Categoria {
  std::string id;
  std::string nombre;
};

struct TasaImpuesto {
  std::string id;
  std::string nombre;
  Decimal porcentaje;
};

struct MetodoPagoConfig {
  std::string nombre;
  std::string moneda;  // "BS" or "USD"
};

// Stored as exactly these 8 bytes.
struct SemaforoStock {
  std::uint32_t rojo_max = 0;
  std::uint32_t amarillo_max = 0;
};

[[nodiscard]] Bytes codificar_operador(const Operador& operador);
[[nodiscard]] Decodificado<Operador> decodificar_operador(std::span<const std::uint8_t> datos);
[[nodiscard]] Bytes codificar_categoria(const Categoria& categoria);
[[nodiscard]] Decodificado<Categoria> decodificar_categoria(std::span<const std::uint8_t> datos);
[[nodiscard]] Bytes codificar_tasa_impuesto(const TasaImpuesto& tasa);
[[nodiscard]] Decodificado<TasaImpuesto> decodificar_tasa_impuesto(
    std::span<const std::uint8_t> datos);
[[nodiscard]] Bytes codificar_metodo_pago(const MetodoPagoConfig& metodo);
[[nodiscard]] Decodificado<MetodoPagoConfig> decodificar_metodo_pago(
    std::span<const std::uint8_t> datos);
[[nodiscard]] Bytes codificar_semaforo_stock(const SemaforoStock& semaforo);
[[nodiscard]] Decodificado<SemaforoStock> decodificar_semaforo_stock(
    std::span<const std::uint8_t> datos);

}  // namespace velmora
