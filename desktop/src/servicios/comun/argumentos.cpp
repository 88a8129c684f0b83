/*
 * Reads the commands' structured arguments in two layers. The kDto descriptions tie each JSON key
 * to a struct member, and the leer_ functions apply them to one JSON value, giving a record or a
 * refusal text. The deserializar_ functions start from the whole arguments object instead:
 * argumento finds the key, ausente reports a missing required one, and como_argumento turns a
 * refusal text into an ErrorArgumento. The descriptions stand above the readers because a template
 * specialization must be declared before the first use that would instantiate it.
 */
#include "servicios/comun/argumentos.hpp"

#include <utility>

#include "json/json_lector.hpp"

namespace velmora {

// The product form: the first six members are required in an object, and an
// array holds at least those six; "perecedero" may be missing (false).
template <>
inline constexpr auto kDto<ProductoInput> =
    describir_dto<ProductoInput>("ProductoInput", campo("sku", &ProductoInput::sku),
                                 campo("nombre", &ProductoInput::nombre),
                                 campo("precioUsd", &ProductoInput::precio_usd),
                                 campo("impuestoPct", &ProductoInput::impuesto_pct),
                                 campo("stockInicial", &ProductoInput::stock_inicial),
                                 campo("pesable", &ProductoInput::pesable),
                                 campo("perecedero", &ProductoInput::perecedero).puede_faltar(),
                                 campo("categoriaId", &ProductoInput::categoria_id),
                                 campo("precioBrutoUsd", &ProductoInput::precio_bruto_usd),
                                 campo("margenPct", &ProductoInput::margen_pct),
                                 campo("sinStock", &ProductoInput::sin_stock),
                                 campo("unidad", &ProductoInput::unidad),
                                 campo("esCaja", &ProductoInput::es_caja),
                                 campo("unidadesPorCaja", &ProductoInput::unidades_por_caja),
                                 campo("precioPaqueteUsd", &ProductoInput::precio_paquete_usd),
                                 campo("nombrePaquete", &ProductoInput::nombre_paquete),
                                 campo("presentaciones", &ProductoInput::presentaciones))
        .minimo_en_arreglo(6);

// Both spellings of the sale mode fill the same member. An array may stop after its second value,
// so ["A1","2"] gives sku A1, cantidad 2 and no modo_venta.
template <>
inline constexpr auto kDto<ItemVentaDto> =
    describir_dto<ItemVentaDto>("ItemVentaDto", campo("sku", &ItemVentaDto::sku),
                                campo("cantidad", &ItemVentaDto::cantidad),
                                campo("modoVenta", &ItemVentaDto::modo_venta).alias("modo_venta"))
        .minimo_en_arreglo(2);

// The order of the entries is part of the format: in the array form values are matched by
// position, so swapping two here would put the text of metodo into estado.
template <>
inline constexpr auto kDto<ResolucionVueltoDto> = describir_dto<ResolucionVueltoDto>(
    "ResolucionVueltoDto", campo("estado", &ResolucionVueltoDto::estado),
    campo("metodo", &ResolucionVueltoDto::metodo), campo("montoBs", &ResolucionVueltoDto::monto_bs),
    campo("montoUsd", &ResolucionVueltoDto::monto_usd), campo("tasa", &ResolucionVueltoDto::tasa));

template <>
inline constexpr auto kDto<BackupRuta> =
    describir_dto<BackupRuta>("BackupRuta", campo("ruta", &BackupRuta::ruta));

// The description used here, like that of PagoTicketDto, stands in the header, where other users
// of the record can see it too.
std::expected<PresentacionDto, std::string> leer_presentacion_dto(const JsonValor& valor) {
  return leer_dto<PresentacionDto>(valor);
}

std::expected<ProductoInput, std::string> leer_producto_input(const JsonValor& valor) {
  return leer_dto<ProductoInput>(valor);
}

std::expected<ItemVentaDto, std::string> leer_item_venta(const JsonValor& valor) {
  return leer_dto<ItemVentaDto>(valor);
}

std::expected<PagoTicketDto, std::string> leer_pago_ticket(const JsonValor& valor) {
  return leer_dto<PagoTicketDto>(valor);
}

std::expected<ResolucionVueltoDto, std::string> leer_resolucion_vuelto(const JsonValor& valor) {
  return leer_dto<ResolucionVueltoDto>(valor);
}

std::expected<BackupRuta, std::string> leer_backup_ruta(const JsonValor& valor) {
  return leer_dto<BackupRuta>(valor);
}

namespace {

// The type is tested before the search, so arguments that are not an object look to the callers
// just like an object that lacks the key.
const JsonValor* argumento(const JsonValor& argumentos, std::string_view clave) {
  if (argumentos.tipo() != JsonValor::Tipo::Objeto) return nullptr;
  return argumentos.buscar(clave);
}

// The false flag says that the key was there but its value was refused; the reader's text becomes
// motivo unchanged.
template <class T>
std::expected<T, ErrorArgumento> como_argumento(std::expected<T, std::string> leido) {
  if (!leido) return std::unexpected(ErrorArgumento{false, std::move(leido.error())});
  return std::move(*leido);
}

// The reason stays empty because the dispatcher words this refusal.
ErrorArgumento ausente() {
  return ErrorArgumento{true, {}};
}

}  // namespace

std::expected<std::vector<ItemVentaDto>, ErrorArgumento> deserializar_items_venta(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "items");
  // The cart is required, so a missing key ends here and the pointer can be dereferenced below.
  if (v == nullptr) return std::unexpected(ausente());
  return como_argumento(leer_valor_dto<std::vector<ItemVentaDto>>(*v));
}

std::expected<std::optional<std::vector<PagoTicketDto>>, ErrorArgumento> deserializar_pagos(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "pagos");
  // A missing key is a success holding an empty optional, not an error. When the key is present,
  // the optional target type lets the reader give the same result for null.
  if (v == nullptr) return std::optional<std::vector<PagoTicketDto>>();
  return como_argumento(leer_valor_dto<std::optional<std::vector<PagoTicketDto>>>(*v));
}

std::expected<std::optional<ResolucionVueltoDto>, ErrorArgumento> deserializar_resolucion_vuelto(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "resolucionVuelto");
  if (v == nullptr) return std::optional<ResolucionVueltoDto>();
  return como_argumento(leer_valor_dto<std::optional<ResolucionVueltoDto>>(*v));
}

std::expected<ProductoInput, ErrorArgumento> deserializar_producto_input(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "input");
  if (v == nullptr) return std::unexpected(ausente());
  return como_argumento(leer_dto<ProductoInput>(*v));
}

std::expected<BackupRuta, ErrorArgumento> deserializar_backup_ruta(const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "payload");
  if (v == nullptr) return std::unexpected(ausente());
  return como_argumento(leer_dto<BackupRuta>(*v));
}

}  // namespace velmora
