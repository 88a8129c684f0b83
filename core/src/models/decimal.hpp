#pragma once
// Decimal: the exact decimal number behind every amount, price, quantity,
// rate and percentage of the shop.
//
// A value is (-1)^negativo x magnitud x 10^-escala with
//   * magnitud: an unsigned integer below 2^96 (at most 79228162514264337593543950335),
//   * escala:   0 to 28 fractional digits, part of the value as kept and written
//               (1.5 and 1.50 are equal numbers with different texts),
//   * negativo: never set when magnitud is 0 (there is no "-0").
// Every operation keeps these three invariants; a result that cannot satisfy
// them is an error value (`ErrorDecimal`), never a wrapped or clipped number.
//
// Arithmetic rules (the same for every caller):
//   * sumar/restar: exact, at the larger of the two scales.
//   * multiplicar: exact at scale s1 + s2; when s1 + s2 > 28 the product is
//     rounded half to even to scale 28.
//   * dividir: the exact quotient when it terminates within 96 bits and scale
//     28, at the smallest scale not below max(0, s1 - s2) (0.40 / 40 = 0.01,
//     10 / 4 = 2.5); otherwise the quotient rounded half to even at the largest
//     scale (<= 28) whose magnitude fits (1 / 3 = 0.3333333333333333333333333333).
//   * a magnitude beyond 96 bits after those rules is `Desbordamiento`.
//   * comparisons are by value, whatever the scales; `identico` compares the
//     representation (magnitude, sign and scale).
//
// Text (`texto`, `texto_decimal`): "-" when negative, the integer digits (a
// single "0" when the integer part is zero), and when the scale is above 0 a
// "." and exactly escala digits, trailing zeros kept: "1.50", "0.005", "12",
// "-3.5", "0.00". No exponent, no "+", no separators.
//
// Thread safety: a Decimal is a plain immutable-by-use value (16 bytes);
// distinct objects may be used from any threads, and a shared one may be read
// from many threads at once.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// The compiler's 128-bit unsigned integer, under a name that pedantic builds
// accept; it holds any magnitude and most intermediate values.
__extension__ typedef unsigned __int128 Uint128;

// Why an arithmetic operation or a conversion has no result.
enum class ErrorDecimal : std::uint8_t {
  Desbordamiento,   // the result's magnitude does not fit 96 bits
  DivisionPorCero,  // divisor equal to zero
  NoFinito,         // conversion from a floating-point NaN or infinity
};

// Short text of an arithmetic error, for diagnostics: "desbordamiento decimal",
// "division decimal por cero", "numero no finito".
[[nodiscard]] std::string_view describir(ErrorDecimal error);

// Why a text is not a decimal. `describir` gives the parser's description of
// the fault, the text that a record decoder quotes for a list or optional
// decimal it cannot read.
enum class ErrorTextoDecimal : std::uint8_t {
  Vacio,              // "invalid decimal: empty text"
  CaracterInvalido,   // "invalid decimal: unexpected character"
  SinDigitos,         // "invalid decimal: missing digits"  ("-", "1.", ".5")
  VariosPuntos,       // "invalid decimal: more than one decimal point"
  EscalaExcesiva,     // "invalid decimal: more than 28 fractional digits"
  MagnitudExcesiva,   // "invalid decimal: magnitude beyond 96 bits"
  ExponenteInvalido,  // "invalid decimal: missing or malformed exponent" (scientific form)
};

[[nodiscard]] std::string_view describir(ErrorTextoDecimal error);

class Decimal {
 public:
  static constexpr std::uint32_t kEscalaMaxima = 28;
  // 2^96 - 1.
  static constexpr Uint128 kMagnitudMaxima = (static_cast<Uint128>(1) << 96) - 1;

  // Zero at scale 0.
  constexpr Decimal() = default;

  // magnitud x 10^-escala with the sign given (ignored for a zero magnitude).
  // Fails with Desbordamiento when magnitud > kMagnitudMaxima or escala > 28.
  [[nodiscard]] static std::expected<Decimal, ErrorDecimal> desde_partes(Uint128 magnitud,
                                                                         bool negativo,
                                                                         std::uint32_t escala);

  // A whole number at scale 0; every 64-bit integer fits.
  [[nodiscard]] static Decimal desde_entero(std::int64_t valor);

  // The shortest decimal text that reads back as the same double (so 0.1 gives
  // 0.1, 12.5 gives 12.5, 3.0 gives 3), kept at that text's scale. A value
  // needing more than 28 fractional digits is rounded half to even to scale 28
  // (1e-30 gives 0 at scale 28). NaN and infinities fail with NoFinito; a
  // magnitude of 2^96 or more fails with Desbordamiento. -0.0 gives 0.
  [[nodiscard]] static std::expected<Decimal, ErrorDecimal> desde_f64(double valor);

  // The plain text form: [+-]?digits(.digits)? and nothing else (no blanks,
  // no exponent, at least one digit on each side of a point). The scale is the
  // number of fractional digits given, trailing zeros included; leading zeros
  // are allowed and do not count. Refuses more than 28 fractional digits and a
  // magnitude beyond 96 bits. "-0.00" reads as 0.00 without a sign.
  [[nodiscard]] static std::expected<Decimal, ErrorTextoDecimal> parsear(std::string_view texto);

  // Scientific form, only for the readers that accept it: a mantissa in the
  // plain form, "e" or "E", and an exponent [+-]?digits. 1.5e3 is 1500 (scale
  // 0), 3.65e1 is 36.5, 1.50e1 is 15.0, 25e-3 is 0.025. The scale is the
  // mantissa's scale minus the exponent, not below 0; a result whose scale
  // would exceed 28 or whose magnitude exceeds 96 bits is refused
  // (EscalaExcesiva / MagnitudExcesiva); a missing or malformed exponent is
  // ExponenteInvalido.
  [[nodiscard]] static std::expected<Decimal, ErrorTextoDecimal> parsear_cientifico(
      std::string_view texto);

  [[nodiscard]] constexpr Uint128 magnitud() const {
    return (static_cast<Uint128>(alto_) << 64) | bajo_;
  }
  [[nodiscard]] constexpr std::uint32_t escala() const { return escala_; }
  [[nodiscard]] constexpr bool es_negativo() const { return negativo_; }
  [[nodiscard]] constexpr bool es_cero() const { return alto_ == 0 && bajo_ == 0; }
  // -1, 0 or 1.
  [[nodiscard]] constexpr int signo() const { return es_cero() ? 0 : (negativo_ ? -1 : 1); }
  // True when the fractional part is zero (2.00 is whole, 2.01 is not).
  [[nodiscard]] bool es_entero() const;

  // The text form described at the top of this file.
  [[nodiscard]] std::string texto() const;

  // The longest text form: a sign, then either 29 digits (a magnitude near
  // 2^96) and a point, or "0." and 28 fractional digits.
  static constexpr std::size_t kLargoMaximoTexto = 31;
  // The text form written into `destino`, without a string of its own (a
  // record's encoding writes every amount it holds); returns its length.
  std::size_t escribir_texto(std::span<char, kLargoMaximoTexto> destino) const;

  // Exactly `digitos` fractional digits, the further digits cut off toward
  // zero and missing ones written as zeros (66.666 with 1 gives "66.6", 50
  // gives "50.0", -0.05 gives "0.0", 2.5 with 2 gives "2.50"). Never fails,
  // whatever the value.
  [[nodiscard]] std::string texto_truncado(std::uint32_t digitos) const;

  [[nodiscard]] std::expected<Decimal, ErrorDecimal> sumar(const Decimal& otro) const;
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> restar(const Decimal& otro) const;
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> multiplicar(const Decimal& otro) const;
  // DivisionPorCero when `divisor` is zero (at any scale).
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> dividir(const Decimal& divisor) const;

  // The product for computations that accept losing fractional digits (the
  // rate's change in percent): the exact product at scale s1 + s2 when it fits
  // 96 bits and scale 28; otherwise fractional digits are dropped from the end,
  // the last kept one rounded half to even, until it fits. Desbordamiento only
  // when even the rounded whole number does not fit.
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> multiplicar_ajustando(
      const Decimal& otro) const;

  // Same magnitude and scale, opposite sign (zero stays zero, unsigned).
  [[nodiscard]] Decimal negado() const;
  [[nodiscard]] Decimal absoluto() const;

  // At most `digitos` fractional digits, cut toward zero (2.567 -> 2.56,
  // -2.567 -> -2.56, 3 stays 3 at scale 0). A value with fewer digits is
  // returned unchanged; a result of zero is unsigned.
  [[nodiscard]] Decimal truncado(std::uint32_t digitos) const;
  // At most `digitos` fractional digits, rounded half to even (2.565 -> 2.56,
  // 2.575 -> 2.58, 2.5651 -> 2.57). Never overflows.
  [[nodiscard]] Decimal redondeado(std::uint32_t digitos) const;
  // The same value without trailing fractional zeros (1.500 -> 1.5, 2.00 -> 2).
  [[nodiscard]] Decimal normalizado() const;

  // Same magnitude, sign and scale: what a stored text or a signature sees.
  [[nodiscard]] constexpr bool identico(const Decimal& otro) const {
    return alto_ == otro.alto_ && bajo_ == otro.bajo_ && escala_ == otro.escala_ &&
           negativo_ == otro.negativo_;
  }

  // By value: 1.5 == 1.50, -0.00 == 0.
  [[nodiscard]] friend bool operator==(const Decimal& a, const Decimal& b) {
    return comparar(a, b) == std::strong_ordering::equal;
  }
  [[nodiscard]] friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return comparar(a, b);
  }

 private:
  [[nodiscard]] static std::strong_ordering comparar(const Decimal& a, const Decimal& b);
  [[nodiscard]] static Decimal crudo(Uint128 magnitud, bool negativo, std::uint32_t escala);

  // The magnitude split in two words keeps the object at 16 bytes with
  // 8-byte alignment (a 128-bit member would force 16 and 32 bytes).
  std::uint64_t bajo_ = 0;
  std::uint32_t alto_ = 0;
  std::uint8_t escala_ = 0;
  bool negativo_ = false;
};

// The text form of stored records and signatures; the same as `d.texto()`.
[[nodiscard]] std::string texto_decimal(const Decimal& d);

// Reads a decimal text kept in a stored record: the plain form, else, when the
// text holds an "e" or "E", the scientific form. The error is the plain
// parser's fault, or the scientific parser's when that one was tried.
[[nodiscard]] std::expected<Decimal, ErrorTextoDecimal> leer_texto_decimal(std::string_view texto);

}  // namespace velmora
