// Decimal against GCC's std::decimal::decimal128 (BID encoding, libgcc's
// soft decimal floating point) on the operations the shop does most: add,
// multiply, divide, read a text and write a text. Both run in the same
// program on the same operands; after the runs a table gives each operation's
// time for Decimal divided by the peer's.
//
// decimal128 has no text conversions of its own: its "parse" builds the value
// from the digits with make_decimal128 (coefficient and exponent), and its
// "text" decodes the BID bits into coefficient and exponent and writes the
// digits, which is the least any text form of it has to do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <decimal/decimal>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "models/decimal.hpp"

#include "razones.hpp"

namespace {

using velmora::Decimal;
using Dec128 = std::decimal::decimal128;

// Shop-like operands: prices, quantities and exchange rates.
const std::vector<std::string_view> kTextos = {
    "36.50", "12.75",    "1234.5678", "0.40",    "40",  "3",    "2.5",    "105.50",
    "0.125", "99999.99", "7",         "36.5081", "250", "0.01", "18.333", "1.16",
};

std::vector<Decimal> decimales() {
  std::vector<Decimal> v;
  for (auto t : kTextos) v.push_back(*Decimal::parsear(t));
  return v;
}

// The peer's reading of a plain decimal text: digits into a coefficient and
// the count of fractional digits into the exponent.
Dec128 leer_128(std::string_view t) {
  bool negativo = false;
  std::size_t i = 0;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negativo = t[0] == '-';
    i = 1;
  }
  long long coef = 0;
  int exponente = 0;
  bool fraccion = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '.') {
      fraccion = true;
      continue;
    }
    coef = coef * 10 + (t[i] - '0');
    if (fraccion) --exponente;
  }
  return std::decimal::make_decimal128(negativo ? -coef : coef, exponente);
}

std::vector<Dec128> decimales_128() {
  std::vector<Dec128> v;
  for (auto t : kTextos) v.push_back(leer_128(t));
  return v;
}

// Text of a decimal128 from its BID bits (x86 little-endian): sign in bit 127,
// a 14-bit biased exponent (bias 6176) and a 113-bit coefficient. Values in
// the second encoding form (coefficients of 2^113 and above) do not occur here.
std::string texto_128(Dec128 d) {
  velmora::Uint128 bits;
  static_assert(sizeof bits == sizeof d);
  std::memcpy(&bits, &d, sizeof bits);
  const bool negativo = (bits >> 127) != 0;
  const int exponente = static_cast<int>((bits >> 113) & 0x3FFF) - 6176;
  velmora::Uint128 coef = bits & ((static_cast<velmora::Uint128>(1) << 113) - 1);
  char digitos[48];
  int n = 0;
  do {
    digitos[n++] = static_cast<char>('0' + static_cast<int>(coef % 10));
    coef /= 10;
  } while (coef != 0);
  std::string out;
  if (negativo) out.push_back('-');
  const int escala = exponente < 0 ? -exponente : 0;
  while (n <= escala) digitos[n++] = '0';
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(digitos[i]);
    if (i == escala && i != 0) out.push_back('.');
  }
  for (int i = 0; i < exponente; ++i) out.push_back('0');
  return out;
}

template <typename Op>
void pares(benchmark::State& state, const std::vector<Decimal>& v, Op op) {
  std::size_t i = 0;
  for (auto _ : state) {
    const Decimal& a = v[i % v.size()];
    const Decimal& b = v[(i * 7 + 3) % v.size()];
    auto r = op(a, b);
    benchmark::DoNotOptimize(r);
    ++i;
  }
}

template <typename Op>
void pares_128(benchmark::State& state, const std::vector<Dec128>& v, Op op) {
  std::size_t i = 0;
  for (auto _ : state) {
    Dec128 a = v[i % v.size()];
    Dec128 b = v[(i * 7 + 3) % v.size()];
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    Dec128 r = op(a, b);
    benchmark::DoNotOptimize(r);
    ++i;
  }
}

void BM_Decimal_sumar(benchmark::State& state) {
  pares(state, decimales(), [](const Decimal& a, const Decimal& b) { return a.sumar(b); });
}
void BM_decimal128_sumar(benchmark::State& state) {
  pares_128(state, decimales_128(), [](Dec128 a, Dec128 b) { return a + b; });
}
void BM_Decimal_multiplicar(benchmark::State& state) {
  pares(state, decimales(), [](const Decimal& a, const Decimal& b) { return a.multiplicar(b); });
}
void BM_decimal128_multiplicar(benchmark::State& state) {
  pares_128(state, decimales_128(), [](Dec128 a, Dec128 b) { return a * b; });
}
void BM_Decimal_dividir(benchmark::State& state) {
  pares(state, decimales(), [](const Decimal& a, const Decimal& b) { return a.dividir(b); });
}
void BM_decimal128_dividir(benchmark::State& state) {
  pares_128(state, decimales_128(), [](Dec128 a, Dec128 b) { return a / b; });
}
void BM_Decimal_parsear(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto d = Decimal::parsear(kTextos[i++ % kTextos.size()]);
    benchmark::DoNotOptimize(d);
  }
}
void BM_decimal128_parsear(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    Dec128 d = leer_128(kTextos[i++ % kTextos.size()]);
    benchmark::DoNotOptimize(d);
  }
}
void BM_Decimal_texto(benchmark::State& state) {
  const auto v = decimales();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string t = v[i++ % v.size()].texto();
    benchmark::DoNotOptimize(t);
  }
}
void BM_decimal128_texto(benchmark::State& state) {
  const auto v = decimales_128();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string t = texto_128(v[i++ % v.size()]);
    benchmark::DoNotOptimize(t);
  }
}

BENCHMARK(BM_Decimal_sumar);
BENCHMARK(BM_decimal128_sumar);
BENCHMARK(BM_Decimal_multiplicar);
BENCHMARK(BM_decimal128_multiplicar);
BENCHMARK(BM_Decimal_dividir);
BENCHMARK(BM_decimal128_dividir);
BENCHMARK(BM_Decimal_parsear);
BENCHMARK(BM_decimal128_parsear);
BENCHMARK(BM_Decimal_texto);
BENCHMARK(BM_decimal128_texto);


}  // namespace

int main(int argc, char** argv) {
  std::vector<velmora::bench::Razon> razones;
  for (const char* op : {"sumar", "multiplicar", "dividir", "parsear", "texto"}) {
    razones.push_back({std::string("BM_Decimal_") + op, std::string("BM_decimal128_") + op});
  }
  return velmora::bench::ejecutar_con_razones(argc, argv, std::move(razones));
}
