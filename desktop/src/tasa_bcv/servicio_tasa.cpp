#include "tasa_bcv/servicio_tasa.hpp"

#include <cstdint>
#include <utility>

#include "tasa_bcv/fuente_tasa.hpp"

namespace velmora {

namespace {

// `d` without the trailing fractional zeros below scale `minima`.
Decimal sin_ceros_sobre(const Decimal& d, std::uint32_t minima) {
  Uint128 magnitud = d.magnitud();
  std::uint32_t escala = d.escala();
  while (escala > minima && magnitud % 10 == 0) {
    magnitud /= 10;
    --escala;
  }
  // Fewer digits of the same value always fit.
  return *Decimal::desde_partes(magnitud, d.es_negativo(), escala);
}

// Whether `cociente` is `dividendo / divisor` exactly. The check multiplies
// back, which is exact up to scale 28; a quotient whose places and the
// divisor's pass 28 is taken as rounded (an exact one would need more than 20
// places against a rate's 8, which no change of rates gives).
bool termina(const Decimal& cociente, const Decimal& divisor, const Decimal& dividendo) {
  if (cociente.escala() + divisor.escala() > Decimal::kEscalaMaxima) return false;
  auto producto = cociente.multiplicar(divisor);
  return producto && *producto == dividendo;
}

}  // namespace

std::expected<Decimal, ErrorDecimal> variacion_porcentual(const Decimal& valor,
                                                          const Decimal& anterior) {
  // Difference, quotient, product: in this order, so that the digits kept are
  // those of the quotient.
  auto diferencia = valor.restar(anterior);
  if (!diferencia) return std::unexpected(diferencia.error());
  auto cociente = diferencia->dividir(anterior);
  if (!cociente) return std::unexpected(cociente.error());
  // `dividir` answers a quotient that terminates at its smallest scale (0.25,
  // whose product 25.00 keeps its places), but one it had to round keeps every
  // place up to the last, zeros included (-0.2460065439574643079547514730):
  // such a change loses the trailing zeros of the places the division added,
  // in the quotient and in its product, while those the operands' scales ask
  // for stay.
  const std::uint32_t pedida = diferencia->escala() > anterior.escala()
                                   ? diferencia->escala() - anterior.escala()
                                   : 0;
  auto pct =
      sin_ceros_sobre(*cociente, pedida).multiplicar_ajustando(Decimal::desde_entero(100));
  if (!pct || termina(*cociente, anterior, *diferencia)) return pct;
  return sin_ceros_sobre(*pct, pedida);
}

bool es_tasa_manual(const TasaActual& tasa) {
  return igual_sin_mayusculas(tasa.fuente, kFuenteManual);
}

void reemplazar_tasa(std::optional<TasaActual>& vigente, std::string fuente, Decimal valor,
                     std::int64_t fecha_unix) {
  TasaActual nueva;
  nueva.fuente = std::move(fuente);
  nueva.valor = valor;
  nueva.fecha_unix = fecha_unix;
  if (vigente) nueva.anterior = vigente->valor;
  vigente = std::move(nueva);
}

bool ServicioTasa::tasa_manual_en_vigor() const {
  std::shared_lock lectura(mutex_);
  return vigente_ && es_tasa_manual(*vigente_);
}

std::optional<TasaActual> ServicioTasa::tasa_vigente() const {
  std::shared_lock lectura(mutex_);
  return vigente_;
}

TasaInfo info_tasa(const ServicioTasa& servicio) {
  std::shared_lock lectura(servicio.mutex_);
  TasaInfo info;
  info.fuente = "BCV";
  if (!servicio.vigente_) return info;
  const TasaActual& t = *servicio.vigente_;
  if (!t.fuente.empty()) info.fuente = t.fuente;
  info.valor = t.valor;
  info.fecha_unix = t.fecha_unix;
  if (t.anterior && !t.anterior->es_cero()) {
    if (auto pct = variacion_porcentual(t.valor, *t.anterior)) info.fluctuacion_pct = *pct;
    if (info.fluctuacion_pct) {
      const int s = info.fluctuacion_pct->signo();
      info.direccion =
          s > 0 ? DireccionTasa::subio : (s < 0 ? DireccionTasa::bajo : DireccionTasa::estable);
    }
  }
  return info;
}

}  // namespace velmora
