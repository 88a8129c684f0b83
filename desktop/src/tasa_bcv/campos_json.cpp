/*
 * Writes JSON members by sending the name and then one value to the caller's writer; the integer
 * text helper appends straight to a string instead.
 */
#include "tasa_bcv/campos_json.hpp"

#include <charconv>

namespace velmora {

void serializar_campo_decimal(EscritorJson& escritor, std::string_view clave,
                              const Decimal& valor) {
  escritor.clave(clave);
  escritor.decimal(valor);
}

void serializar_campo_decimal_opcional(EscritorJson& escritor, std::string_view clave,
                                       const std::optional<Decimal>& valor) {
  escritor.clave(clave);
  if (valor) {
    escritor.decimal(*valor);
  } else {
    // The name is already written, so an absent value still needs null to complete the member.
    escritor.nulo();
  }
}

void serializar_campo_i64(EscritorJson& escritor, std::string_view clave, std::int64_t valor) {
  escritor.clave(clave);
  escritor.entero(valor);
}

void escribir_i64_json(std::string& salida, std::int64_t valor) {
  char buffer[24];
  auto [fin, ec] = std::to_chars(buffer, buffer + sizeof buffer, valor);
  (void)ec;  // 24 bytes hold every 64-bit integer with its sign
  // to_chars adds no terminator, so fin bounds the text: -15 appends three characters.
  salida.append(buffer, fin);
}

}  // namespace velmora
