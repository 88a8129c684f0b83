#pragma once
// `TasaInfo`: the current exchange rate as the page sees it (value, time,
// change against the previous rate in percent, its direction, and where the
// rate came from), its JSON writer and the reply of the rate commands.
//
// JSON form, every member always written, in this order: "valor" (decimal
// text as a string), "fechaUnix" (number), "fluctuacionPct" (decimal text or
// null), "direccion" ("subio", "bajo", "estable" or null), "fuente" (string,
// or null when absent; `info_tasa` always fills it).
//
// Thread safety: a plain value.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {

enum class DireccionTasa : std::uint8_t { subio, bajo, estable };

// "subio", "bajo" or "estable".
[[nodiscard]] std::string_view texto_direccion(DireccionTasa direccion);

struct TasaInfo {
  Decimal valor;                // bolivars per dollar; 0 when no rate is known
  std::int64_t fecha_unix = 0;  // when it became current; 0 when no rate is known
  std::optional<Decimal> fluctuacion_pct;
  std::optional<DireccionTasa> direccion;  // absent exactly when fluctuacion_pct is
  std::optional<std::string> fuente;
};

// The compact JSON text of `info` (the reply of the rate commands).
[[nodiscard]] std::string serializar_tasa_info(TasaInfo info);

// The reply of a rate command: a `TasaInfo` written with `serializar_tasa_info`;
// an error as its JSON object.
[[nodiscard]] Respuesta responder_tasa_info(std::expected<TasaInfo, ValorError> r);

}  // namespace velmora
