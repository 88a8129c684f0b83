#include "servicios/comun/montos.hpp"

#include <fmt/format.h>

#include "models/cita_breve.hpp"
#include "models/recortar.hpp"

namespace velmora {

namespace {

UIError monto_invalido(std::string_view texto, std::string_view diagnostico) {
  return UIError(fmt::format("monto invalido: {}", cita_breve(texto)), std::string(diagnostico));
}

// The text trimmed, with every "," read as ".".
std::string normalizar(std::string_view texto) {
  std::string normalizado(recortar(texto));
  for (char& c : normalizado) {
    if (c == ',') c = '.';
  }
  return normalizado;
}

// The text as a decimal, of any size the type holds, or why it is none.
std::expected<Decimal, ErrorTextoDecimal> leer(const std::string& normalizado) {
  auto valor = Decimal::parsear(normalizado);
  if (!valor && normalizado.find_first_of("eE") != std::string::npos) {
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
  if (demasiado_grande(valor)) return std::unexpected(monto_invalido(texto, diagnostico));
  if (!valor) return std::unexpected(monto_invalido(texto, "Se esperaba un numero decimal"));
  if (supera(*valor, maximo)) return std::unexpected(monto_invalido(texto, diagnostico));
  return *valor;
}

}  // namespace

// The limits (montos.hpp). A tax is a percentage of the price, never more
// than the price itself. A margin is the markup on the cost: -100 % sells at
// no price, and 10^6 % (a price ten thousand times its cost) is far above
// the markup the product form works out from any cost of a cent and any
// price of a shop. A rate typed by hand is bounded as a fetched one is
// (tasa_bcv: a bolivar rate above a million is no rate the bank publishes).
// A price of zero is no price for the unit; a cost, a package or a
// presentation may be given away.
std::expected<void, UIError> exigir_limite(const Decimal& valor, std::string_view texto,
                                           const Limite& limite) {
  const Decimal minimo = Decimal::desde_entero(limite.minimo);
  const bool bajo = limite.minimo_excluido ? valor <= minimo : valor < minimo;
  if (!bajo && valor <= Decimal::desde_entero(limite.maximo)) return {};
  const std::string regla =
      limite.minimo_excluido
          ? fmt::format("debe ser mayor que {} y hasta {}", limite.minimo, limite.maximo)
          : fmt::format("debe estar entre {} y {}", limite.minimo, limite.maximo);
  return std::unexpected(UIError(fmt::format("{} fuera de rango: {}", limite.clave, cita_breve(texto)),
                                 fmt::format("{} {}", limite.campo, regla)));
}

std::expected<void, UIError> exigir_unidades(std::uint64_t n, std::string_view clave,
                                             std::string_view campo) {
  if (n <= static_cast<std::uint64_t>(kUnidadesMaximas)) return {};
  return std::unexpected(UIError(fmt::format("{} fuera de rango: {}", clave, n),
                                 fmt::format("{} admite hasta {}", campo, kUnidadesMaximas)));
}

std::expected<void, UIError> exigir_stock_acotado(const Decimal& nuevo, const Decimal& cambio,
                                                  bool devolucion) {
  if (cambio.signo() <= 0 || !supera(nuevo, kCantidadMaxima)) return {};
  // Refused where the stock would pass the bound, the give-back included:
  // a purchase cannot know what a later void will bring back, and the shop
  // can always lower the stock first, since no lowering is refused.
  return std::unexpected(UIError(
      fmt::format("stock fuera de rango: {}", texto_decimal(nuevo)),
      devolucion ? fmt::format("El stock de un producto admite hasta {}: reduzca el stock del "
                               "producto antes de devolver estas unidades",
                               kCantidadMaxima)
                 : fmt::format("El stock de un producto admite hasta {}", kCantidadMaxima)));
}

bool supera(const Decimal& valor, std::int64_t maximo) {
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
  auto valor = decimal_de(*recortado);
  if (!valor || valor->signo() <= 0) return std::nullopt;
  return *valor;
}

}  // namespace velmora
