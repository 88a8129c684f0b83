#pragma once
// The answers of the debt search and of the debt detail, and how they are
// built from the debt rows and from a stored sale.
//
// `BusquedaDeudasDto` {"totalGrupos","totalDeudas","pagina","porPagina",
// "grupos"}; each group `DeudorGrupoDto` {"nombre","abiertas","saldoUsd",
// "historicoUsd","totalDeudas","ultimaUnix","deudas"}; each debt
// `DeudaItemDto` {"id","nombre","abierta","aperturaUnix","cierreUnix" (null
// while open),"totalUsd","abonosUsd","saldoUsd"}. `DeudaDetalleDto` {"id",
// "nombre","abierta","aperturaUnix","cierreUnix","totalUsd","abonosUsd",
// "abonosBs","saldoUsd","nota","lineas",("pagos"),("estadoVuelto")}, each
// line `DeudaLineaDto` {"sku","nombre","cantidad","precioUsd","subtotalUsd"}.
// Amounts are decimal texts at their own scale; "pagos" and "estadoVuelto"
// are left out when absent, other absent members written as null.
//
// Thread safety: plain values and pure functions.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/cuentas/filas_deuda.hpp"

namespace velmora {

inline constexpr std::uint32_t kDeudoresPorPagina = 50;

struct DeudaItemDto {
  std::string id;
  std::string nombre;
  bool abierta = false;
  std::int64_t apertura_unix = 0;
  std::optional<std::int64_t> cierre_unix;
  Decimal total_usd;
  Decimal abonos_usd;
  Decimal saldo_usd;
};

struct DeudorGrupoDto {
  std::string nombre;
  std::uint32_t abiertas = 0;
  Decimal saldo_usd;
  Decimal historico_usd;
  std::uint32_t total_deudas = 0;
  std::int64_t ultima_unix = 0;
  std::vector<DeudaItemDto> deudas;
};

struct BusquedaDeudasDto {
  std::uint32_t total_grupos = 0;
  std::uint32_t total_deudas = 0;
  std::uint32_t pagina = 1;
  std::uint32_t por_pagina = kDeudoresPorPagina;
  std::vector<DeudorGrupoDto> grupos;
};

struct DeudaLineaDto {
  std::string sku;
  std::string nombre;
  Decimal cantidad;
  Decimal precio_usd;
  Decimal subtotal_usd;
};

// The debt as the search lists it, and what only its detail shows.
struct DeudaDetalleDto : DeudaItemDto {
  Decimal abonos_bs;
  std::optional<std::string> nota;
  std::vector<DeudaLineaDto> lineas;
  std::optional<std::vector<PagoTicketDto>> pagos;  // only when the record has payments
  std::optional<std::string> estado_vuelto;
};

template <>
inline constexpr auto kDto<DeudaItemDto> = describir_dto<DeudaItemDto>(
    "DeudaItemDto", campo("id", &DeudaItemDto::id), campo("nombre", &DeudaItemDto::nombre),
    campo("abierta", &DeudaItemDto::abierta), campo("aperturaUnix", &DeudaItemDto::apertura_unix),
    campo("cierreUnix", &DeudaItemDto::cierre_unix), campo("totalUsd", &DeudaItemDto::total_usd),
    campo("abonosUsd", &DeudaItemDto::abonos_usd), campo("saldoUsd", &DeudaItemDto::saldo_usd));

template <>
inline constexpr auto kDto<DeudorGrupoDto> = describir_dto<DeudorGrupoDto>(
    "DeudorGrupoDto", campo("nombre", &DeudorGrupoDto::nombre),
    campo("abiertas", &DeudorGrupoDto::abiertas), campo("saldoUsd", &DeudorGrupoDto::saldo_usd),
    campo("historicoUsd", &DeudorGrupoDto::historico_usd),
    campo("totalDeudas", &DeudorGrupoDto::total_deudas),
    campo("ultimaUnix", &DeudorGrupoDto::ultima_unix), campo("deudas", &DeudorGrupoDto::deudas));

template <>
inline constexpr auto kDto<BusquedaDeudasDto> = describir_dto<BusquedaDeudasDto>(
    "BusquedaDeudasDto", campo("totalGrupos", &BusquedaDeudasDto::total_grupos),
    campo("totalDeudas", &BusquedaDeudasDto::total_deudas),
    campo("pagina", &BusquedaDeudasDto::pagina), campo("porPagina", &BusquedaDeudasDto::por_pagina),
    campo("grupos", &BusquedaDeudasDto::grupos));

template <>
inline constexpr auto kDto<DeudaLineaDto> = describir_dto<DeudaLineaDto>(
    "DeudaLineaDto", campo("sku", &DeudaLineaDto::sku), campo("nombre", &DeudaLineaDto::nombre),
    campo("cantidad", &DeudaLineaDto::cantidad), campo("precioUsd", &DeudaLineaDto::precio_usd),
    campo("subtotalUsd", &DeudaLineaDto::subtotal_usd));

template <>
inline constexpr auto kDto<DeudaDetalleDto> = describir_dto<DeudaDetalleDto>(
    "DeudaDetalleDto", campo<DeudaDetalleDto>("id", &DeudaDetalleDto::id),
    campo<DeudaDetalleDto>("nombre", &DeudaDetalleDto::nombre),
    campo<DeudaDetalleDto>("abierta", &DeudaDetalleDto::abierta),
    campo<DeudaDetalleDto>("aperturaUnix", &DeudaDetalleDto::apertura_unix),
    campo<DeudaDetalleDto>("cierreUnix", &DeudaDetalleDto::cierre_unix),
    campo<DeudaDetalleDto>("totalUsd", &DeudaDetalleDto::total_usd),
    campo<DeudaDetalleDto>("abonosUsd", &DeudaDetalleDto::abonos_usd),
    campo("abonosBs", &DeudaDetalleDto::abonos_bs),
    campo<DeudaDetalleDto>("saldoUsd", &DeudaDetalleDto::saldo_usd),
    campo("nota", &DeudaDetalleDto::nota), campo("lineas", &DeudaDetalleDto::lineas),
    campo("pagos", &DeudaDetalleDto::pagos).omitido_si_vacio(),
    campo("estadoVuelto", &DeudaDetalleDto::estado_vuelto).omitido_si_vacio());

// The search's answer from the rows that passed its filter (in row order):
// grouped by normalised name, each group's debts open first then newest
// first, the groups with more open debts first, then the newest, then by
// name; page `pagina` (0 reads as 1) of 50 groups. Fails only when a sum
// leaves the decimal range.
[[nodiscard]] std::expected<BusquedaDeudasDto, UIError> agrupar_deudas(
    std::span<const FilaDeuda* const> filas, std::uint32_t pagina);

// The detail of any stored sale, account or credit balance.
[[nodiscard]] std::expected<DeudaDetalleDto, UIError> detalle_de_venta(const Venta& venta);

void escribir_busqueda_deudas(EscritorJson& e, const BusquedaDeudasDto& busqueda);
void escribir_deuda_detalle(EscritorJson& e, const DeudaDetalleDto& detalle);

}  // namespace velmora
