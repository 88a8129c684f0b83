/*
 * Writes one object member per call by driving the writer in a fixed order: first the name, then
 * exactly one value, which may be a whole array. The name leaves the writer waiting for a value,
 * so each branch here has to supply one before the next name or close. Commas and escaping are
 * left to the writer.
 */
#include "json/campos.hpp"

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
    // The name is already written, so absence still needs a value; without it the next `clave`
    // would end in `fallo_interno`.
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
  // `to_chars` adds no terminating zero, so the end comes from `fin`: -42 appends three
  // characters.
  salida.append(buffer, fin);
}

void serializar_campo_u64(EscritorJson& escritor, std::string_view clave, std::uint64_t valor) {
  escritor.clave(clave);
  escritor.natural(valor);
}

void serializar_campo_i64_opcional(EscritorJson& escritor, std::string_view clave,
                                   const std::optional<std::int64_t>& valor) {
  escritor.clave(clave);
  if (valor) {
    escritor.entero(*valor);
  } else {
    escritor.nulo();
  }
}

void serializar_campo_bool(EscritorJson& escritor, std::string_view clave, bool valor) {
  escritor.clave(clave);
  escritor.booleano(valor);
}

void serializar_campo_lista_texto(EscritorJson& escritor, std::string_view clave,
                                  const std::vector<std::string>& valores) {
  escritor.clave(clave);
  escritor.abrir_arreglo();
  // Each `texto` call places its own comma; an empty list runs no turn and gives [].
  for (const std::string& v : valores) escritor.texto(v);
  escritor.cerrar_arreglo();
}

void serializar_campo_texto(EscritorJson& escritor, std::string_view clave,
                            std::string_view valor) {
  escritor.clave(clave);
  escritor.texto(valor);
}

void serializar_campo_texto_opcional(EscritorJson& escritor, std::string_view clave,
                                     const std::optional<std::string>& valor) {
  escritor.clave(clave);
  if (valor) {
    escritor.texto(*valor);
  } else {
    escritor.nulo();
  }
}

}  // namespace velmora
