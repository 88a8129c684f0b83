#pragma once
// Amounts sent by the page as text. Every quantity, price, percentage, rate
// and payment amount goes through `decimal_de`, which never turns a malformed
// amount into zero: it trims Unicode white space, reads every "," as the
// decimal point, and parses the plain form (sign, digits, at most one point),
// falling back to scientific notation ("1.5e3") when the text holds an e or E.
// The value keeps the scale the text gives ("2.50" has two fractional digits).
//
// Sizes. No shop means an amount or a quantity near the decimal type's range
// (about 7.9 x 10^28): such a figure is a slip or hostile input, and stored
// it would make every later sum, total and report overflow or lie. So what
// the page sends is bounded, in size (sign aside):
//   * an amount (price, payment, received money, rate, percentage) at
//     kMontoMaximo, 10^12: far above a shop's day in bolivars at any rate
//     seen;
//   * a quantity (units or kilograms bought, sold, taken off or baked) at
//     kCantidadMaxima, 10^9: a thousand times a wholesaler's lorry.
// Beyond them (a number too large for the type included) the text is
// refused as an unreadable one is, with the parser's message; the diagnosis
// names the bound. Both lie sixteen orders of
// magnitude and more below the range, so the sums a shop makes of them (a
// ticket's lines, a shift's tickets, a stock's purchases) stay exact; a
// product of figures near both bounds that leaves the range is refused as
// "calculo fuera de rango", never wrapped.
//
// Thread safety: free functions without state.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"

namespace velmora {

inline constexpr std::int64_t kMontoMaximo = 1'000'000'000'000;
inline constexpr std::int64_t kCantidadMaxima = 1'000'000'000;
inline constexpr std::string_view kDiagnosticoMontoMaximo =
    "Se esperaba un numero decimal de hasta un billon (1000000000000)";
inline constexpr std::string_view kDiagnosticoCantidadMaxima =
    "Se esperaba una cantidad de hasta mil millones (1000000000)";

// True when `valor`, sign aside, is above `maximo`.
[[nodiscard]] bool supera(const Decimal& valor, std::int64_t maximo);

// Fails with "monto invalido: {}" (the text as given, blanks included, quoted
// by `cita_breve`: at most its first 64 characters, then "…")
// and the diagnosis "Se esperaba un numero decimal", or
// `kDiagnosticoMontoMaximo` for a value beyond kMontoMaximo.
[[nodiscard]] std::expected<Decimal, UIError> decimal_de(std::string_view texto);

// `decimal_de` of a quantity: beyond kCantidadMaxima it fails with the same
// message and `kDiagnosticoCantidadMaxima` (also beyond kMontoMaximo).
[[nodiscard]] std::expected<Decimal, UIError> cantidad_de(std::string_view texto);

// An amount that may be left out (a product's cost, margin or package price,
// a presentation's price, the change's dollars and rate): none, without an
// error, for a text that reads as no number (the form's empty field); a
// number beyond kMontoMaximo is refused as `decimal_de` refuses it, never
// dropped: a figure no shop means is not taken as one left out.
[[nodiscard]] std::expected<std::optional<Decimal>, UIError> decimal_laxo_de(
    std::string_view texto);
// The same of a field the page may leave out: none when it is absent.
[[nodiscard]] std::expected<std::optional<Decimal>, UIError> decimal_laxo_opcional(
    const std::optional<std::string>& texto);

// What a shop can mean by one figure of its own (a price, a tax, a margin, a
// rate, a count of units), beyond the amounts' bound: a range of whole
// numbers, its lower end included or not. `clave` is the field's key as the
// page sends it, `campo` its name in a sentence ("El impuesto").
struct Limite {
  std::string_view clave;
  std::string_view campo;
  std::int64_t minimo;
  bool minimo_excluido;
  std::int64_t maximo;
};

// The limits of the figures a shop sets; why each lies where it does is
// said beside it in montos.cpp.
inline constexpr Limite kLimitePrecio{"precioUsd", "El precio", 0, true, kMontoMaximo};
inline constexpr Limite kLimiteImpuesto{"impuestoPct", "El impuesto", 0, false, 100};
inline constexpr Limite kLimiteMargen{"margenPct", "El margen", -100, false, 1'000'000};
inline constexpr Limite kLimiteCosto{"precioBrutoUsd", "El costo", 0, false, kMontoMaximo};
inline constexpr Limite kLimitePrecioPaquete{"precioPaqueteUsd", "El precio del paquete", 0,
                                             false, kMontoMaximo};
inline constexpr Limite kLimitePrecioPresentacion{"presentaciones[].precioUsd",
                                                  "El precio de la presentacion", 0, false,
                                                  kMontoMaximo};
// The most bolivars a dollar can be taken at, fetched or typed.
inline constexpr std::int64_t kTasaMaxima = 1'000'000;
inline constexpr Limite kLimiteTasaManual{"tasa", "La tasa", 0, true, kTasaMaxima};
// Units in one box or presentation, and the traffic light's thresholds.
inline constexpr std::int64_t kUnidadesMaximas = 1'000'000;

// Nothing when `valor` lies within `limite`; else "{clave} fuera de rango:
// {texto}" (quoted by `cita_breve`) / "{campo} debe estar entre {minimo} y
// {maximo}" (or "debe ser mayor que {minimo} y hasta {maximo}").
[[nodiscard]] std::expected<void, UIError> exigir_limite(const Decimal& valor,
                                                         std::string_view texto,
                                                         const Limite& limite);

// The same of a count of units: nothing, or "{clave} fuera de rango: {n}" /
// "{campo} admite hasta 1000000".
[[nodiscard]] std::expected<void, UIError> exigir_unidades(std::uint64_t n, std::string_view clave,
                                                           std::string_view campo);

// Nothing when a change of `cambio` units that leaves a product's stock at
// `nuevo` keeps it within kCantidadMaxima, and for every change that lowers
// it (a stock above the bound, stored before it was checked, is brought
// down, never held there); else "stock fuera de rango: {nuevo}" with the
// bound in the diagnosis, and for stock given back (a void, a consumption
// removed) what to do first: lower the stock, then give back.
[[nodiscard]] std::expected<void, UIError> exigir_stock_acotado(const Decimal& nuevo,
                                                                const Decimal& cambio,
                                                                bool devolucion);

// A value only when the text is present, not blank after trimming, readable by
// `decimal_de` and above zero; otherwise none, without an error. Reads the
// rate that the till locked for a ticket ("tasaCobro").
[[nodiscard]] std::optional<Decimal> decimal_positivo_de(const std::optional<std::string>& texto);

}  // namespace velmora
