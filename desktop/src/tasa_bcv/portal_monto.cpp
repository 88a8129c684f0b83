#include "tasa_bcv/portal_monto.hpp"

#include <string>

namespace velmora {
namespace {

bool es_digito(char c) {
  return c >= '0' && c <= '9';
}

bool se_conserva(char c) {
  return es_digito(c) || c == ',' || c == '.';
}

bool es_blanco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool es_separador(char c) {
  return c == ',' || c == '.';
}

// True when a sign ('-', '+' or U+2212) stands right before the first digit
// of `texto` or right after its last, separators and blanks between them
// aside.
bool hay_signo(std::string_view texto) {
  const std::size_t primer_digito = texto.find_first_of("0123456789");
  if (primer_digito == std::string_view::npos) return false;
  std::string_view antes = texto.substr(0, primer_digito);
  while (!antes.empty() && (es_separador(antes.back()) || es_blanco(antes.back()))) {
    antes.remove_suffix(1);
  }
  std::string_view despues = texto.substr(texto.find_last_of("0123456789") + 1);
  while (!despues.empty() && (es_separador(despues.front()) || es_blanco(despues.front()))) {
    despues.remove_prefix(1);
  }
  return antes.ends_with('-') || antes.ends_with('+') || antes.ends_with("\xE2\x88\x92") ||
         despues.starts_with('-') || despues.starts_with('+') ||
         despues.starts_with("\xE2\x88\x92");
}

}  // namespace

std::optional<Decimal> leer_monto_portal(std::string_view texto) {
  std::string conservado;
  for (char c : texto) {
    if (se_conserva(c)) conservado.push_back(c);
  }
  if (conservado.empty() || hay_signo(texto)) return std::nullopt;

  const auto primera_coma = conservado.find(',');
  const bool ambos = primera_coma != std::string::npos && conservado.find('.') != std::string::npos;
  std::string normalizado;
  normalizado.reserve(conservado.size());
  if (ambos) {
    // A dot between digits after the comma is a decimal point of the other
    // convention; a dot at the end only closes an abbreviation ("36,5 Bs.").
    for (std::size_t i = primera_coma; i + 1 < conservado.size(); ++i) {
      if (conservado[i] == '.' && es_digito(conservado[i + 1])) return std::nullopt;
    }
    for (char c : conservado) {
      if (c != '.') normalizado.push_back(c == ',' ? '.' : c);
    }
  } else {
    for (char c : conservado) normalizado.push_back(c == ',' ? '.' : c);
  }

  // Only digits and points are left, so the plain form refuses exactly the
  // malformed amounts: several points, or a point not between digits.
  auto valor = Decimal::parsear(normalizado);
  if (!valor || valor->signo() <= 0) return std::nullopt;
  return *valor;
}

}  // namespace velmora
