#include "tasa_bcv/portal_monto.hpp"

#include <string>

namespace velmora {

std::optional<Decimal> leer_monto_portal(std::string_view texto) {
  std::string conservado;
  for (char c : texto) {
    if ((c >= '0' && c <= '9') || c == ',' || c == '.') conservado.push_back(c);
  }
  if (conservado.empty()) return std::nullopt;

  const auto primera_coma = conservado.find(',');
  const auto ultimo_punto = conservado.rfind('.');
  std::string normalizado;
  normalizado.reserve(conservado.size());
  if (primera_coma != std::string::npos && ultimo_punto != std::string::npos) {
    // A dot after a comma means the dot is the decimal point: not this
    // page's convention, and no reading of it here would be right.
    if (ultimo_punto > primera_coma) return std::nullopt;
    for (char c : conservado) {
      if (c == '.') continue;
      normalizado.push_back(c == ',' ? '.' : c);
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
