/*
 * Reads one member of a command's JSON arguments into a C++ value, or into an `ErrorArgumento`
 * that says why it could not. The readers share one sequence: a null pointer is answered as
 * absent, then the JSON kind is checked, then the value is taken or its literal parsed. A wrong
 * kind is worded by `tipo_invalido`, while a number of the right kind that does not parse or fit
 * gets an "invalid value" text.
 */
#include "comandos/lectores.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "models/cita_breve.hpp"

namespace velmora::lector {
namespace {

// How a refusal shows the value it was given.
std::string descripcion(const JsonValor& valor) {
  switch (valor.tipo()) {
    case JsonValor::Tipo::Nulo:
      return "null";
    case JsonValor::Tipo::Booleano:
      return fmt::format("boolean `{}`", valor.como_booleano());
    case JsonValor::Tipo::Numero:
      // The number is quoted from its literal, not from a parsed value, so one too large for any
      // C++ integer can still be shown. For 1.5, `leer_int64` answers "invalid type: number `1.5`,
      // expected a signed 64-bit integer".
      return fmt::format("{} `{}`", valor.es_entero() ? "integer" : "number",
                         cita_breve(valor.como_texto()));
    case JsonValor::Tipo::Texto:
      return "a string";
    case JsonValor::Tipo::Arreglo:
      return "an array";
    case JsonValor::Tipo::Objeto:
      return "an object";
  }
  return "a value";
}

// The flag alone marks absence and the text stays empty; the other refusals here pass false with a
// message.
ErrorArgumento ausente() { return ErrorArgumento{true, {}}; }

}  // namespace

std::string tipo_invalido(const JsonValor& valor, std::string_view esperado) {
  return fmt::format("invalid type: {}, expected {}", descripcion(valor), esperado);
}

Leido<std::string> leer_texto(const JsonValor* valor) {
  if (valor == nullptr) return std::unexpected(ausente());
  if (valor->tipo() != JsonValor::Tipo::Texto) {
    return std::unexpected(ErrorArgumento{false, tipo_invalido(*valor, "a string")});
  }
  return valor->como_texto();
}

Leido<std::int64_t> leer_int64(const JsonValor* valor) {
  if (valor == nullptr) return std::unexpected(ausente());
  constexpr std::string_view kEsperado = "a signed 64-bit integer";
  if (valor->tipo() != JsonValor::Tipo::Numero || !valor->es_entero()) {
    return std::unexpected(ErrorArgumento{false, tipo_invalido(*valor, kEsperado)});
  }
  const std::string& literal = valor->como_texto();
  std::int64_t n = 0;
  auto [fin, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
  // `from_chars` stops at the first character it cannot use and still reports success, so the end
  // pointer must be compared too. 9223372036854775808, one past the maximum, fails through `ec`.
  if (ec != std::errc{} || fin != literal.data() + literal.size()) {
    return std::unexpected(
        ErrorArgumento{false, fmt::format("invalid value: integer `{}`, expected {}", cita_breve(literal), kEsperado)});
  }
  return n;
}

// `maximo` is inclusive, and `esperado` must state the same range because nothing derives one from
// the other. `estrechar` casts without checking, so it relies on this limit: with 255, the literal
// 256 parses but is refused instead of wrapping to 0.
Leido<std::uint64_t> leer_natural(const JsonValor* valor, std::uint64_t maximo,
                                  std::string_view esperado) {
  if (valor == nullptr) return std::unexpected(ausente());
  if (valor->tipo() != JsonValor::Tipo::Numero || !valor->es_entero()) {
    return std::unexpected(ErrorArgumento{false, tipo_invalido(*valor, esperado)});
  }
  const std::string& literal = valor->como_texto();
  std::uint64_t n = 0;
  // A minus sign is not a digit: from_chars refuses it, as any negative value.
  auto [fin, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
  if (ec != std::errc{} || fin != literal.data() + literal.size() || n > maximo) {
    return std::unexpected(
        ErrorArgumento{false, fmt::format("invalid value: integer `{}`, expected {}", cita_breve(literal), esperado)});
  }
  return n;
}

Leido<double> leer_numero(const JsonValor* valor) {
  if (valor == nullptr) return std::unexpected(ausente());
  constexpr std::string_view kEsperado = "a number";
  // `es_entero` is not asked, so 3 is read as 3.0.
  if (valor->tipo() != JsonValor::Tipo::Numero) {
    return std::unexpected(ErrorArgumento{false, tipo_invalido(*valor, kEsperado)});
  }
  const std::string& literal = valor->como_texto();
  double x = 0;
  auto [fin, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), x);
  // A literal beyond the range of a double, such as 1e999, is refused rather than passed on as
  // infinity.
  if (ec != std::errc{} || fin != literal.data() + literal.size() || !std::isfinite(x)) {
    return std::unexpected(
        ErrorArgumento{false, fmt::format("invalid value: number `{}`, expected {}", cita_breve(literal), kEsperado)});
  }
  return x;
}

Leido<std::vector<std::string>> leer_textos(const JsonValor* valor) {
  if (valor == nullptr) return std::unexpected(ausente());
  constexpr std::string_view kEsperado = "an array of strings";
  if (valor->tipo() != JsonValor::Tipo::Arreglo) {
    return std::unexpected(ErrorArgumento{false, tipo_invalido(*valor, kEsperado)});
  }
  std::vector<std::string> textos;
  textos.reserve(valor->elementos().size());
  for (const JsonValor& e : valor->elementos()) {
    // One bad element refuses the whole array, and the message describes that element without its
    // position: ["a", 5] gives "invalid type: integer `5`, expected a string". An empty array
    // gives an empty vector.
    if (e.tipo() != JsonValor::Tipo::Texto) {
      return std::unexpected(ErrorArgumento{false, tipo_invalido(e, "a string")});
    }
    textos.push_back(e.como_texto());
  }
  return textos;
}

Leido<bool> leer_bandera(const JsonValor* valor) {
  if (valor == nullptr) return std::unexpected(ausente());
  // Nothing is coerced: 0, 1 and "true" are refused.
  if (valor->tipo() != JsonValor::Tipo::Booleano) {
    return std::unexpected(ErrorArgumento{false, tipo_invalido(*valor, "a boolean")});
  }
  return valor->como_booleano();
}

}  // namespace velmora::lector
