#pragma once
// `TicketDto`: the page's view of one stored `Venta`, the receipt printed
// after a charge or a settlement and one row of the sales list. It recomputes
// only the line subtotals (exact products); its totals are the stored ones.
//
// JSON members, in order; the optional ones are left out when they have no
// value, never written as null:
//   "ventaId", "lineas", "totalUsd", "totalBs", "montoRecibidoBs", "vueltoBs",
//   "tasaDelDia", "pagos"?, "estadoVuelto"?, "metodoVuelto"?,
//   "montoVueltoBs"? (the change, only above zero), "montoVueltoUsd"?,
//   "tasaVuelto"?, "fechaHora"? ("%d/%m/%Y %H:%M" at UTC-4), "canal" (the
//   label), "operador"? (the sale's cliente), "etiqueta"? (trimmed, left out
//   when empty), "fechaUnix".
// A line: "sku", "nombre", "cantidad", "precioUsd", "tasaBloqueada",
// "subtotalUsd", "subtotalBs", "modoVenta"? (left out past the end of an older
// record's list of modes). A payment: "metodo", "moneda", "montoUsd",
// "montoBs", "tasaCambio" (or null), "referencia" (or null).
//
// A ticket reads only as many lines as every one of the sale's five line
// lists holds, so a record whose lists differ in length can never make it
// read past one of them.
//
// Thread safety: plain values and pure functions.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {

inline constexpr std::string_view kCanalLiquidacionDeuda = "LIQUIDACION DE DEUDA";
inline constexpr std::string_view kCanalConsumoCuenta = "CONSUMO EN CUENTA";
inline constexpr std::string_view kCanalSaldoAFavor = "SALDO A FAVOR";
inline constexpr std::string_view kCanalAbonoCuenta = "ABONO A CUENTA";
inline constexpr std::string_view kCanalVentaDirecta = "VENTA DIRECTA";

struct LineaTicketDto {
  std::string sku;
  std::string nombre;
  Decimal cantidad;
  Decimal precio_usd;
  Decimal tasa_bloqueada;
  Decimal subtotal_usd;  // cantidad x precio_usd
  Decimal subtotal_bs;   // subtotal_usd x tasa_bloqueada
  std::optional<std::string> modo_venta;
};

struct TicketDto {
  std::string venta_id;
  std::vector<LineaTicketDto> lineas;
  Decimal total_usd;
  Decimal total_bs;
  Decimal monto_recibido_bs;
  Decimal vuelto_bs;
  Decimal tasa_del_dia;
  std::optional<std::vector<PagoTicketDto>> pagos;
  std::optional<std::string> estado_vuelto;
  std::optional<std::string> metodo_vuelto;
  std::optional<Decimal> monto_vuelto_bs;
  std::optional<Decimal> monto_vuelto_usd;
  std::optional<Decimal> tasa_vuelto;
  std::optional<std::string> fecha_hora;
  std::string canal;
  std::optional<std::string> operador;
  std::optional<std::string> etiqueta;
  std::int64_t fecha_unix = 0;
};

template <>
inline constexpr auto kDto<LineaTicketDto> = describir_dto<LineaTicketDto>(
    "LineaTicketDto", campo("sku", &LineaTicketDto::sku), campo("nombre", &LineaTicketDto::nombre),
    campo("cantidad", &LineaTicketDto::cantidad), campo("precioUsd", &LineaTicketDto::precio_usd),
    campo("tasaBloqueada", &LineaTicketDto::tasa_bloqueada),
    campo("subtotalUsd", &LineaTicketDto::subtotal_usd),
    campo("subtotalBs", &LineaTicketDto::subtotal_bs),
    campo("modoVenta", &LineaTicketDto::modo_venta).omitido_si_vacio());

template <>
inline constexpr auto kDto<TicketDto> = describir_dto<TicketDto>(
    "TicketDto", campo("ventaId", &TicketDto::venta_id), campo("lineas", &TicketDto::lineas),
    campo("totalUsd", &TicketDto::total_usd), campo("totalBs", &TicketDto::total_bs),
    campo("montoRecibidoBs", &TicketDto::monto_recibido_bs),
    campo("vueltoBs", &TicketDto::vuelto_bs), campo("tasaDelDia", &TicketDto::tasa_del_dia),
    campo("pagos", &TicketDto::pagos).omitido_si_vacio(),
    campo("estadoVuelto", &TicketDto::estado_vuelto).omitido_si_vacio(),
    campo("metodoVuelto", &TicketDto::metodo_vuelto).omitido_si_vacio(),
    campo("montoVueltoBs", &TicketDto::monto_vuelto_bs).omitido_si_vacio(),
    campo("montoVueltoUsd", &TicketDto::monto_vuelto_usd).omitido_si_vacio(),
    campo("tasaVuelto", &TicketDto::tasa_vuelto).omitido_si_vacio(),
    campo("fechaHora", &TicketDto::fecha_hora).omitido_si_vacio(),
    campo("canal", &TicketDto::canal), campo("operador", &TicketDto::operador).omitido_si_vacio(),
    campo("etiqueta", &TicketDto::etiqueta).omitido_si_vacio(),
    campo("fechaUnix", &TicketDto::fecha_unix));

// How many lines every one of the five line lists holds (the quantity and
// price lists only, for the views that read no rate: pass `con_tasas` false).
[[nodiscard]] std::size_t lineas_completas(const LineasVenta& lineas, bool con_tasas = true);

// The ticket's label: "LIQUIDACION DE DEUDA" for a closed record of canal
// "deuda", else "CONSUMO EN CUENTA" for an account, else "SALDO A FAVOR" for
// canal "saldo_a_favor", else "ABONO A CUENTA" for a part payment (canal
// "abono"), else "VENTA DIRECTA".
[[nodiscard]] std::string_view etiqueta_canal(const Venta& venta);

// A stored sale's payments as the page sees them: none when it has none.
[[nodiscard]] std::optional<std::vector<PagoTicketDto>> pagos_ticket_de(
    const std::vector<PagoVenta>& pagos);

// The ticket of `venta` with the amount received and the change that the
// caller gives. Fails only when a line's subtotal leaves the decimal range (a
// damaged record).
[[nodiscard]] std::expected<TicketDto, UIError> construir_ticket(const Venta& venta,
                                                                 const Decimal& monto_recibido_bs,
                                                                 const Decimal& vuelto_bs);

// The ticket of the next sale of `restantes` that is not a still-open
// customer account, with its stored amount received and change; none at the
// end. `restantes` is left past that sale.
[[nodiscard]] std::expected<std::optional<TicketDto>, UIError> siguiente_ticket(
    std::span<const Venta>& restantes);

void serializar_ticket_dto(EscritorJson& e, const TicketDto& ticket);
// The member "pagos": null when there is no list, else the array.
void serializar_pagos_ticket(EscritorJson& e,
                             const std::optional<std::vector<PagoTicketDto>>& pagos);

// The JSON text of one ticket.
[[nodiscard]] std::string serializar_ticket(const TicketDto& ticket);

[[nodiscard]] Respuesta responder_ticket(std::expected<TicketDto, ValorError> r);

}  // namespace velmora
