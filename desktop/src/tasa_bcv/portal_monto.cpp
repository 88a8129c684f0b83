#include "tasa_bcv/portal_monto.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

namespace velmora {
namespace {

bool es_digito(char c) {
  return c >= '0' && c <= '9';
}

bool es_letra_ascii(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool es_de_numero(char c) {
  return es_digito(c) || c == ',' || c == '.';
}

// True when `texto` may stand around an amount: a currency word, with white
// space and currency symbols, and abbreviation dots right after a letter.
bool es_palabra_de_moneda(std::string_view texto) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto largo = static_cast<std::int64_t>(texto.size());
  std::int64_t i = 0;
  bool tras_letra = false;
  while (i < largo) {
    UChar32 c = 0;
    U8_NEXT(s, i, largo, c);
    if (c < 0) return false;
    // U+FFFD stands for a byte of a page in another character set: in the
    // words around an amount, a letter or a no-break space.
    const bool letra = u_isalpha(c) != 0 || c == 0xFFFD;
    if (!letra && !u_isUWhiteSpace(c) && u_charType(c) != U_CURRENCY_SYMBOL &&
        !(c == '.' && tras_letra)) {
      return false;
    }
    tras_letra = letra;
  }
  return true;
}

}  // namespace

std::optional<Decimal> leer_monto_portal(std::string_view texto) {
  std::size_t primer_digito = 0;
  while (primer_digito < texto.size() && !es_digito(texto[primer_digito])) ++primer_digito;
  if (primer_digito == texto.size()) return std::nullopt;
  std::size_t inicio = primer_digito;
  while (inicio > 0 && es_de_numero(texto[inicio - 1])) --inicio;
  std::size_t fin = primer_digito;
  while (fin < texto.size() && es_de_numero(texto[fin])) ++fin;
  // "Bs.1.234,56": the first dot ends the word.
  if (texto[inicio] == '.' && inicio > 0 && es_letra_ascii(texto[inicio - 1])) ++inicio;
  if (!es_palabra_de_moneda(texto.substr(0, inicio)) ||
      !es_palabra_de_moneda(texto.substr(fin))) {
    return std::nullopt;
  }
  const std::string_view numero = texto.substr(inicio, fin - inicio);

  const auto primera_coma = numero.find(',');
  const auto ultimo_punto = numero.rfind('.');
  std::string normalizado;
  normalizado.reserve(numero.size());
  if (primera_coma != std::string_view::npos && ultimo_punto != std::string_view::npos) {
    // A dot after a comma means the dot is the decimal point: not this
    // page's convention, and no reading of it here would be right.
    if (ultimo_punto > primera_coma) return std::nullopt;
    for (char c : numero) {
      if (c == '.') continue;
      normalizado.push_back(c == ',' ? '.' : c);
    }
  } else {
    for (char c : numero) normalizado.push_back(c == ',' ? '.' : c);
  }

  // Only digits and points are left, so the plain form refuses exactly the
  // malformed amounts: several points, or a point not between digits.
  auto valor = Decimal::parsear(normalizado);
  if (!valor || valor->signo() <= 0) return std::nullopt;
  return *valor;
}

}  // namespace velmora
