#pragma once
// The small pieces the command bodies and services write their steps with:
// the result of a step, the key bytes of a text, a decimal computation's
// overflow as an error answer, and a business rule answered as the store
// reports it.
//
// Thread safety: pure functions.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/errores.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/error_calculo.hpp"

namespace velmora {

// The outcome of one step of a command.
template <class T>
using Resultado = std::expected<T, UIError>;

// The bytes of a text, as the engine takes a key.
[[nodiscard]] inline std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

// A computation whose exact result leaves the decimal range becomes
// "calculo fuera de rango: {}" (`error_de_calculo`).
[[nodiscard]] inline Resultado<Decimal> calculo(std::expected<Decimal, ErrorDecimal> r) {
  if (!r) return std::unexpected(error_de_calculo(r.error()));
  return *r;
}

// A business rule the command refuses with, worded as the store words it
// ("violacion de negocio: {}", `error_de_db`).
[[nodiscard]] inline std::unexpected<UIError> regla(ErrorNegocio::Tipo error) {
  return err_de_db(DbError(ErrorNegocio{std::move(error)}));
}

}  // namespace velmora
