// libFuzzer target over Decimal's text readers and arithmetic. The input is
// two texts split at the first "|"; each is read by the plain, scientific and
// stored-record readers, and two values that read are put through every
// operation. Nothing may crash, and what the type promises must hold: the
// invariants of every value, text that reads back as the same value, the
// operations' symmetries, and agreement between comparison and subtraction.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "models/centimos.hpp"
#include "models/decimal.hpp"
#include "models/fallo_interno.hpp"

namespace {

using velmora::Decimal;

// A failed check goes to fallo_interno with the text that names the broken promise.
void exigir(bool condicion, const char* que) {
  if (!condicion) velmora::fallo_interno(que);
}

// Both text forms are read back and compared with identico, because == ignores the scale: a writer
// that turned 1.50 into 1.5 would still pass ==.
void invariantes(const Decimal& d) {
  exigir(d.magnitud() <= Decimal::kMagnitudMaxima, "fuzz: magnitud");
  exigir(d.escala() <= Decimal::kEscalaMaxima, "fuzz: escala");
  exigir(!(d.es_cero() && d.es_negativo()), "fuzz: cero negativo");
  auto releido = Decimal::parsear(d.texto());
  exigir(releido.has_value() && releido->identico(d), "fuzz: el texto no se relee");
  auto guardado = velmora::leer_texto_decimal(velmora::texto_decimal(d));
  exigir(guardado.has_value() && guardado->identico(d), "fuzz: texto guardado");
}

// The plain reading wins, then the scientific one; the stored reader is only checked against the
// plain one and supplies no value itself. None when neither of the first two reads the text.
std::optional<Decimal> leer(std::string_view texto) {
  auto plano = Decimal::parsear(texto);
  auto cientifico = Decimal::parsear_cientifico(texto);
  auto guardado = velmora::leer_texto_decimal(texto);
  if (plano) {
    invariantes(*plano);
    exigir(guardado.has_value() && guardado->identico(*plano), "fuzz: lector guardado");
  }
  if (cientifico) invariantes(*cientifico);
  if (guardado) invariantes(*guardado);
  if (plano) return *plano;
  if (cientifico) return *cientifico;
  return std::nullopt;
}

// Both fail alike or give identical values.
void iguales(const std::expected<Decimal, velmora::ErrorDecimal>& x,
             const std::expected<Decimal, velmora::ErrorDecimal>& y, const char* que) {
  exigir(x.has_value() == y.has_value(), que);
  if (x) {
    exigir(x->identico(*y), que);
  } else {
    exigir(x.error() == y.error(), que);
  }
}

// Overflow is a legitimate result here, so most properties are checked only when the operation
// gave a value.
void operar(const Decimal& a, const Decimal& b, std::uint32_t digitos) {
  auto suma = a.sumar(b);
  iguales(suma, b.sumar(a), "fuzz: suma conmutativa");
  auto producto = a.multiplicar(b);
  iguales(producto, b.multiplicar(a), "fuzz: producto conmutativo");
  auto diferencia = a.restar(b);
  auto inversa = b.restar(a);
  exigir(diferencia.has_value() == inversa.has_value(), "fuzz: resta simetrica");
  if (diferencia) {
    invariantes(*diferencia);
    // Holds for equal operands too, since negating a zero must leave it without a sign.
    exigir(diferencia->negado().identico(*inversa), "fuzz: resta opuesta");
    const auto orden = a <=> b;
    exigir((orden == std::strong_ordering::less) == (diferencia->signo() < 0) &&
               (orden == std::strong_ordering::equal) == diferencia->es_cero(),
           "fuzz: orden y resta");
  }
  // Comparing 0 with an ordering reverses it: if b is less than a, the right side becomes greater,
  // which a <=> b must be.
  exigir((a <=> b) == (0 <=> (b <=> a)), "fuzz: orden antisimetrico");
  if (suma) {
    invariantes(*suma);
    // Compared by value because the sum may have gained decimals: 1 + 0.00 is 1.00, and taking
    // 0.00 away leaves 1.00, not 1.
    if (auto vuelta = suma->restar(b)) exigir(*vuelta == a, "fuzz: suma y resta");
  }
  if (producto) {
    invariantes(*producto);
    // While the scales add up to at most 28, a product that fits needs no rounding, so both
    // multiplications must agree to the digit and scale.
    if (a.escala() + b.escala() <= Decimal::kEscalaMaxima) {
      auto ajustado = a.multiplicar_ajustando(b);
      exigir(ajustado.has_value() && ajustado->identico(*producto), "fuzz: producto ajustado");
    }
  }
  // Checked apart from producto, since this one can succeed where multiplicar overflows, as in
  // 0.3333333333333333333333333333 by 100.
  if (auto ajustado = a.multiplicar_ajustando(b)) invariantes(*ajustado);
  auto cociente = a.dividir(b);
  exigir(cociente.has_value() || !b.es_cero() ||
             cociente.error() == velmora::ErrorDecimal::DivisionPorCero,
         "fuzz: division por cero");
  if (cociente) invariantes(*cociente);
  if (auto uno = a.dividir(Decimal::desde_entero(1))) exigir(*uno == a, "fuzz: division por uno");

  const Decimal truncado = a.truncado(digitos);
  const Decimal redondeado = a.redondeado(digitos);
  invariantes(truncado);
  invariantes(redondeado);
  exigir(truncado.escala() <= digitos && redondeado.escala() <= digitos, "fuzz: escala recortada");
  exigir(truncado.absoluto() <= a.absoluto(), "fuzz: truncado hacia cero");
  const Decimal comercial = velmora::redondeado_comercial(a, digitos);
  invariantes(comercial);
  // The two roundings may part at a tie: redondeado takes 2.565 to 2.56, and the commercial result
  // may only be as large or larger in magnitude.
  exigir(comercial.escala() <= digitos && comercial.absoluto() >= redondeado.absoluto(),
         "fuzz: redondeo comercial");
  exigir(a.normalizado() == a, "fuzz: normalizado");
  invariantes(a.normalizado());
  invariantes(a.negado());
  exigir(a.negado().negado().identico(a), "fuzz: doble negacion");
  (void)a.texto_truncado(digitos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo < 1) return 0;
  // Gives 0 to 31, so digit counts above the largest scale, 28, are tried as well.
  const std::uint32_t digitos = datos[0] % 32;
  const std::string_view texto(reinterpret_cast<const char*>(datos + 1), largo - 1);

  // Needs the first byte plus the eight of a double. They are copied because the address may be
  // unaligned, and the same bytes are read again below as text.
  if (largo >= 9) {
    double d = 0;
    std::memcpy(&d, datos + 1, sizeof d);
    if (auto v = Decimal::desde_f64(d)) invariantes(*v);
  }

  const auto corte = texto.find('|');
  auto a = leer(texto.substr(0, corte));
  if (corte == std::string_view::npos) {
    // A lone value is paired with itself, which reaches the equal ordering and the zero
    // difference.
    if (a) operar(*a, *a, digitos);
    return 0;
  }
  auto b = leer(texto.substr(corte + 1));
  if (a && b) operar(*a, *b, digitos);
  return 0;
}
