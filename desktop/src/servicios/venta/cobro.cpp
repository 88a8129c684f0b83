#include "servicios/venta/cobro.hpp"

#include <utility>

#include "models/centimos.hpp"
#include "models/cita_breve.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/venta/registrar_redondeo.hpp"
#include "servicios/comun/textos.hpp"

namespace velmora {
namespace {

const Decimal kTolerancia = *Decimal::parsear("0.01");

UIError vuelto_negativo(std::string_view que) {
  return UIError("pago invalido", std::string("El vuelto tiene ") + std::string(que));
}

DbError fuera_de_rango(std::string_view que) {
  return DbError(ErrorCodificacion{std::string(que) + " fuera de rango"});
}

// A record's change as it keeps it, when above zero (a change within the
// short tolerance, below zero, was never handed out or kept).
Decimal vuelto_de_registro(const Venta& venta) {
  return venta.vuelto_bs.signo() > 0 ? venta.vuelto_bs : Decimal();
}

}  // namespace

std::expected<Decimal, UIError> monto_recibido_de(std::string_view texto) {
  auto monto = decimal_de(texto);
  if (monto && monto->signo() < 0) {
    return std::unexpected(UIError("monto invalido: " + cita_breve(texto),
                                   "El monto recibido no puede ser negativo"));
  }
  return monto;
}

std::expected<Decimal, DbError> vuelto_de(const Decimal& monto_recibido_bs,
                                          const Decimal& total_bs) {
  if (monto_recibido_bs.signo() <= 0) return Decimal();
  auto faltante = total_bs.restar(monto_recibido_bs);
  if (!faltante) return std::unexpected(fuera_de_rango("faltante del cobro"));
  if (*faltante > kTolerancia) {
    return std::unexpected(
        DbError(ErrorNegocio{ErrorNegocio::PagoInsuficiente{total_bs, monto_recibido_bs}}));
  }
  auto vuelto = monto_recibido_bs.restar(total_bs);
  if (!vuelto) return std::unexpected(fuera_de_rango("vuelto del cobro"));
  return *vuelto;
}

std::expected<void, UIError> asentar_vuelto(Venta& venta, const Decimal& vuelto_bs,
                                            const std::optional<ResolucionVueltoDto>& resolucion) {
  if (!resolucion) {
    venta.vuelto_bs = vuelto_bs;
    venta.estado_vuelto = std::string(vuelto_bs.signo() > 0 ? kVueltoPagado : kSinVuelto);
    venta.metodo_vuelto.reset();
    venta.monto_vuelto_usd.reset();
    venta.tasa_vuelto.reset();
    return {};
  }
  if (resolucion->estado != kVueltoPagado && resolucion->estado != kVueltoRetenido &&
      resolucion->estado != kSinVuelto) {
    return std::unexpected(
        UIError("pago invalido", "El estado del vuelto debe ser PAGADO, RETENIDO o SIN_VUELTO"));
  }
  if (resolucion->metodo) {
    if (auto r = exigir_nombre_libre(*resolucion->metodo, "El metodo del vuelto"); !r) return r;
  }
  // A text that is no number is none; a number beyond the bound is refused.
  VELMORA_LEER(monto_usd, decimal_laxo_opcional(resolucion->monto_usd));
  VELMORA_LEER(tasa, decimal_laxo_opcional(resolucion->tasa));
  if (monto_usd && monto_usd->signo() < 0) {
    return std::unexpected(vuelto_negativo("un monto negativo"));
  }
  if (tasa && tasa->signo() < 0) return std::unexpected(vuelto_negativo("una tasa negativa"));
  venta.vuelto_bs = vuelto_bs;
  venta.estado_vuelto = resolucion->estado;
  venta.metodo_vuelto = resolucion->metodo;
  venta.monto_vuelto_usd = monto_usd;
  venta.tasa_vuelto = tasa;
  return {};
}

std::expected<CobroAlCentimo, DbError> al_centimo(const Venta& venta) {
  const Decimal& exacto = venta.total_bs;
  const Decimal& recibido = venta.monto_recibido_bs;
  const Decimal ticket = al_centimo_mas_cercano(exacto);
  const bool corto = recibido.signo() > 0 && recibido < ticket;
  const Decimal& cobrado = corto ? recibido : ticket;
  auto redondeo = cobrado.restar(exacto);
  if (!redondeo) return std::unexpected(fuera_de_rango("redondeo del cobro"));
  // Nothing rounded: the record's own figures, its change when above zero.
  if (redondeo->es_cero()) return CobroAlCentimo{exacto, Decimal(), vuelto_de_registro(venta)};
  CobroAlCentimo c{cobrado, *redondeo, Decimal()};
  if (recibido.signo() > 0 && !corto) {
    auto vuelto = recibido.restar(ticket);
    if (!vuelto) return std::unexpected(fuera_de_rango("vuelto del cobro"));
    c.vuelto_bs = *vuelto;
  }
  return c;
}

Decimal vuelto_de_jornada(const Venta& venta) {
  auto c = al_centimo(venta);
  return c ? c->vuelto_bs : Decimal();
}

std::expected<void, DbError> registrar_redondeos_del_cobro(const Ledger& ledger, Tanda& tanda,
                                                          const Venta& venta) {
  auto c = al_centimo(venta);
  if (!c) return std::unexpected(std::move(c.error()));
  if (!c->redondeo_bs.es_cero()) {
    auto r = registrar_redondeo_centimos(ledger, tanda, venta.id, c->redondeo_bs,
                                         venta.tasa_del_dia);
    if (!r) return r;
  }
  return registrar_redondeo(ledger, tanda, venta.id, c->vuelto_bs, venta.tasa_del_dia,
                            venta.estado_vuelto, venta.metodo_vuelto);
}

std::expected<void, DbError> sumar_a_jornada(const Ledger& ledger, Tanda& tanda,
                                             const Venta& venta) {
  std::optional<Jornada> abierta = ok_jornada(ledger.cargar_jornada_abierta(tanda));
  if (!abierta) return {};
  Jornada j = std::move(*abierta);
  // A total beyond the amounts' bound is refused as one beyond the range:
  // the shift's figures are summed again by its close and by the panel. A
  // total is the sum of the shift's own records as they are: a correction
  // booked here of money taken in an earlier shift counts negative, and
  // may take a total below zero, so that the close expects what the drawer
  // really holds.
  auto sumar = [](Decimal& total, const Decimal& monto) -> bool {
    auto suma = total.sumar(monto);
    if (!suma || supera(*suma, kMontoMaximo)) return false;
    total = *suma;
    return true;
  };
  auto c = al_centimo(venta);
  if (!c) return std::unexpected(std::move(c.error()));
  if (!sumar(j.ventasTotalUsd, venta.total_usd) || !sumar(j.ventasTotalBs, c->cobrado_bs)) {
    return std::unexpected(fuera_de_rango("total de la jornada"));
  }
  if (venta.canal != kCanalAbono) j.ticketsEmitidos += 1;
  if (venta.canal == "deuda" && !sumar(j.deudasLiquidadasUsd, venta.total_usd)) {
    return std::unexpected(fuera_de_rango("deudas liquidadas de la jornada"));
  }
  Decimal* destino = nullptr;
  if (venta.estado_vuelto == kVueltoPagado) destino = &j.vueltoPagadoBs;
  if (venta.estado_vuelto == kVueltoRetenido) destino = &j.vueltoRetenidoBs;
  if (destino != nullptr && !sumar(*destino, c->vuelto_bs)) {
    return std::unexpected(fuera_de_rango("vuelto de la jornada"));
  }
  return ledger.guardar_jornada(j, tanda);
}

}  // namespace velmora
