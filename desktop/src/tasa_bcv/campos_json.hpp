#pragma once
// The member writers shared by every JSON reply: each writes one member of the
// object being written (its name, a colon and the value, with a comma before
// it unless it is the object's first member). Decimals are JSON strings with
// their text at their own scale (trailing zeros kept, never an exponent);
// signed integers are JSON numbers.
//
// They cannot fail: the writer has no failing input (see json_escritor.hpp).
//
// Thread safety: free functions; the writer they are given is not shared.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json_escritor.hpp"
#include "models/decimal.hpp"

namespace velmora {

void serializar_campo_decimal(EscritorJson& escritor, std::string_view clave, const Decimal& valor);
// The decimal's text as a JSON string when present, null when absent.
void serializar_campo_decimal_opcional(EscritorJson& escritor, std::string_view clave,
                                       const std::optional<Decimal>& valor);
void serializar_campo_i64(EscritorJson& escritor, std::string_view clave, std::int64_t valor);

// Appends `valor` in decimal digits, with "-" when negative, to `salida`.
void escribir_i64_json(std::string& salida, std::int64_t valor);

}  // namespace velmora
