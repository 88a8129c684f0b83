#pragma once
// The argument kinds of the command table: one small reader per kind, built
// with the argument's key (`texto("sku")`, `int64("caduceUnix")`, ...). The
// dispatch frame reads a command's arguments with its readers, in the table's
// order, from the call's argument object, and stops at the first one that
// cannot be read.
//
// A required kind refuses an absent member (`ErrorArgumento::ausente`) and a
// null one (a wrong type); an optional kind (`*_opc`) takes both as none.
// Members that no reader names are ignored. Numbers are read from the
// literal the page wrote: an integer kind refuses a literal with a fraction
// or an exponent and a value outside its range.
//
// Thread safety: plain values; reading keeps no state.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_valor.hpp"
#include "servicios/comun/argumentos.hpp"

namespace velmora::lector {

// The refusal of a value of the wrong type or range, as it appears after
// "invalid args `{clave}` for command `{comando}`: ".
[[nodiscard]] std::string tipo_invalido(const JsonValor& valor, std::string_view esperado);

template <class T>
using Leido = std::expected<T, ErrorArgumento>;

// Readers of one kind of JSON value; `leer` gets the member (nullptr when the
// member is absent).
[[nodiscard]] Leido<std::string> leer_texto(const JsonValor* valor);
[[nodiscard]] Leido<std::int64_t> leer_int64(const JsonValor* valor);
[[nodiscard]] Leido<std::uint64_t> leer_natural(const JsonValor* valor, std::uint64_t maximo,
                                                std::string_view esperado);
[[nodiscard]] Leido<double> leer_numero(const JsonValor* valor);
[[nodiscard]] Leido<std::vector<std::string>> leer_textos(const JsonValor* valor);
[[nodiscard]] Leido<bool> leer_bandera(const JsonValor* valor);

// A kind: the member `clave`, read by `Leer`, as a `T`.
template <class T, Leido<T> (*Leer)(const JsonValor*)>
struct Simple {
  using Tipo = T;
  std::string_view clave;
  [[nodiscard]] Leido<T> leer(const JsonValor& argumentos) const {
    return Leer(argumentos.buscar(clave));
  }
};

// The same kind, optional: absent and null give none.
template <class T, Leido<T> (*Leer)(const JsonValor*)>
struct Opcional {
  using Tipo = std::optional<T>;
  std::string_view clave;
  [[nodiscard]] Leido<Tipo> leer(const JsonValor& argumentos) const {
    const JsonValor* valor = argumentos.buscar(clave);
    if (valor == nullptr || valor->es_nulo()) return Tipo{};
    auto leido = Leer(valor);
    if (!leido) return std::unexpected(std::move(leido.error()));
    return Tipo{std::move(*leido)};
  }
};

[[nodiscard]] inline Leido<std::uint64_t> leer_byte(const JsonValor* v) {
  return leer_natural(v, 255, "an integer from 0 to 255");
}
[[nodiscard]] inline Leido<std::uint64_t> leer_uint32(const JsonValor* v) {
  return leer_natural(v, 4294967295ULL, "an integer from 0 to 4294967295");
}
[[nodiscard]] inline Leido<std::uint64_t> leer_tamano(const JsonValor* v) {
  return leer_natural(v, UINT64_MAX, "a non-negative integer");
}

// A kind whose value is narrower than the reader's.
template <class T, Leido<std::uint64_t> (*Leer)(const JsonValor*)>
[[nodiscard]] Leido<T> estrechar(const JsonValor* v) {
  auto leido = Leer(v);
  if (!leido) return std::unexpected(std::move(leido.error()));
  return static_cast<T>(*leido);
}

using Texto = Simple<std::string, leer_texto>;
using TextoOpc = Opcional<std::string, leer_texto>;
using Byte = Simple<std::uint8_t, estrechar<std::uint8_t, leer_byte>>;
using Uint32 = Simple<std::uint32_t, estrechar<std::uint32_t, leer_uint32>>;
using Uint32Opc = Opcional<std::uint32_t, estrechar<std::uint32_t, leer_uint32>>;
using Int64 = Simple<std::int64_t, leer_int64>;
using Int64Opc = Opcional<std::int64_t, leer_int64>;
using Numero = Simple<double, leer_numero>;
using NumeroOpc = Opcional<double, leer_numero>;
using Tamano = Simple<std::uint64_t, leer_tamano>;
using TamanoOpc = Opcional<std::uint64_t, leer_tamano>;
using Textos = Simple<std::vector<std::string>, leer_textos>;
using TextosOpc = Opcional<std::vector<std::string>, leer_textos>;
using BanderaOpc = Opcional<bool, leer_bandera>;

// The record kinds: the record readers of the command services, which look
// their own key up ("input", "items", "pagos", "resolucionVuelto",
// "payload"); the key here only names the argument in a refusal.
template <class T, std::expected<T, ErrorArgumento> (*Leer)(const JsonValor&)>
struct Registro {
  using Tipo = T;
  std::string_view clave;
  [[nodiscard]] Leido<T> leer(const JsonValor& argumentos) const { return Leer(argumentos); }
};

using Producto = Registro<ProductoInput, deserializar_producto_input>;
using Items = Registro<std::vector<ItemVentaDto>, deserializar_items_venta>;
using Pagos = Registro<std::optional<std::vector<PagoTicketDto>>, deserializar_pagos>;
using Vuelto = Registro<std::optional<ResolucionVueltoDto>, deserializar_resolucion_vuelto>;
using Ruta = Registro<BackupRuta, deserializar_backup_ruta>;

}  // namespace velmora::lector

namespace velmora {

// The names the command table is written with: `texto("sku")`,
// `int64_opc("desdeUnix")`, `items()`, ...
constexpr lector::Texto texto(std::string_view clave) { return {clave}; }
constexpr lector::TextoOpc texto_opc(std::string_view clave) { return {clave}; }
constexpr lector::Byte byte(std::string_view clave) { return {clave}; }
constexpr lector::Uint32 uint32(std::string_view clave) { return {clave}; }
constexpr lector::Uint32Opc uint32_opc(std::string_view clave) { return {clave}; }
constexpr lector::Int64 int64(std::string_view clave) { return {clave}; }
constexpr lector::Int64Opc int64_opc(std::string_view clave) { return {clave}; }
constexpr lector::Numero numero(std::string_view clave) { return {clave}; }
constexpr lector::NumeroOpc numero_opc(std::string_view clave) { return {clave}; }
constexpr lector::Tamano tamano(std::string_view clave) { return {clave}; }
constexpr lector::TamanoOpc tamano_opc(std::string_view clave) { return {clave}; }
constexpr lector::Textos textos(std::string_view clave) { return {clave}; }
constexpr lector::TextosOpc textos_opc(std::string_view clave) { return {clave}; }
constexpr lector::BanderaOpc bandera_opc(std::string_view clave) { return {clave}; }
constexpr lector::Producto producto_input() { return {"input"}; }
constexpr lector::Items items() { return {"items"}; }
constexpr lector::Pagos pagos() { return {"pagos"}; }
constexpr lector::Vuelto vuelto() { return {"resolucionVuelto"}; }
constexpr lector::Ruta backup_ruta() { return {"payload"}; }

}  // namespace velmora
