#include "tasa_bcv/servicio_tasa.hpp"

#include <utility>

#include "tasa_bcv/fuente_tasa.hpp"

namespace velmora {

namespace {

std::optional<Decimal> fluctuacion_pct(const Decimal& valor, const Decimal& anterior) {
  // Difference, quotient, product: in this order, so that the digits kept are
  // those of the quotient.
  auto diferencia = valor.restar(anterior);
  if (!diferencia) return std::nullopt;
  auto cociente = diferencia->dividir(anterior);
  if (!cociente) return std::nullopt;
  auto pct = cociente->multiplicar_ajustando(Decimal::desde_entero(100));
  if (!pct) return std::nullopt;
  return *pct;
}

}  // namespace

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
    info.fluctuacion_pct = fluctuacion_pct(t.valor, *t.anterior);
    if (info.fluctuacion_pct) {
      const int s = info.fluctuacion_pct->signo();
      info.direccion =
          s > 0 ? DireccionTasa::subio : (s < 0 ? DireccionTasa::bajo : DireccionTasa::estable);
    }
  }
  return info;
}

}  // namespace velmora
