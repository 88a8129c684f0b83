#pragma once
// `Jornada`: a cash shift, under its `id`, with its operators and running
// totals. The fields carry the names of the shift's JSON form and are stored
// in this order.
//
// Thread safety: a plain value; a const one may be read from many threads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"

namespace velmora {

struct Jornada {
  std::string id;
  std::string estado;  // "abierta" or "cerrada"
  std::int64_t inicioUnix = 0;
  std::optional<std::int64_t> finUnix;  // absent while open
  std::string operadorInicial;
  std::string operadorActual;
  std::vector<std::string> operadoresActivos;
  std::vector<std::string> operadoresRelevo;
  Decimal tasaInicio;
  std::optional<Decimal> tasaFin;
  Decimal ventasTotalUsd;
  Decimal ventasTotalBs;
  std::uint32_t ticketsEmitidos = 0;
  Decimal vueltoPagadoBs;
  Decimal vueltoRetenidoBs;
  Decimal deudasLiquidadasUsd;
  std::uint32_t entradasStockReg = 0;
  std::uint32_t mermasStockReg = 0;
  std::uint32_t cambiosPrecioReg = 0;
  std::optional<std::string> checksumSha256;  // stored when the shift is closed
};

[[nodiscard]] Bytes codificar_jornada(const Jornada& jornada);
[[nodiscard]] Decodificado<Jornada> decodificar_jornada(std::span<const std::uint8_t> datos);

}  // namespace velmora
