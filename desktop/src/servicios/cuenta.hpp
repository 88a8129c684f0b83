#pragma once
// `CuentaDto`: the page's view of a customer account (an open tab or a
// debt), a `Venta` with `es_cuenta` set whose lines are its consumptions.
// Unlike the ticket it recomputes its totals from the lines every time, so an
// open tab always shows its current partial total.
//
// JSON members, in order (optional ones left out when absent, never null):
//   "ventaId", "etiqueta" (as stored, not trimmed), "lineas" (count),
//   "totalParcialUsd", "totalParcialBs" (each line at its own locked rate),
//   "abonosUsd"?, "abonosBs"?, "tipo" (the canal), "cliente"?, "nota"?,
//   "consumos", "fechaAperturaUnix".
// A consumption: "id" ("consumo-{}" with its position from 0, so it changes
// when an earlier one is removed), "sku", "nombre", "cantidad", "precioUsd",
// "subtotalUsd", "modoVenta"?.
//
// Only as many consumptions are read as every one of the line lists holds.
//
// Thread safety: plain values and pure functions.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "servicios/respuesta.hpp"

namespace velmora {

struct ConsumoCuentaDto {
  std::string id;
  std::string sku;
  std::string nombre;
  Decimal cantidad;
  Decimal precio_usd;
  Decimal subtotal_usd;
  std::optional<std::string> modo_venta;
};

struct CuentaDto {
  std::string venta_id;
  std::string etiqueta;
  std::uint64_t lineas = 0;
  Decimal total_parcial_usd;
  Decimal total_parcial_bs;
  std::optional<Decimal> abonos_usd;
  std::optional<Decimal> abonos_bs;
  std::string tipo;
  std::optional<std::string> cliente;
  std::optional<std::string> nota;
  std::vector<ConsumoCuentaDto> consumos;
  std::int64_t fecha_apertura_unix = 0;
};

// Fails only when a subtotal or a total leaves the decimal range (a damaged
// record).
[[nodiscard]] std::expected<CuentaDto, UIError> construir_cuenta(const Venta& venta);

void serializar_cuenta_dto(EscritorJson& e, const CuentaDto& cuenta);
[[nodiscard]] std::string serializar_cuenta(const CuentaDto& cuenta);

[[nodiscard]] inline std::expected<CuentaDto, ValorError> convertir_resultado_cuenta(
    std::expected<CuentaDto, UIError> r) {
  return convertir_resultado(std::move(r));
}
[[nodiscard]] Respuesta responder_cuenta(std::expected<CuentaDto, ValorError> r);
// A JSON array of accounts (the account list).
[[nodiscard]] Respuesta responder_cuentas(std::expected<std::vector<CuentaDto>, ValorError> r);

}  // namespace velmora
