// A line-driven calculator over Decimal for the differential test
// (decimal_diferencial.py): each input line is one operation, each output line
// its result, so that an independent exact implementation can check them.
//
//   + a b | - a b | * a b | / a b | ~ a b   sum, difference, product, quotient,
//                                           adjusting product: text, "ERR:D"
//                                           (overflow) or "ERR:Z" (division by zero)
//   c a b                                   comparison: -1, 0 or 1
//   p texto | e texto                       plain / scientific parse: text or "ERR"
//   t a n | r a n | x a n                   truncado, redondeado, texto_truncado
//   f bits                                  desde_f64 of the double whose bits are
//                                           the hexadecimal number: text or "ERR"
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "models/decimal.hpp"

namespace {

using velmora::Decimal;
using velmora::ErrorDecimal;

std::string resultado(const std::expected<Decimal, ErrorDecimal>& r) {
  if (r) return r->texto();
  return r.error() == ErrorDecimal::DivisionPorCero ? "ERR:Z" : "ERR:D";
}

Decimal leer(const std::string& t) {
  auto d = Decimal::parsear(t);
  if (!d) {
    std::cerr << "operando ilegible: " << t << "\n";
    std::exit(2);
  }
  return *d;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string linea;
  while (std::getline(std::cin, linea)) {
    std::istringstream in(linea);
    std::string op, a, b;
    in >> op >> a >> b;
    std::string out;
    if (op == "p" || op == "e") {
      // The text may be empty or hold blanks: it is everything after "p ".
      const std::string texto = linea.size() > 2 ? linea.substr(2) : "";
      auto d = op == "p" ? Decimal::parsear(texto) : Decimal::parsear_cientifico(texto);
      out = d ? d->texto() : "ERR";
    } else if (op == "f") {
      const std::uint64_t bits = std::stoull(a, nullptr, 16);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      auto d = Decimal::desde_f64(v);
      out = d ? d->texto() : "ERR";
    } else if (op == "t" || op == "r" || op == "x") {
      const Decimal d = leer(a);
      const auto n = static_cast<std::uint32_t>(std::stoul(b));
      out = op == "t" ? d.truncado(n).texto()
                      : (op == "r" ? d.redondeado(n).texto() : d.texto_truncado(n));
    } else {
      const Decimal x = leer(a);
      const Decimal y = leer(b);
      if (op == "+") {
        out = resultado(x.sumar(y));
      } else if (op == "-") {
        out = resultado(x.restar(y));
      } else if (op == "*") {
        out = resultado(x.multiplicar(y));
      } else if (op == "/") {
        out = resultado(x.dividir(y));
      } else if (op == "~") {
        out = resultado(x.multiplicar_ajustando(y));
      } else if (op == "c") {
        out = x < y ? "-1" : (x == y ? "0" : "1");
      } else {
        std::cerr << "operacion desconocida: " << op << "\n";
        return 2;
      }
    }
    std::cout << out << '\n';
  }
  return 0;
}
