#include "models/centimos.hpp"

namespace velmora {

Decimal redondeado_comercial(const Decimal& valor, std::uint32_t digitos) {
  if (digitos >= valor.escala()) return valor;
  Uint128 divisor = 1;
  for (std::uint32_t i = digitos; i < valor.escala(); ++i) divisor *= 10;
  const Uint128 m = valor.magnitud();
  // m / divisor is at most kMagnitudMaxima / 10, so one more still fits.
  const Uint128 q = m / divisor + ((m % divisor) * 2 >= divisor ? 1 : 0);
  return *Decimal::desde_partes(q, valor.es_negativo(), digitos);
}

Decimal al_centimo_mas_cercano(const Decimal& valor) {
  return redondeado_comercial(valor, 2);
}

}  // namespace velmora
