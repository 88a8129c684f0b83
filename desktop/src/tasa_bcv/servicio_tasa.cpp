#include "tasa_bcv/servicio_tasa.hpp"

#include <utility>

#include "tasa_bcv/fuente_tasa.hpp"

namespace velmora {

std::expected<Decimal, ErrorDecimal> variacion_porcentual(const Decimal& valor,
                                                          const Decimal& anterior) {
  // Difference, quotient, product: in this order, so that the digits kept are
  // those of the quotient.
  auto diferencia = valor.restar(anterior);
  if (!diferencia) return std::unexpected(diferencia.error());
  auto cociente = diferencia->dividir(anterior);
  if (!cociente) return std::unexpected(cociente.error());
  return cociente->multiplicar_ajustando(Decimal::desde_entero(100));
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
