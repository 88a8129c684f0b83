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
#include <string_view>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "servicios/comun/respuesta.hpp"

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

template <>
inline constexpr auto kDto<ConsumoCuentaDto> = describir_dto<ConsumoCuentaDto>(
    "ConsumoCuentaDto", campo("id", &ConsumoCuentaDto::id), campo("sku", &ConsumoCuentaDto::sku),
    campo("nombre", &ConsumoCuentaDto::nombre), campo("cantidad", &ConsumoCuentaDto::cantidad),
    campo("precioUsd", &ConsumoCuentaDto::precio_usd),
    campo("subtotalUsd", &ConsumoCuentaDto::subtotal_usd),
    campo("modoVenta", &ConsumoCuentaDto::modo_venta).omitido_si_vacio());

// The optional members are left out when absent.
template <>
inline constexpr auto kDto<CuentaDto> = describir_dto<CuentaDto>(
    "CuentaDto", campo("ventaId", &CuentaDto::venta_id), campo("etiqueta", &CuentaDto::etiqueta),
    campo("lineas", &CuentaDto::lineas), campo("totalParcialUsd", &CuentaDto::total_parcial_usd),
    campo("totalParcialBs", &CuentaDto::total_parcial_bs),
    campo("abonosUsd", &CuentaDto::abonos_usd).omitido_si_vacio(),
    campo("abonosBs", &CuentaDto::abonos_bs).omitido_si_vacio(), campo("tipo", &CuentaDto::tipo),
    campo("cliente", &CuentaDto::cliente).omitido_si_vacio(),
    campo("nota", &CuentaDto::nota).omitido_si_vacio(), campo("consumos", &CuentaDto::consumos),
    campo("fechaAperturaUnix", &CuentaDto::fecha_apertura_unix));

// What an open account still owes at a rate `tasa` (bolivars per dollar).
// With L the dollar total of its lines, Au its dollar payments on account and Ab its
// bolivar payments on account (each counted only when present and above zero):
//   debido_usd  Du = L - Au, 0 when Au > L
//   bruto_bs    G  = Du x tasa (every line at `tasa`, not its locked rate)
//   debido_bs   Db = G - Ab, 0 when Ab > G
//   a_favor_usd S  = Au - L when Au > L, else 0 (Ab never makes a credit)
// Exact, never rounded. A payment on account is meant to be kept in one of the two
// sums only: recorded in both it would lower Db twice.
struct SaldoCuenta {
  Decimal lineas_usd;
  Decimal debido_usd;
  Decimal bruto_bs;
  Decimal debido_bs;
  Decimal a_favor_usd;
};

// Fails only when a figure leaves the decimal range.
[[nodiscard]] std::expected<SaldoCuenta, UIError> saldo_cuenta(const Venta& cuenta,
                                                               const Decimal& tasa);

inline constexpr std::string_view kCanalSaldoAFavorRegistro = "saldo_a_favor";
inline constexpr std::string_view kMetodoSaldoAFavor = "SALDO.A_FAVOR";
inline constexpr std::string_view kEstadoVueltoSaldoAFavor = "SALDO_A_FAVOR";

// A new open account under a fresh id, labelled `etiqueta`, of kind `canal`,
// opened now, its part payments zero (present, not absent), with the customer
// and the note given. Fails only when no id can be drawn.
[[nodiscard]] std::expected<Venta, UIError> cuenta_nueva(std::string etiqueta, std::string canal,
                                                         std::optional<std::string> cliente,
                                                         std::optional<std::string> nota);

// The credit-balance record that a settlement leaves when the dollar part
// payments of `cerrada` (the account as settled) exceed its lines by
// `saldo_usd` at the rate `tasa`: a closed record that is not an account, of
// canal "saldo_a_favor", with a new id, no lines, one payment "SALDO.A_FAVOR"
// in dollars referring to the account, and the note "Saldo a favor de ${}
// generado al cerrar {}" (the amount cut to two decimals, the account's id).
// Fails when no id can be drawn or S x tasa leaves the decimal range.
[[nodiscard]] std::expected<Venta, UIError> venta_saldo_a_favor(const Venta& cerrada,
                                                                const Decimal& saldo_usd,
                                                                const Decimal& tasa);

// The record of a part payment taken on `cuenta` (canal "abono",
// models/venta.hpp): a new id, the label "Abono a {}" with the account's,
// closed and not an account, no lines, at the rate `tasa`, `total_usd` the
// dollars `usd` it credits the account, `total_bs` the bolivars `bs` it took,
// its `pagos`, the time now, the account's id as its note. Fails only when no
// id can be drawn.
[[nodiscard]] std::expected<Venta, UIError> venta_abono(const Venta& cuenta, const Decimal& usd,
                                                        const Decimal& bs,
                                                        std::vector<PagoVenta> pagos,
                                                        const Decimal& tasa);

// Fails only when a subtotal or a total leaves the decimal range (a damaged
// record).
[[nodiscard]] std::expected<CuentaDto, UIError> construir_cuenta(const Venta& venta);

void serializar_cuenta_dto(EscritorJson& e, const CuentaDto& cuenta);
[[nodiscard]] std::string serializar_cuenta(const CuentaDto& cuenta);

[[nodiscard]] Respuesta responder_cuenta(std::expected<CuentaDto, ValorError> r);

}  // namespace velmora
