#pragma once
// What a command hands back to the desktop shell, and the steps that turn a
// command body's result into it.
//
// A failed command answers with its error value: the JSON text of the
// `UIError` object ({"message":...,"diagnosis":...}). `convertir_resultado`
// makes that value from a `UIError`; a responder then writes the success value
// as compact JSON text (buffer reserved at 128 bytes) or passes the error
// value on unchanged. The result record is released in every case (it is
// taken by value).
//
// Thread safety: plain values and free functions.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"

namespace velmora {

// The error value of a failed command: JSON text, an object made from a
// `UIError` (or a JSON string for a refusal of the shell's).
struct ValorError {
  std::string json;

  friend bool operator==(const ValorError&, const ValorError&) = default;
};

// The answer of one command call: the JSON text that resolves the page's call
// (`exito`) or rejects it.
struct Respuesta {
  bool exito = false;
  std::string json;

  friend bool operator==(const Respuesta&, const Respuesta&) = default;
};

// A success passes unchanged; a `UIError` becomes its JSON object.
template <class T>
[[nodiscard]] std::expected<T, ValorError> convertir_resultado(std::expected<T, UIError> r) {
  if (!r) return std::unexpected(ValorError{serializar_uierror(std::move(r.error()))});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

[[nodiscard]] inline std::expected<bool, ValorError> convertir_resultado_bool(
    std::expected<bool, UIError> r) {
  return convertir_resultado(std::move(r));
}

// Answers with the JSON text that `escribir(EscritorJson&, const T&)` writes,
// or with the error value unchanged.
template <class T, class Escribir>
[[nodiscard]] Respuesta responder(std::expected<T, ValorError> r, Escribir&& escribir) {
  if (!r) return Respuesta{false, std::move(r.error().json)};
  EscritorJson e;
  escribir(e, std::as_const(*r));
  return Respuesta{true, std::move(e).terminar()};
}

// A list result: a JSON array ([] when empty) of what `escribir` writes for
// each element, in the list's order.
template <class T, class Escribir>
[[nodiscard]] Respuesta responder_lista(std::expected<std::vector<T>, ValorError> r,
                                        Escribir&& escribir) {
  return responder(std::move(r), [&](EscritorJson& e, const std::vector<T>& lista) {
    e.abrir_arreglo();
    for (const T& x : lista) escribir(e, x);
    e.cerrar_arreglo();
  });
}

// A decimal result: a JSON string holding its text at its own scale.
[[nodiscard]] Respuesta responder_decimal(std::expected<Decimal, ValorError> r);
// A result without a value: null.
[[nodiscard]] Respuesta responder_unidad(std::expected<void, ValorError> r);
[[nodiscard]] Respuesta responder_bool(std::expected<bool, ValorError> r);

// A refusal of the shell's or of the command frame's own: the call is
// rejected with `texto` as a JSON string.
[[nodiscard]] Respuesta rechazo_de_texto(std::string_view texto);

}  // namespace velmora
