/*
 * Turns stored sales into tickets and writes tickets as JSON. The builder copies the stored
 * totals, picks the label, and multiplies out each line's subtotals, giving up on the whole ticket
 * at the first product that fails. The list reader feeds it one sale at a time from a span that it
 * shortens as it goes, and the serializers all rely on the member descriptions in the header, so
 * order and omitted members are decided there.
 */
#include "servicios/venta/ticket.hpp"

#include <algorithm>

#include "models/recortar.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/comun/fecha_local.hpp"

namespace velmora {
namespace {

std::optional<std::string> texto_de(const std::optional<Decimal>& d) {
  if (!d) return std::nullopt;
  return d->texto();
}

}  // namespace

std::size_t lineas_completas(const LineasVenta& lineas, bool con_tasas) {
  std::size_t n = std::min({lineas.skus.size(), lineas.nombres.size(), lineas.cantidades.size(),
                            lineas.precios_usd.size()});
  // With three entries in the other lists and two rates, the result is 2, or 3 when rates are not
  // asked for. The list of modes never shortens it.
  if (con_tasas) n = std::min(n, lineas.tasas_bloqueadas.size());
  return n;
}

std::string_view etiqueta_canal(const Venta& venta) {
  // The order of the tests matters: a closed "deuda" record that is also an account gets the
  // settlement label, and an account wins over the canals tested below it.
  if (venta.canal == "deuda" && venta.estado == EstadoVenta::Cerrada) {
    return kCanalLiquidacionDeuda;
  }
  if (venta.es_cuenta) return kCanalConsumoCuenta;
  if (venta.canal == "saldo_a_favor") return kCanalSaldoAFavor;
  if (venta.canal == kCanalAbono) return kCanalAbonoCuenta;
  return kCanalVentaDirecta;
}

std::optional<std::vector<PagoTicketDto>> pagos_ticket_de(const std::vector<PagoVenta>& pagos) {
  // No list, rather than an empty one, is what makes the ticket leave "pagos" out;
  // `serializar_pagos_ticket` writes null for it instead.
  if (pagos.empty()) return std::nullopt;
  std::vector<PagoTicketDto> dtos;
  dtos.reserve(pagos.size());
  for (const PagoVenta& p : pagos) {
    dtos.push_back(PagoTicketDto{
        .metodo = p.metodo,
        .moneda = p.moneda,
        .monto_usd = p.monto_usd.texto(),
        .monto_bs = p.monto_bs.texto(),
        .tasa_cambio = texto_de(p.tasa_cambio),
        .referencia = p.referencia,
    });
  }
  return dtos;
}

std::expected<TicketDto, UIError> construir_ticket(const Venta& venta,
                                                   const Decimal& monto_recibido_bs,
                                                   const Decimal& vuelto_bs) {
  TicketDto t;
  t.pagos = pagos_ticket_de(venta.pagos);
  t.venta_id = venta.id;
  t.total_usd = venta.total_usd;
  t.total_bs = venta.total_bs;
  t.tasa_del_dia = venta.tasa_del_dia;
  t.estado_vuelto = venta.estado_vuelto;
  t.metodo_vuelto = venta.metodo_vuelto;
  // Taken from the argument, not from the sale's stored change, so it agrees with `vuelto_bs`
  // below, which is set even at zero.
  if (vuelto_bs.signo() > 0) t.monto_vuelto_bs = vuelto_bs;
  t.monto_vuelto_usd = venta.monto_vuelto_usd;
  t.tasa_vuelto = venta.tasa_vuelto;
  t.fecha_hora = fecha_hora_ticket(venta.fecha_unix);
  t.canal = etiqueta_canal(venta);
  t.operador = venta.cliente;
  if (const std::string_view etiqueta = recortar(venta.etiqueta); !etiqueta.empty()) {
    t.etiqueta = std::string(etiqueta);
  }

  const LineasVenta& l = venta.lineas;
  const std::size_t n = lineas_completas(l);
  t.lineas.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto usd = l.cantidades[i].multiplicar(l.precios_usd[i]);
    if (!usd) return std::unexpected(error_de_calculo(usd.error()));
    // Multiplies the unrounded dollar subtotal: 3 at 1.25 USD is 3.75 USD, and at a locked rate of
    // 40 that is 150 Bs.
    auto bs = usd->multiplicar(l.tasas_bloqueadas[i]);
    if (!bs) return std::unexpected(error_de_calculo(bs.error()));
    LineaTicketDto linea{
        .sku = std::string(l.skus[i].como_texto()),
        .nombre = std::string(l.nombres[i].como_texto()),
        .cantidad = l.cantidades[i],
        .precio_usd = l.precios_usd[i],
        .tasa_bloqueada = l.tasas_bloqueadas[i],
        .subtotal_usd = *usd,
        .subtotal_bs = *bs,
        .modo_venta = std::nullopt,
    };
    // The modes are not counted in `n`, so this list may be shorter than the others and needs its
    // own bounds check.
    if (i < l.modos_venta.size()) linea.modo_venta = l.modos_venta[i];
    t.lineas.push_back(std::move(linea));
  }
  t.monto_recibido_bs = monto_recibido_bs;
  t.vuelto_bs = vuelto_bs;
  t.fecha_unix = venta.fecha_unix;
  return t;
}

std::expected<std::optional<TicketDto>, UIError> siguiente_ticket(
    std::span<const Venta>& restantes) {
  while (!restantes.empty()) {
    const Venta& venta = restantes.front();
    // Advanced before the sale is looked at, so a skipped sale cannot loop forever and one whose
    // ticket fails is already behind the caller. The reference stays valid because the span does
    // not own the sales.
    restantes = restantes.subspan(1);
    // Only open accounts are skipped; once closed, an account gets a ticket like any other sale.
    if (venta.es_cuenta && venta.estado == EstadoVenta::Abierta) continue;
    auto t = construir_ticket(venta, venta.monto_recibido_bs, venta.vuelto_bs);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::move(*t);
  }
  return std::optional<TicketDto>();
}

void serializar_pagos_ticket(EscritorJson& e,
                             const std::optional<std::vector<PagoTicketDto>>& pagos) {
  e.clave("pagos");
  escribir_valor_dto(e, pagos);
}

void serializar_ticket_dto(EscritorJson& e, const TicketDto& ticket) {
  escribir_dto(e, ticket);
}

std::string serializar_ticket(const TicketDto& ticket) {
  return texto_dto(ticket);
}

Respuesta responder_ticket(std::expected<TicketDto, ValorError> r) {
  return responder(std::move(r), escribir_dto<TicketDto>);
}

}  // namespace velmora
