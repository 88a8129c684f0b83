#pragma once
// The conversions that turn the lower layers' errors into the error record
// `UIError`, and the small adaptors through which a command body's store
// results become results of the command (so every body can end in one
// expression). They only convert values: nothing here touches the store.
//
// - A store error (`DbError`, any kind, business-rule violations raised inside
//   the store layer included) reaches the page with its text as the message
//   and the diagnosis "Fallo del almacenamiento local embebido (Kovra)"; a
//   write that found the disk full (or a store opened read-only for that)
//   says so instead, in words the owner can act on (kDiagnosticoDiscoLleno).
// - A business-rule violation raised by the command services themselves
//   (`ErrorNegocio`) reaches it with the rule's text and "Regla de negocio
//   violada".
//
// Thread safety: free functions over values they consume.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <kovra/kovra.hpp>

#include "json/ui_error.hpp"
#include "models/config_negocio.hpp"
#include "models/decimal.hpp"
#include "models/errores.hpp"
#include "models/jornada.hpp"
#include "models/venta.hpp"

namespace velmora {

inline constexpr std::string_view kDiagnosticoAlmacenamiento =
    "Fallo del almacenamiento local embebido (Kovra)";
inline constexpr std::string_view kDiagnosticoNegocio = "Regla de negocio violada";
inline constexpr std::string_view kDiagnosticoDiscoLleno =
    "El disco está lleno: no se pudo guardar nada. Lo ya guardado está a salvo; libere espacio "
    "en el disco para volver a registrar.";

// The texts of a store mutex found unusable. Every fault ends the process and
// no code holding the store mutex throws, so no holder can leave it that way;
// the texts are kept for the record of what such a failure would answer.
inline constexpr std::string_view kMensajeAlmacenamientoBloqueado = "almacenamiento bloqueado";
inline constexpr std::string_view kDiagnosticoMutexEnvenenado =
    "El mutex de la base de datos esta envenenado";
// The backup export, restore, listing and rotation word it so, with an empty
// diagnosis.
inline constexpr std::string_view kMensajeDbBloqueada = "db bloqueada";

// message = `texto_db_error`, diagnosis = kDiagnosticoAlmacenamiento
// (kDiagnosticoDiscoLleno for the disk's lack of space).
[[nodiscard]] UIError error_de_db(DbError error);
// message = `texto_error_negocio`, diagnosis = kDiagnosticoNegocio.
[[nodiscard]] UIError error_de_negocio(ErrorNegocio error);
// The engine error's display text.
[[nodiscard]] std::string texto_error_almacenamiento(const kovra::Error& error);

// The map-error step of every adaptor below.
[[nodiscard]] inline UIError mapear_error_db(DbError error) {
  return error_de_db(std::move(error));
}

// A store result passes unchanged; its `DbError` becomes `error_de_db` of it.
template <class T>
[[nodiscard]] std::expected<T, UIError> mapear_error(std::expected<T, DbError> r) {
  if (!r) return std::unexpected(mapear_error_db(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

[[nodiscard]] inline std::expected<std::optional<ConfigNegocio>, UIError> mapear_error_config(
    std::expected<std::optional<ConfigNegocio>, DbError> r) {
  return mapear_error(std::move(r));
}
[[nodiscard]] inline std::expected<void, UIError> mapear_error_unidad(
    std::expected<void, DbError> r) {
  return mapear_error(std::move(r));
}
[[nodiscard]] inline std::expected<Decimal, UIError> mapear_error_decimal(
    std::expected<Decimal, DbError> r) {
  return mapear_error(std::move(r));
}

// A failed command result carrying `error_de_db` of `error`; converts into
// any `std::expected<T, UIError>` (the charge, the payment previews, backups).
[[nodiscard]] inline std::unexpected<UIError> err_de_db(DbError error) {
  return std::unexpected(error_de_db(std::move(error)));
}

// A parse result as an optional value; the error is dropped.
[[nodiscard]] inline std::optional<Decimal> ok_decimal(std::expected<Decimal, UIError> r) {
  if (!r) return std::nullopt;
  return *r;
}

// A parse or conversion result's value, or zero when it failed.
template <class E>
[[nodiscard]] Decimal decimal_o_cero(const std::expected<Decimal, E>& r) {
  return r ? *r : Decimal();
}

// The open shift as loaded from the store; a store error counts as no shift.
[[nodiscard]] inline std::optional<Jornada> ok_jornada(
    std::expected<std::optional<Jornada>, DbError> r) {
  if (!r) return std::nullopt;
  return std::move(*r);
}

// The sale when there is one, else the error the caller prepared.
[[nodiscard]] inline std::expected<Venta, DbError> venta_o_error(std::optional<Venta> venta,
                                                                 DbError preparado) {
  if (!venta) return std::unexpected(std::move(preparado));
  return std::move(*venta);
}

}  // namespace velmora
