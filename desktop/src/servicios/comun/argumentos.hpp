#pragma once
// The structured arguments that the page sends to the commands: the product
// form, its presentations, the cart items, the payments, how the change of a
// sale is settled, and the path of a backup file; with the readers that build
// each from the command's JSON arguments.
//
// The readers check shape and JSON types only. Amounts stay texts, exactly as
// the page wrote them: they are parsed later with `decimal_de`, so that a
// malformed amount is refused with the program's own message and not with the
// JSON reader's. Each record reads from a JSON object (members by key, in any
// order, unknown keys ignored, a repeated member refused) or from a JSON array
// holding the members' values in declaration order (see json_lector.hpp).
//
// Thread safety: plain values; the readers keep no state.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_valor.hpp"

namespace velmora {

// One named presentation of a product (a box of 12, say). The product listing
// writes the same three members.
struct PresentacionDto {
  std::string nombre;
  std::string precio_usd;      // decimal text: price of one presentation
  std::uint32_t unidades = 0;  // base units in one presentation

  friend bool operator==(const PresentacionDto&, const PresentacionDto&) = default;
};

template <>
inline constexpr auto kDto<PresentacionDto> =
    describir_dto<PresentacionDto>("PresentacionDto", campo("nombre", &PresentacionDto::nombre),
                                   campo("precioUsd", &PresentacionDto::precio_usd),
                                   campo("unidades", &PresentacionDto::unidades));

// The product form of `crear_producto` and `actualizar_producto` (argument
// "input"). Members in declaration order; the JSON keys are the camelCase
// forms of the names.
struct ProductoInput {
  std::string sku;
  std::string nombre;
  std::string precio_usd;     // decimal text
  std::string impuesto_pct;   // decimal text
  std::string stock_inicial;  // decimal text
  bool pesable = false;
  bool perecedero = false;  // may be missing (false); null is refused
  std::optional<std::string> categoria_id;
  std::optional<std::string> precio_bruto_usd;  // decimal text
  std::optional<std::string> margen_pct;        // decimal text
  std::optional<bool> sin_stock;
  std::optional<std::string> unidad;
  std::optional<bool> es_caja;
  std::optional<std::uint32_t> unidades_por_caja;
  std::optional<std::string> precio_paquete_usd;  // decimal text
  std::optional<std::string> nombre_paquete;
  std::optional<std::vector<PresentacionDto>> presentaciones;

  friend bool operator==(const ProductoInput&, const ProductoInput&) = default;
};

// One cart line (argument "items", an array of these). "modo_venta" is
// accepted in place of "modoVenta".
struct ItemVentaDto {
  std::string sku;
  std::string cantidad;                   // decimal text, in the unit of the sale mode
  std::optional<std::string> modo_venta;  // absent means "unidad"

  friend bool operator==(const ItemVentaDto&, const ItemVentaDto&) = default;
};

// One payment of a sale or settlement (argument "pagos"); the ticket writes
// the same six members back.
struct PagoTicketDto {
  std::string metodo;
  std::optional<std::string> moneda;       // "USD" or "BS"; absent means "BS"
  std::string monto_usd;                   // decimal text
  std::string monto_bs;                    // decimal text
  std::optional<std::string> tasa_cambio;  // decimal text
  std::optional<std::string> referencia;

  friend bool operator==(const PagoTicketDto&, const PagoTicketDto&) = default;
};

// Written back with "moneda" "BS" when the page sent none.
template <>
inline constexpr auto kDto<PagoTicketDto> = describir_dto<PagoTicketDto>(
    "PagoTicketDto", campo("metodo", &PagoTicketDto::metodo),
    campo("moneda", &PagoTicketDto::moneda).ausente_como("BS"),
    campo("montoUsd", &PagoTicketDto::monto_usd), campo("montoBs", &PagoTicketDto::monto_bs),
    campo("tasaCambio", &PagoTicketDto::tasa_cambio),
    campo("referencia", &PagoTicketDto::referencia));

// How the change of a sale is settled (argument "resolucionVuelto"). Any text
// is accepted as `estado` here; its meaning belongs to the checkout.
struct ResolucionVueltoDto {
  std::string estado;  // "PAGADO", "SIN_VUELTO" or "RETENIDO"
  std::optional<std::string> metodo;
  std::optional<std::string> monto_bs;   // decimal text
  std::optional<std::string> monto_usd;  // decimal text
  std::optional<std::string> tasa;       // decimal text

  friend bool operator==(const ResolucionVueltoDto&, const ResolucionVueltoDto&) = default;
};

// The path of a backup file (argument "payload" of the export and restore).
struct BackupRuta {
  std::string ruta;

  friend bool operator==(const BackupRuta&, const BackupRuta&) = default;
};

// Readers of one JSON value as a record; the error is the refusal text.
[[nodiscard]] std::expected<PresentacionDto, std::string> leer_presentacion_dto(
    const JsonValor& valor);
[[nodiscard]] std::expected<ProductoInput, std::string> leer_producto_input(const JsonValor& valor);
[[nodiscard]] std::expected<ItemVentaDto, std::string> leer_item_venta(const JsonValor& valor);
[[nodiscard]] std::expected<PagoTicketDto, std::string> leer_pago_ticket(const JsonValor& valor);
[[nodiscard]] std::expected<ResolucionVueltoDto, std::string> leer_resolucion_vuelto(
    const JsonValor& valor);
[[nodiscard]] std::expected<BackupRuta, std::string> leer_backup_ruta(const JsonValor& valor);

// Why an argument could not be read: its key is not in the arguments object
// (the dispatcher words that refusal itself), or the reader refused its value
// with `motivo`.
struct ErrorArgumento {
  bool ausente = false;
  std::string motivo;

  friend bool operator==(const ErrorArgumento&, const ErrorArgumento&) = default;
};

// Readers of the command arguments, given the command's JSON arguments object
// (the first member of each key counts). "items", "input" and "payload" are
// required; "pagos" and "resolucionVuelto" missing or null give absent.
[[nodiscard]] std::expected<std::vector<ItemVentaDto>, ErrorArgumento> deserializar_items_venta(
    const JsonValor& argumentos);
[[nodiscard]] std::expected<std::optional<std::vector<PagoTicketDto>>, ErrorArgumento>
deserializar_pagos(const JsonValor& argumentos);
[[nodiscard]] std::expected<std::optional<ResolucionVueltoDto>, ErrorArgumento>
deserializar_resolucion_vuelto(const JsonValor& argumentos);
[[nodiscard]] std::expected<ProductoInput, ErrorArgumento> deserializar_producto_input(
    const JsonValor& argumentos);
[[nodiscard]] std::expected<BackupRuta, ErrorArgumento> deserializar_backup_ruta(
    const JsonValor& argumentos);

}  // namespace velmora
