#include "servicios/montos.hpp"

#include <fmt/format.h>

#include "models/recortar.hpp"

namespace velmora {

std::expected<Decimal, UIError> decimal_de(std::string_view texto) {
  std::string normalizado(recortar(texto));
  for (char& c : normalizado) {
    if (c == ',') c = '.';
  }
  auto valor = Decimal::parsear(normalizado);
  if (!valor && normalizado.find_first_of("eE") != std::string::npos) {
    valor = Decimal::parsear_cientifico(normalizado);
  }
  if (!valor) {
    return std::unexpected(
        UIError(fmt::format("monto invalido: {}", texto), "Se esperaba un numero decimal"));
  }
  return *valor;
}

std::optional<Decimal> decimal_positivo_de(const std::optional<std::string>& texto) {
  auto recortado = recortar_opcional(texto);
  if (!recortado || recortado->empty()) return std::nullopt;
  auto valor = decimal_de(*recortado);
  if (!valor || valor->signo() <= 0) return std::nullopt;
  return *valor;
}

}  // namespace velmora
