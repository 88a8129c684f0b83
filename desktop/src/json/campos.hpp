#pragma once
// The member writers shared by every JSON reply: each writes one member of the
// object being written (its name, a colon and the value, with a comma before
// it unless it is the object's first member). Decimals are JSON strings with
// their text at their own scale (trailing zeros kept, never an exponent);
// integers are JSON numbers; absent optional values are written as null.
//
// They cannot fail: the writer has no failing input (see json_escritor.hpp).
//
// Thread safety: free functions; the writer they are given is not shared.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_escritor.hpp"
#include "models/decimal.hpp"

namespace velmora {

void serializar_campo_decimal(EscritorJson& escritor, std::string_view clave, const Decimal& valor);
// The decimal's text as a JSON string when present, null when absent.
void serializar_campo_decimal_opcional(EscritorJson& escritor, std::string_view clave,
                                       const std::optional<Decimal>& valor);
void serializar_campo_i64(EscritorJson& escritor, std::string_view clave, std::int64_t valor);

// Appends `valor` in decimal digits, with "-" when negative, to `salida`.
void escribir_i64_json(std::string& salida, std::int64_t valor);

void serializar_campo_u64(EscritorJson& escritor, std::string_view clave, std::uint64_t valor);
void serializar_campo_i64_opcional(EscritorJson& escritor, std::string_view clave,
                                   const std::optional<std::int64_t>& valor);
void serializar_campo_bool(EscritorJson& escritor, std::string_view clave, bool valor);
void serializar_campo_lista_texto(EscritorJson& escritor, std::string_view clave,
                                  const std::vector<std::string>& valores);
void serializar_campo_texto(EscritorJson& escritor, std::string_view clave, std::string_view valor);
void serializar_campo_texto_opcional(EscritorJson& escritor, std::string_view clave,
                                     const std::optional<std::string>& valor);

}  // namespace velmora
