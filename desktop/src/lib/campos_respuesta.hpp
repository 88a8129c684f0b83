#pragma once
// Member writers of the command services' replies, beside the decimal and
// signed-integer ones of tasa_bcv/campos_json.hpp: each writes one member of
// the object being written (name, colon, value; a comma before it unless it is
// the first member). Absent optional values are written as null.
//
// Thread safety: free functions; the writer they are given is not shared.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json_escritor.hpp"

namespace velmora {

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
