/*
 * Converts parsed JSON values to C++ values, or to the refusal text that says why not. Each reader
 * tests the kind before it calls an accessor, because `JsonValor` ends the process when asked for
 * the wrong kind. Refusals of a value share `describir_inesperado` for the part that names what
 * was found.
 */
#include "json/json_lector.hpp"

#include <fmt/format.h>
#include <charconv>

#include "json/cita.hpp"
#include "models/cita_breve.hpp"

namespace velmora {

std::string describir_inesperado(const JsonValor& valor) {
  switch (valor.tipo()) {
    case JsonValor::Tipo::Nulo:
      return "null";
    case JsonValor::Tipo::Booleano:
      return valor.como_booleano() ? "boolean `true`" : "boolean `false`";
    // The literal decides the wording, not the numeric value: `1e2` is called floating point
    // although it equals 100.
    case JsonValor::Tipo::Numero:
      return fmt::format("{} `{}`", valor.es_entero() ? "integer" : "floating point",
                         cita_breve(valor.como_texto()));
    case JsonValor::Tipo::Texto:
      // A refusal quotes a short head of what it refuses (cita_breve.hpp).
      return "string " + citar(cita_breve(valor.como_texto()));
    case JsonValor::Tipo::Arreglo:
      return "sequence";
    case JsonValor::Tipo::Objeto:
      return "map";
  }
  // Reached only if `tipo` holds none of the enumerators; it gives every path a return value.
  return "map";
}

std::string error_tipo(const JsonValor& valor, std::string_view esperado) {
  return fmt::format("invalid type: {}, expected {}", describir_inesperado(valor), esperado);
}

std::string error_valor(const JsonValor& valor, std::string_view esperado) {
  return fmt::format("invalid value: {}, expected {}", describir_inesperado(valor), esperado);
}

std::string error_campo_faltante(std::string_view campo) {
  return fmt::format("missing field `{}`", campo);
}

std::string error_campo_duplicado(std::string_view campo) {
  return fmt::format("duplicate field `{}`", campo);
}

std::string error_longitud(std::size_t encontrados, std::string_view esperado) {
  return fmt::format("invalid length {}, expected {}", encontrados, esperado);
}

std::expected<std::string, std::string> leer_texto(const JsonValor& valor) {
  if (valor.tipo() != JsonValor::Tipo::Texto) {
    return std::unexpected(error_tipo(valor, kEsperadoTexto));
  }
  return valor.como_texto();
}

std::expected<bool, std::string> leer_booleano(const JsonValor& valor) {
  if (valor.tipo() != JsonValor::Tipo::Booleano) {
    return std::unexpected(error_tipo(valor, kEsperadoBooleano));
  }
  return valor.como_booleano();
}

std::expected<std::uint64_t, std::string> leer_natural(const JsonValor& valor, std::uint64_t maximo,
                                                       std::string_view esperado) {
  // The kind test must come first, since `es_entero` accepts only numbers. `5.0` and `1e2` are
  // refused here although they are whole.
  if (valor.tipo() != JsonValor::Tipo::Numero || !valor.es_entero()) {
    return std::unexpected(error_tipo(valor, esperado));
  }
  const std::string& literal = valor.como_texto();
  // `from_chars` takes no minus sign for an unsigned type, so this zero would otherwise be
  // refused.
  if (literal == "-0") return 0;
  std::uint64_t n = 0;
  auto [fin, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
  // A minus sign, or more digits than 64 bits hold, is out of range.
  if (ec != std::errc() || fin != literal.data() + literal.size() || n > maximo) {
    // Out of range is worded as a type error too: 4294967296 read as u32 gives "invalid type:
    // integer `4294967296`, expected u32".
    return std::unexpected(error_tipo(valor, esperado));
  }
  return n;
}

std::expected<std::uint32_t, std::string> leer_u32(const JsonValor& valor) {
  auto n = leer_natural(valor, 0xFFFFFFFFu, "u32");
  if (!n) return std::unexpected(std::move(n.error()));
  // The limit passed above makes this narrowing lossless.
  return static_cast<std::uint32_t>(*n);
}

std::expected<Decimal, std::string> leer_decimal_json(const JsonValor& valor) {
  if (valor.tipo() != JsonValor::Tipo::Texto && valor.tipo() != JsonValor::Tipo::Numero) {
    return std::unexpected(error_tipo(valor, kEsperadoDecimal));
  }
  const std::string& texto = valor.como_texto();
  auto d = Decimal::parsear(texto);
  // Scientific notation is a second try, made only when an exponent letter is present: `3.65e1`
  // becomes 36.5, while `abc` goes straight to the refusal.
  if (!d && texto.find_first_of("eE") != std::string::npos) d = Decimal::parsear_cientifico(texto);
  // The kind was right and only the content failed, hence a value error instead of a type error.
  if (!d) return std::unexpected(error_valor(valor, kEsperadoDecimal));
  return *d;
}

}  // namespace velmora
