/*
 * Reads amounts sent as text into bounded decimals. `leer` parses what `normalizar` prepared, and
 * `acotado` adds the bound and the error text for the strict readers `decimal_de` and
 * `cantidad_de`, which differ only in bound and diagnosis. The lax readers share the parsing but
 * answer none for unreadable text, keeping the error for amounts beyond the bound.
 * `decimal_positivo_de` sits on `decimal_de` and turns every failure into none.
 */
#include "servicios/montos.hpp"

#include <fmt/format.h>

#include "models/recortar.hpp"

namespace velmora {

namespace {

UIError monto_invalido(std::string_view texto, std::string_view diagnostico) {
  return UIError(fmt::format("monto invalido: {}", texto), std::string(diagnostico));
}

// The text trimmed, with every "," read as ".".
std::string normalizar(std::string_view texto) {
  std::string normalizado(recortar(texto));
  for (char& c : normalizado) {
    // Thousands separators are not understood: "1,234" reads as 1.234, and "1.234,50" becomes
    // "1.234.50", whose two points the plain form refuses.
    if (c == ',') c = '.';
  }
  return normalizado;
}

// The text as a decimal, of any size the type holds, or why it is none.
std::expected<Decimal, ErrorTextoDecimal> leer(const std::string& normalizado) {
  auto valor = Decimal::parsear(normalizado);
  if (!valor && normalizado.find_first_of("eE") != std::string::npos) {
    // This result replaces the first one, error included, so callers then see the scientific
    // parser's reason.
    valor = Decimal::parsear_cientifico(normalizado);
  }
  return valor;
}

// A number too large for the type is beyond every bound too, and is told so.
bool demasiado_grande(const std::expected<Decimal, ErrorTextoDecimal>& valor) {
  return !valor && valor.error() == ErrorTextoDecimal::MagnitudExcesiva;
}

std::expected<Decimal, UIError> acotado(std::string_view texto, std::int64_t maximo,
                                        std::string_view diagnostico) {
  const auto valor = leer(normalizar(texto));
  // Tested before the general failure, so that a number too large for the type gets the bound's
  // diagnosis, not the one for malformed text.
  if (demasiado_grande(valor)) return std::unexpected(monto_invalido(texto, diagnostico));
  if (!valor) return std::unexpected(monto_invalido(texto, "Se esperaba un numero decimal"));
  if (supera(*valor, maximo)) return std::unexpected(monto_invalido(texto, diagnostico));
  return *valor;
}

}  // namespace

bool supera(const Decimal& valor, std::int64_t maximo) {
  // The bound itself passes, and the sign is ignored: with a maximum of 100, -100 is accepted and
  // -100.01 is not.
  return valor.absoluto() > Decimal::desde_entero(maximo);
}

std::expected<Decimal, UIError> decimal_de(std::string_view texto) {
  return acotado(texto, kMontoMaximo, kDiagnosticoMontoMaximo);
}

std::expected<Decimal, UIError> cantidad_de(std::string_view texto) {
  return acotado(texto, kCantidadMaxima, kDiagnosticoCantidadMaxima);
}

std::expected<std::optional<Decimal>, UIError> decimal_laxo_de(std::string_view texto) {
  const auto valor = leer(normalizar(texto));
  if (!valor && !demasiado_grande(valor)) return std::nullopt;
  if (!valor || supera(*valor, kMontoMaximo)) {
    return std::unexpected(monto_invalido(texto, kDiagnosticoMontoMaximo));
  }
  return *valor;
}

std::expected<std::optional<Decimal>, UIError> decimal_laxo_opcional(
    const std::optional<std::string>& texto) {
  if (!texto) return std::nullopt;
  return decimal_laxo_de(*texto);
}

std::optional<Decimal> decimal_positivo_de(const std::optional<std::string>& texto) {
  auto recortado = recortar_opcional(texto);
  if (!recortado || recortado->empty()) return std::nullopt;
  // The bound applies here too: an amount above `kMontoMaximo` gives none, its error dropped.
  auto valor = decimal_de(*recortado);
  if (!valor || valor->signo() <= 0) return std::nullopt;
  return *valor;
}

}  // namespace velmora
