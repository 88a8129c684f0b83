/*
 * Appends JSON text to one string while checking that the calls form a single well-nested value. A
 * stack holds the open containers, each with a flag telling whether it is still empty, which
 * decides the commas. Every value passes through `antes_de_valor` before its text is appended, and
 * `clave` sets a flag that this step consumes. Calls out of order end in `fallo_interno`, so
 * callers get no error to handle.
 */
#include "json/json_escritor.hpp"

#include <unicode/utf8.h>
#include <charconv>

#include "json/escape_corto.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// A template so that signed and unsigned values each convert at full range; the longest forms take
// 20 characters.
template <class Entero>
void escribir_digitos(std::string& salida, Entero valor) {
  char buffer[24];
  auto [fin, ec] = std::to_chars(buffer, buffer + sizeof buffer, valor);
  if (ec != std::errc()) fallo_interno("EscritorJson: entero sin espacio");
  salida.append(buffer, fin);
}

}  // namespace

void escribir_texto_json(std::string& salida, std::string_view texto) {
  salida.push_back('"');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(texto.data());
  const std::int32_t largo = static_cast<std::int32_t>(texto.size());
  // The ICU macro works with 32-bit indexes. A size of 2^31 turns negative in the cast and no
  // longer compares equal, so it is caught here.
  if (static_cast<std::size_t>(largo) != texto.size()) {
    fallo_interno("EscritorJson: texto de mas de 2 GiB");
  }
  std::int32_t i = 0;
  while (i < largo) {
    // A run of ASCII that needs no escape goes out whole.
    std::int32_t fin = i;
    while (fin < largo && bytes[fin] >= 0x20 && bytes[fin] < 0x80 && bytes[fin] != '"' &&
           bytes[fin] != '\\') {
      ++fin;
    }
    if (fin > i) {
      salida.append(texto.data() + i, static_cast<std::size_t>(fin - i));
      i = fin;
      continue;
    }
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      if (const std::string_view corto = escape_corto(static_cast<char>(b)); !corto.empty()) {
        salida += corto;
      } else if (b == '\b') {
        salida += "\\b";
      } else if (b == '\f') {
        salida += "\\f";
      } else if (b < 0x20) {
        salida += "\\u00";
        salida.push_back(kHex[b >> 4]);
        salida.push_back(kHex[b & 0xF]);
      } else {
        salida.push_back(static_cast<char>(b));
      }
      continue;
    }
    // ICU decodes one code point, replacing each maximal ill-formed
    // subsequence by U+FFFD.
    const std::int32_t inicio = i;
    UChar32 c = 0;
    // The macro moves `i` past what it read, so the loop always advances. For ñ (C3 B1) it moves
    // by two and the original bytes are copied; a lone FF moves it by one and becomes U+FFFD.
    U8_NEXT_OR_FFFD(bytes, i, largo, c);
    if (c == 0xFFFD) {
      salida += "\xEF\xBF\xBD";  // the replacement, or a U+FFFD that was there
    } else {
      salida.append(texto.data() + inicio, static_cast<std::size_t>(i - inicio));
    }
  }
  salida.push_back('"');
}

EscritorJson::EscritorJson(std::size_t capacidad) {
  salida_.reserve(capacidad);
}

void EscritorJson::antes_de_valor() {
  // `clave` has already written the comma and the colon, so the value only clears the flag.
  if (tras_clave_) {
    tras_clave_ = false;
    return;
  }
  if (abiertos_.empty()) {
    if (raiz_escrita_) fallo_interno("EscritorJson: segundo valor en la raiz");
    raiz_escrita_ = true;
    return;
  }
  Abierto& a = abiertos_.back();
  // Without a pending key, a bare value fits only in an array.
  if (a.tipo != Contenedor::Arreglo) fallo_interno("EscritorJson: valor sin clave en un objeto");
  if (!a.vacio) salida_.push_back(',');
  a.vacio = false;
}

void EscritorJson::abrir(Contenedor tipo, char signo) {
  // This has to run before the push: the comma and the checks concern the parent, not the new
  // container.
  antes_de_valor();
  salida_.push_back(signo);
  abiertos_.push_back(Abierto{tipo, true});
}

void EscritorJson::cerrar(Contenedor tipo, char signo) {
  // The pending-key test stops an object from closing right after a name, as in {"a":}.
  if (abiertos_.empty() || abiertos_.back().tipo != tipo || tras_clave_) {
    fallo_interno("EscritorJson: cierre fuera de orden");
  }
  abiertos_.pop_back();
  salida_.push_back(signo);
}

void EscritorJson::abrir_objeto() {
  abrir(Contenedor::Objeto, '{');
}
void EscritorJson::cerrar_objeto() {
  cerrar(Contenedor::Objeto, '}');
}
void EscritorJson::abrir_arreglo() {
  abrir(Contenedor::Arreglo, '[');
}
void EscritorJson::cerrar_arreglo() {
  cerrar(Contenedor::Arreglo, ']');
}

void EscritorJson::clave(std::string_view nombre) {
  if (abiertos_.empty() || abiertos_.back().tipo != Contenedor::Objeto || tras_clave_) {
    fallo_interno("EscritorJson: clave fuera de un objeto");
  }
  Abierto& a = abiertos_.back();
  if (!a.vacio) salida_.push_back(',');
  // Cleared at the name, so the next member writes a comma: {"a":1,"b":2}.
  a.vacio = false;
  escribir_texto_json(salida_, nombre);
  salida_.push_back(':');
  tras_clave_ = true;
}

void EscritorJson::texto(std::string_view valor) {
  antes_de_valor();
  escribir_texto_json(salida_, valor);
}

void EscritorJson::entero(std::int64_t valor) {
  antes_de_valor();
  escribir_digitos(salida_, valor);
}

void EscritorJson::natural(std::uint64_t valor) {
  antes_de_valor();
  escribir_digitos(salida_, valor);
}

void EscritorJson::booleano(bool valor) {
  antes_de_valor();
  salida_ += valor ? "true" : "false";
}

void EscritorJson::nulo() {
  antes_de_valor();
  salida_ += "null";
}

void EscritorJson::decimal(const Decimal& valor) {
  antes_de_valor();
  // A decimal's text is digits, "-" and "." only: nothing to escape.
  salida_.push_back('"');
  salida_ += texto_decimal(valor);
  salida_.push_back('"');
}

std::string EscritorJson::terminar() && {
  // A complete text has nothing open, no name awaiting its value and one root value; a writer that
  // received no calls fails too.
  if (!abiertos_.empty() || tras_clave_ || !raiz_escrita_) {
    fallo_interno("EscritorJson: texto sin terminar");
  }
  // Callable only on an rvalue because the text is moved out, which ends the writer's use.
  return std::move(salida_);
}

}  // namespace velmora
