// Decimal arithmetic on an unsigned 96-bit magnitude with a scale of 0 to 28.
//
// Invariants of every Decimal built here (see decimal.hpp):
//   magnitud <= 2^96 - 1, escala <= 28, and negativo only when magnitud != 0.
// All construction goes through `crudo`, which asserts them; every operation
// that could break them checks first and returns ErrorDecimal instead.
//
// Intermediate values: aligned operands of a sum stay below 2^98 and fit
// unsigned __int128; products of two magnitudes need up to 192 bits (`U192`);
// a quotient is built digit chunk by digit chunk from a remainder below 2^96,
// so remainder x 10^9 stays below 2^126.
#include "models/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace velmora {
namespace {

using u128 = Uint128;

constexpr u128 kMax = Decimal::kMagnitudMaxima;
constexpr std::uint32_t kEscalaMax = Decimal::kEscalaMaxima;

constexpr auto kPot10 = [] {
  struct Tabla {
    u128 v[39];
  } t{};
  t.v[0] = 1;
  for (int i = 1; i < 39; ++i) t.v[i] = t.v[i - 1] * 10;
  return t;
}();

constexpr u128 pot10(std::uint32_t n) {
  return kPot10.v[n];
}

[[noreturn]] void fallo_decimal(const char* que) {
  std::fprintf(stderr, "decimal: invariante rota: %s\n", que);
  std::abort();
}

// A 192-bit unsigned integer, least significant word first.
struct U192 {
  std::uint64_t w[3] = {0, 0, 0};

  [[nodiscard]] bool cabe_en_96() const { return w[2] == 0 && (w[1] >> 32) == 0; }
  [[nodiscard]] u128 bajo128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
  [[nodiscard]] bool es_cero() const { return (w[0] | w[1] | w[2]) == 0; }

  // Divides in place by d (> 0) and returns the remainder.
  std::uint64_t dividir(std::uint64_t d) {
    u128 resto = 0;
    for (int i = 2; i >= 0; --i) {
      const u128 actual = (resto << 64) | w[i];
      w[i] = static_cast<std::uint64_t>(actual / d);
      resto = actual % d;
    }
    return static_cast<std::uint64_t>(resto);
  }

  void incrementar() {
    for (auto& palabra : w) {
      if (++palabra != 0) return;
    }
  }
};

// Product of two magnitudes below 2^96: below 2^192, never overflows U192.
U192 multiplicar_96(u128 a, u128 b) {
  const std::uint64_t a0 = static_cast<std::uint64_t>(a);
  const std::uint64_t a1 = static_cast<std::uint64_t>(a >> 64);
  const std::uint64_t b0 = static_cast<std::uint64_t>(b);
  const std::uint64_t b1 = static_cast<std::uint64_t>(b >> 64);
  const u128 p00 = static_cast<u128>(a0) * b0;
  const u128 p01 = static_cast<u128>(a0) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0;
  const u128 p11 = static_cast<u128>(a1) * b1;
  const u128 medio =
      (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  U192 r;
  r.w[0] = static_cast<std::uint64_t>(p00);
  r.w[1] = static_cast<std::uint64_t>(medio);
  r.w[2] = static_cast<std::uint64_t>((medio >> 64) + (p01 >> 64) + (p10 >> 64) + p11);
  return r;
}

// p / 10^k rounded half to even, taking 10^19 at most per step. The rounding
// looks at the last step's remainder against half its divisor; the earlier
// steps only say whether anything below it was non-zero.
U192 dividir_pot10_redondeando(U192 p, std::uint32_t k) {
  if (k == 0) return p;
  bool pegajoso = false;
  std::uint64_t resto = 0;
  std::uint64_t divisor = 1;
  while (k > 0) {
    pegajoso = pegajoso || resto != 0;
    const std::uint32_t paso = std::min<std::uint32_t>(k, 19);
    divisor = static_cast<std::uint64_t>(pot10(paso));
    resto = p.dividir(divisor);
    k -= paso;
  }
  const u128 doble = static_cast<u128>(resto) * 2;
  const bool subir = doble > divisor || (doble == divisor && (pegajoso || (p.w[0] & 1) != 0));
  if (subir) p.incrementar();
  return p;
}

// m / 10^k rounded half to even, for m < 2^96 and k <= 38.
u128 redondear_u128(u128 m, std::uint32_t k) {
  if (k == 0) return m;
  const u128 d = pot10(k);
  u128 q = m / d;
  const u128 r = m % d;
  // d is even and r < d, so 2r cannot overflow: r < 2^96 here or d <= 10^38 < 2^127.
  const u128 doble = r * 2;
  if (doble > d || (doble == d && (q & 1) != 0)) ++q;
  return q;
}

bool es_digito(char c) {
  return c >= '0' && c <= '9';
}

// The plain form split into its pieces, before the scale limit is applied.
struct Partes {
  u128 magnitud = 0;
  bool negativo = false;
  std::uint32_t fraccion = 0;  // fractional digits given (may exceed 28)
};

// [+-]?digits(.digits)? with a magnitude below 2^96. With `limitar_fraccion`
// more than 28 fractional digits are refused before the magnitude is looked at;
// without it (a mantissa) any number of them is accepted.
std::expected<Partes, ErrorTextoDecimal> partir_plano(std::string_view t, bool limitar_fraccion) {
  if (t.empty()) return std::unexpected(ErrorTextoDecimal::Vacio);
  std::size_t i = 0;
  Partes partes;
  if (t[0] == '+' || t[0] == '-') {
    partes.negativo = t[0] == '-';
    i = 1;
  }
  const std::size_t inicio_entero = i;
  while (i < t.size() && es_digito(t[i])) ++i;
  const std::size_t digitos_enteros = i - inicio_entero;
  std::size_t inicio_fraccion = i;
  bool con_punto = false;
  if (i < t.size() && t[i] == '.') {
    con_punto = true;
    ++i;
    inicio_fraccion = i;
    while (i < t.size() && es_digito(t[i])) ++i;
  }
  const std::size_t digitos_fraccion = con_punto ? i - inicio_fraccion : 0;
  if (i < t.size()) {
    return std::unexpected(t[i] == '.' ? ErrorTextoDecimal::VariosPuntos
                                       : ErrorTextoDecimal::CaracterInvalido);
  }
  if (digitos_enteros == 0 || (con_punto && digitos_fraccion == 0)) {
    return std::unexpected(ErrorTextoDecimal::SinDigitos);
  }
  if (limitar_fraccion && digitos_fraccion > kEscalaMax) {
    return std::unexpected(ErrorTextoDecimal::EscalaExcesiva);
  }
  // The first 19 digits fit 64 bits (below 10^19, so below the limit too),
  // where each step costs less than in 128; the rest, if any, go on in 128.
  std::uint64_t inicio = 0;
  std::size_t j = inicio_entero;
  for (std::size_t cifras = 0; j < t.size() && cifras < 19; ++j) {
    if (t[j] == '.') continue;
    inicio = inicio * 10 + static_cast<unsigned>(t[j] - '0');
    ++cifras;
  }
  u128 m = inicio;
  for (; j < t.size(); ++j) {
    if (t[j] == '.') continue;
    m = m * 10 + static_cast<unsigned>(t[j] - '0');
    if (m > kMax) return std::unexpected(ErrorTextoDecimal::MagnitudExcesiva);
  }
  partes.magnitud = m;
  partes.fraccion = static_cast<std::uint32_t>(std::min<std::size_t>(digitos_fraccion, 1u << 30));
  return partes;
}

// Mantissa and exponent of the scientific form. The exponent saturates far
// beyond any usable value so that huge digit strings cannot overflow it.
struct Cientifico {
  Partes mantisa;
  std::int64_t exponente = 0;
};

std::expected<Cientifico, ErrorTextoDecimal> partir_cientifico(std::string_view t) {
  if (t.empty()) return std::unexpected(ErrorTextoDecimal::Vacio);
  const std::size_t e = t.find_first_of("eE");
  if (e == std::string_view::npos) return std::unexpected(ErrorTextoDecimal::ExponenteInvalido);
  auto mantisa = partir_plano(t.substr(0, e), false);
  if (!mantisa) return std::unexpected(mantisa.error());
  std::string_view exp = t.substr(e + 1);
  bool exp_negativo = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    exp_negativo = exp[0] == '-';
    exp.remove_prefix(1);
  }
  if (exp.empty()) return std::unexpected(ErrorTextoDecimal::ExponenteInvalido);
  std::int64_t valor = 0;
  for (char c : exp) {
    if (!es_digito(c)) return std::unexpected(ErrorTextoDecimal::ExponenteInvalido);
    valor = std::min<std::int64_t>(valor * 10 + (c - '0'), 1'000'000'000);
  }
  return Cientifico{*mantisa, exp_negativo ? -valor : valor};
}

}  // namespace

std::string_view describir(ErrorDecimal error) {
  switch (error) {
    case ErrorDecimal::Desbordamiento:
      return "desbordamiento decimal";
    case ErrorDecimal::DivisionPorCero:
      return "division decimal por cero";
    case ErrorDecimal::NoFinito:
      return "numero no finito";
  }
  fallo_decimal("ErrorDecimal desconocido");
}

std::string_view describir(ErrorTextoDecimal error) {
  switch (error) {
    case ErrorTextoDecimal::Vacio:
      return "invalid decimal: empty text";
    case ErrorTextoDecimal::CaracterInvalido:
      return "invalid decimal: unexpected character";
    case ErrorTextoDecimal::SinDigitos:
      return "invalid decimal: missing digits";
    case ErrorTextoDecimal::VariosPuntos:
      return "invalid decimal: more than one decimal point";
    case ErrorTextoDecimal::EscalaExcesiva:
      return "invalid decimal: more than 28 fractional digits";
    case ErrorTextoDecimal::MagnitudExcesiva:
      return "invalid decimal: magnitude beyond 96 bits";
    case ErrorTextoDecimal::ExponenteInvalido:
      return "invalid decimal: missing or malformed exponent";
  }
  fallo_decimal("ErrorTextoDecimal desconocido");
}

Decimal Decimal::crudo(u128 magnitud, bool negativo, std::uint32_t escala) {
  if (magnitud > kMax || escala > kEscalaMax) fallo_decimal("magnitud o escala fuera de rango");
  Decimal d;
  d.bajo_ = static_cast<std::uint64_t>(magnitud);
  d.alto_ = static_cast<std::uint32_t>(magnitud >> 64);
  d.escala_ = static_cast<std::uint8_t>(escala);
  d.negativo_ = negativo && magnitud != 0;
  return d;
}

std::expected<Decimal, ErrorDecimal> Decimal::desde_partes(u128 magnitud, bool negativo,
                                                           std::uint32_t escala) {
  if (magnitud > kMax || escala > kEscalaMax) return std::unexpected(ErrorDecimal::Desbordamiento);
  return crudo(magnitud, negativo, escala);
}

Decimal Decimal::desde_entero(std::int64_t valor) {
  const bool negativo = valor < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN exact.
  const std::uint64_t m =
      negativo ? ~static_cast<std::uint64_t>(valor) + 1 : static_cast<std::uint64_t>(valor);
  return crudo(m, negativo, 0);
}

std::expected<Decimal, ErrorDecimal> Decimal::desde_f64(double valor) {
  if (valor != valor || valor > 1.7976931348623157e308 || valor < -1.7976931348623157e308) {
    return std::unexpected(ErrorDecimal::NoFinito);
  }
  // The shortest digits that read back as the same double, always in exponent
  // form: the plain overload would write large whole values with all the
  // binary value's digits (6.7771102933299462144e19 instead of ...946e19).
  char buf[64];
  const auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific);
  if (ec != std::errc()) fallo_decimal("to_chars de un double finito");
  auto partes = partir_cientifico(std::string_view(buf, static_cast<std::size_t>(fin - buf)));
  if (!partes) fallo_decimal("to_chars escribio un texto ilegible");
  const Cientifico c = *partes;
  const std::int64_t escala = static_cast<std::int64_t>(c.mantisa.fraccion) - c.exponente;
  u128 m = c.mantisa.magnitud;
  if (escala > kEscalaMax) {
    const std::int64_t quitar = escala - kEscalaMax;
    // A double has at most 17 significant digits: past 38 the value rounds to 0.
    m = quitar > 38 ? 0 : redondear_u128(m, static_cast<std::uint32_t>(quitar));
    return crudo(m, c.mantisa.negativo, kEscalaMax);
  }
  if (escala < 0) {
    if (m != 0) {
      if (-escala > 38 || m > kMax / pot10(static_cast<std::uint32_t>(-escala))) {
        return std::unexpected(ErrorDecimal::Desbordamiento);
      }
      m *= pot10(static_cast<std::uint32_t>(-escala));
    }
    return crudo(m, c.mantisa.negativo, 0);
  }
  return crudo(m, c.mantisa.negativo, static_cast<std::uint32_t>(escala));
}

std::expected<Decimal, ErrorTextoDecimal> Decimal::parsear(std::string_view texto) {
  auto partes = partir_plano(texto, true);
  if (!partes) return std::unexpected(partes.error());
  return crudo(partes->magnitud, partes->negativo, partes->fraccion);
}

std::expected<Decimal, ErrorTextoDecimal> Decimal::parsear_cientifico(std::string_view texto) {
  auto c = partir_cientifico(texto);
  if (!c) return std::unexpected(c.error());
  const std::int64_t escala = static_cast<std::int64_t>(c->mantisa.fraccion) - c->exponente;
  u128 m = c->mantisa.magnitud;
  if (escala > kEscalaMax) return std::unexpected(ErrorTextoDecimal::EscalaExcesiva);
  if (escala < 0) {
    if (m != 0) {
      if (-escala > 38 || m > kMax / pot10(static_cast<std::uint32_t>(-escala))) {
        return std::unexpected(ErrorTextoDecimal::MagnitudExcesiva);
      }
      m *= pot10(static_cast<std::uint32_t>(-escala));
    }
    return crudo(m, c->mantisa.negativo, 0);
  }
  return crudo(m, c->mantisa.negativo, static_cast<std::uint32_t>(escala));
}

bool Decimal::es_entero() const {
  return magnitud() % pot10(escala_) == 0;
}

std::size_t Decimal::escribir_texto(std::span<char, kLargoMaximoTexto> destino) const {
  // The magnitude's digits, from the last one back; most amounts fit 64 bits,
  // where a division is a multiplication and no 128-bit division is called.
  char cifras[32];
  char* const fin = cifras + sizeof cifras;
  char* p = fin;
  u128 m = magnitud();
  constexpr std::uint64_t k19 = 10000000000000000000ULL;
  if (m > UINT64_MAX) {
    std::uint64_t trozo = static_cast<std::uint64_t>(m % k19);
    m /= k19;
    for (int i = 0; i < 19; ++i) {
      *--p = static_cast<char>('0' + trozo % 10);
      trozo /= 10;
    }
  }
  // Below 2^96 / 10^19 < 2^64 here.
  for (std::uint64_t resto = static_cast<std::uint64_t>(m); resto != 0 || p == fin; resto /= 10) {
    *--p = static_cast<char>('0' + resto % 10);
  }
  const auto n = static_cast<std::size_t>(fin - p);

  char* out = destino.data();
  if (negativo_) *out++ = '-';
  if (escala_ == 0) {
    out = std::copy(p, fin, out);
  } else if (n <= escala_) {
    // No integer digits: "0." and the fraction left-padded to escala digits.
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, escala_ - n, '0');
    out = std::copy(p, fin, out);
  } else {
    out = std::copy(p, fin - escala_, out);
    *out++ = '.';
    out = std::copy(fin - escala_, fin, out);
  }
  return static_cast<std::size_t>(out - destino.data());
}

std::string Decimal::texto() const {
  std::array<char, kLargoMaximoTexto> buf;
  return std::string(buf.data(), escribir_texto(buf));
}

std::string Decimal::texto_truncado(std::uint32_t digitos) const {
  if (digitos <= escala_) return truncado(digitos).texto();
  std::string out = texto();
  if (escala_ == 0) out.push_back('.');
  out.append(digitos - escala_, '0');
  return out;
}

std::strong_ordering Decimal::comparar(const Decimal& a, const Decimal& b) {
  const int sa = a.signo();
  const int sb = b.signo();
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  const u128 ma = a.magnitud();
  const u128 mb = b.magnitud();
  std::strong_ordering por_magnitud = std::strong_ordering::equal;
  if (a.escala_ == b.escala_) {
    por_magnitud = ma <=> mb;
  } else if (a.escala_ < b.escala_) {
    // ma x 10^d against mb, without forming ma x 10^d (it may need 189 bits).
    const u128 d = pot10(b.escala_ - a.escala_);
    const u128 q = mb / d;
    por_magnitud = ma != q
                       ? ma <=> q
                       : (mb % d == 0 ? std::strong_ordering::equal : std::strong_ordering::less);
  } else {
    const u128 d = pot10(a.escala_ - b.escala_);
    const u128 q = ma / d;
    por_magnitud =
        q != mb ? q <=> mb
                : (ma % d == 0 ? std::strong_ordering::equal : std::strong_ordering::greater);
  }
  if (sa > 0) return por_magnitud;
  return 0 <=> por_magnitud;
}

std::expected<Decimal, ErrorDecimal> Decimal::sumar(const Decimal& otro) const {
  const std::uint32_t escala = std::max(escala_, otro.escala_);
  u128 a = magnitud();
  u128 b = otro.magnitud();
  // An operand that, aligned, exceeds twice the maximum leaves a sum beyond the
  // maximum whatever the other operand is; below that, everything fits 2^98.
  constexpr u128 kLimite = kMax * 2;
  if (escala_ < escala) {
    const u128 f = pot10(escala - escala_);
    if (a > kLimite / f) return std::unexpected(ErrorDecimal::Desbordamiento);
    a *= f;
  }
  if (otro.escala_ < escala) {
    const u128 f = pot10(escala - otro.escala_);
    if (b > kLimite / f) return std::unexpected(ErrorDecimal::Desbordamiento);
    b *= f;
  }
  u128 m;
  bool negativo;
  if (negativo_ == otro.negativo_) {
    m = a + b;
    negativo = negativo_;
  } else if (a >= b) {
    m = a - b;
    negativo = negativo_;
  } else {
    m = b - a;
    negativo = otro.negativo_;
  }
  if (m > kMax) return std::unexpected(ErrorDecimal::Desbordamiento);
  return crudo(m, negativo, escala);
}

std::expected<Decimal, ErrorDecimal> Decimal::restar(const Decimal& otro) const {
  return sumar(otro.negado());
}

std::expected<Decimal, ErrorDecimal> Decimal::multiplicar(const Decimal& otro) const {
  std::uint32_t escala = escala_ + otro.escala_;
  U192 p = multiplicar_96(magnitud(), otro.magnitud());
  if (escala > kEscalaMax) {
    p = dividir_pot10_redondeando(p, escala - kEscalaMax);
    escala = kEscalaMax;
  }
  if (!p.cabe_en_96()) return std::unexpected(ErrorDecimal::Desbordamiento);
  return crudo(p.bajo128(), negativo_ != otro.negativo_, escala);
}

std::expected<Decimal, ErrorDecimal> Decimal::multiplicar_ajustando(const Decimal& otro) const {
  const std::uint32_t escala = escala_ + otro.escala_;
  const U192 p = multiplicar_96(magnitud(), otro.magnitud());
  // Each attempt rounds the exact product once, so no digit is rounded twice.
  for (std::uint32_t quitar = escala > kEscalaMax ? escala - kEscalaMax : 0; quitar <= escala;
       ++quitar) {
    const U192 q = dividir_pot10_redondeando(p, quitar);
    if (q.cabe_en_96()) return crudo(q.bajo128(), negativo_ != otro.negativo_, escala - quitar);
  }
  return std::unexpected(ErrorDecimal::Desbordamiento);
}

namespace {

// Appends k more quotient digits of the running division: q = q x 10^k +
// (r x 10^k) / b, r = (r x 10^k) mod b. Fails, changing nothing, when the new
// quotient would exceed the maximum magnitude. Needs r < b < 2^96, k <= 9.
bool extender(u128& q, u128& r, u128 b, std::uint32_t k) {
  const u128 f = pot10(k);
  const u128 t = r * f;
  const u128 digitos = t / b;
  if (q > (kMax - digitos) / f) return false;
  q = q * f + digitos;
  r = t % b;
  return true;
}

}  // namespace

std::expected<Decimal, ErrorDecimal> Decimal::dividir(const Decimal& divisor) const {
  if (divisor.es_cero()) return std::unexpected(ErrorDecimal::DivisionPorCero);
  const u128 b = divisor.magnitud();
  const bool negativo = negativo_ != divisor.negativo_;
  // The quotient a / b read at scale s1 - s2 is the value sought; `escala`
  // counts where the digits built so far stand.
  int escala = static_cast<int>(escala_) - static_cast<int>(divisor.escala_);
  const int escala_minima = std::max(escala, 0);
  u128 q = magnitud() / b;
  u128 r = magnitud() % b;
  // Up to scale max(0, s1 - s2) the digits are required: not fitting is overflow.
  while (escala < escala_minima) {
    const std::uint32_t k = static_cast<std::uint32_t>(std::min(escala_minima - escala, 9));
    if (!extender(q, r, b, k)) return std::unexpected(ErrorDecimal::Desbordamiento);
    escala += static_cast<int>(k);
  }
  // Further digits while the quotient is inexact, up to scale 28 or 96 bits.
  bool lleno = false;
  while (r != 0 && escala < static_cast<int>(kEscalaMax) && !lleno) {
    std::uint32_t k =
        static_cast<std::uint32_t>(std::min(static_cast<int>(kEscalaMax) - escala, 9));
    while (k > 0 && !extender(q, r, b, k)) {
      --k;
      lleno = true;
    }
    if (k == 0) break;
    escala += static_cast<int>(k);
    if (r == 0) {
      // Exact now: the smallest such scale drops the chunk's trailing zeros.
      while (escala > escala_minima && q % 10 == 0) {
        q /= 10;
        --escala;
      }
    }
  }
  if (r != 0) {
    const u128 doble = r * 2;
    if (doble > b || (doble == b && (q & 1) != 0)) {
      if (q == kMax) {
        // Rounding up would leave 96 bits: one digit less. The maximum ends in
        // 5 with a non-zero remainder after it, so that digit rounds up.
        if (escala == escala_minima) return std::unexpected(ErrorDecimal::Desbordamiento);
        q = kMax / 10 + 1;
        --escala;
      } else {
        ++q;
      }
    }
  }
  return crudo(q, negativo, static_cast<std::uint32_t>(escala));
}

Decimal Decimal::negado() const {
  return crudo(magnitud(), !negativo_, escala_);
}

Decimal Decimal::absoluto() const {
  return crudo(magnitud(), false, escala_);
}

Decimal Decimal::truncado(std::uint32_t digitos) const {
  if (digitos >= escala_) return *this;
  return crudo(magnitud() / pot10(escala_ - digitos), negativo_, digitos);
}

Decimal Decimal::redondeado(std::uint32_t digitos) const {
  if (digitos >= escala_) return *this;
  return crudo(redondear_u128(magnitud(), escala_ - digitos), negativo_, digitos);
}

Decimal Decimal::normalizado() const {
  u128 m = magnitud();
  std::uint32_t escala = escala_;
  while (escala > 0 && m % 10 == 0) {
    m /= 10;
    --escala;
  }
  return crudo(m, negativo_, escala);
}

std::string texto_decimal(const Decimal& d) {
  return d.texto();
}

std::expected<Decimal, ErrorTextoDecimal> leer_texto_decimal(std::string_view texto) {
  auto plano = Decimal::parsear(texto);
  if (plano || texto.find_first_of("eE") == std::string_view::npos) return plano;
  return Decimal::parsear_cientifico(texto);
}

}  // namespace velmora
